#include "model/ondemand_wire.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "model/data_format.h"
#include "model/ondemand_fields.h"
#include "model/wire.h"
#include "model/wire_schema.h"

namespace tarvolin::model {
namespace {

using ondemand::Ends;
using ondemand::FromError;
using ondemand::Step;
using ondemand::Walk;
namespace od = ondemand::od;

// The text that nlohmann/json actually reads: it skips a leading UTF-8
// byte-order mark and stops at the first NUL byte (a NUL inside a string is
// refused by both parsers, cut or not). simdjson would refuse both.
std::string_view AsNlohmannReads(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  return text;
}

// A parser and a padded copy of the text, reused from one reading to the
// next to save their allocation on every poll. Buffers grown past
// kKeptBytes of text are released after the reading, so that one huge reply
// does not stay resident.
class Reader {
 public:
  static constexpr size_t kKeptBytes = size_t{2} << 20;

  simdjson::simdjson_result<od::document> Iterate(std::string_view text) {
    if (buffer_.capacity() < text.size() + simdjson::SIMDJSON_PADDING) {
      buffer_.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    }
    buffer_.assign(text);
    return parser_.iterate(simdjson::padded_string_view(buffer_.data(), buffer_.size(), buffer_.capacity()));
  }

  // The text of the last Iterate, in the padded copy the document reads.
  std::string_view text() const { return buffer_; }

  // REQUIRES: the document of the last Iterate is no longer read.
  void Trim() {
    if (buffer_.capacity() <= kKeptBytes + simdjson::SIMDJSON_PADDING) return;
    buffer_ = std::string();
    parser_ = od::parser();
  }

 private:
  od::parser parser_;
  std::string buffer_;
};

// The readers not in use. The client reads replies on several threads at
// once, so a reading borrows a reader for its length. They are lent rather
// than kept per thread: the MinGW runtime frees a thread's thread_local
// storage before it runs the destructors of the objects in it, so a
// thread_local reader crashed the Windows build when a poller's thread ended.
class ReaderPool {
 public:
  // At most this many idle readers are kept: as many as read at once in a
  // busy console, with room to spare.
  static constexpr size_t kKept = 16;

  std::unique_ptr<Reader> Take() {
    {
      MutexLock lock(&mu_);
      if (!idle_.empty()) {
        std::unique_ptr<Reader> r = std::move(idle_.back());
        idle_.pop_back();
        return r;
      }
    }
    return std::make_unique<Reader>();
  }

  // REQUIRES: the document of the reader's last Iterate is no longer read.
  void Give(std::unique_ptr<Reader> r) {
    r->Trim();
    MutexLock lock(&mu_);
    if (idle_.size() < kKept) idle_.push_back(std::move(r));
  }

 private:
  Mutex mu_;
  std::vector<std::unique_ptr<Reader>> idle_ GUARDED_BY(mu_);
};

// Never destroyed: a reading may still run on another thread while the
// program exits.
ReaderPool& Pool() {
  static ReaderPool* const pool = new ReaderPool;
  return *pool;
}

// A reader borrowed for one reading; declared before the document that
// reads its text, so that it is given back after the document is gone.
class BorrowedReader {
 public:
  BorrowedReader() : reader_(Pool().Take()) {}
  ~BorrowedReader() { Pool().Give(std::move(reader_)); }
  BorrowedReader(const BorrowedReader&) = delete;
  BorrowedReader& operator=(const BorrowedReader&) = delete;

  Reader* operator->() { return reader_.get(); }

 private:
  std::unique_ptr<Reader> reader_;
};

// kRead when the document has been read to its end, kBroken when more
// follows it.
Step AtEnd(od::document& doc) {
  const char* at = nullptr;
  const simdjson::error_code err = doc.current_location().get(at);
  if (err == simdjson::OUT_OF_BOUNDS) return Step::kRead;
  return err == simdjson::SUCCESS ? Step::kBroken : FromError(err);
}

// Checks a document that is not an object: kRead when it is valid JSON, all
// of `text`, the copy the document reads. A scalar's token runs up to the next token or to the end of
// the text; simdjson's root getters refuse some literals followed by white
// space, so the literals are compared here.
Step SkipRoot(od::document& doc, std::string_view text, od::json_type t, Walk& w) {
  if (t == od::json_type::object) {
    // Entered through the document, which checks that its brackets close.
    od::object o;
    if (auto err = doc.get_object().get(o)) return FromError(err);
    ++w.depth;
    return ondemand::SkipObject(o, w);
  }
  if (t == od::json_type::array) {
    od::array a;
    if (auto err = doc.get_array().get(a)) return FromError(err);
    ++w.depth;
    return ondemand::SkipArray(a, w);
  }
  std::string_view token;
  if (auto err = doc.raw_json_token().get(token)) return FromError(err);
  if (token.data() + token.size() != text.data() + text.size()) return Step::kBroken;
  token = ondemand::TrimToken(token);
  switch (t) {
    case od::json_type::number: {
      const ondemand::NumberToken n = ondemand::ScanNumber(token);
      if (n.kind == ondemand::NumberToken::kInvalid) return Step::kBroken;
      double d = 0;
      if (n.kind == ondemand::NumberToken::kFloat && !ondemand::FloatValue(doc, token, d)) return Step::kBroken;
      return Step::kRead;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto err = doc.get_string().get(s)) return FromError(err);
      return ondemand::Watched(s, w) ? Step::kDeferred : Step::kRead;
    }
    case od::json_type::boolean:
      return token == "true" || token == "false" ? Step::kRead : Step::kBroken;
    case od::json_type::null:
      return token == "null" ? Step::kRead : Step::kBroken;
    default:
      return Step::kBroken;
  }
}

// Decode<T> of a whole document.
template <class T>
Step ReadDocument(od::document& doc, std::string_view text, T& out, json::Failure& f, Walk& w) {
  od::json_type t;
  if (auto err = doc.type().get(t)) return FromError(err);
  Step s = Step::kRead;
  if (t == od::json_type::object) {
    od::object o;
    if (auto err = doc.get_object().get(o)) return FromError(err);
    ++w.depth;
    s = ondemand::ReadFields(o, out, f, w);
  } else {
    s = SkipRoot(doc, text, t, w);
    if (Ends(s)) return s;
    if (t != od::json_type::array) {
      f.what = json::Expected("object", ondemand::TypeName(t));
      return Step::kRefused;
    }
    f.what = json::Expected("object", "array");
    s = Step::kRefused;
  }
  if (Ends(s)) return s;
  const Step end = AtEnd(doc);
  return end == Step::kRead ? s : end;
}

template <class T>
Result<T> Refusal(const json::Failure& f) {
  return Fail(DataFormatError(f.Where() + ": " + f.what));
}

// A member of the envelope or of its error object that holds text or null.
// `wrong` tells whether its last value was of another type.
Step ReadText(od::value v, std::string& out, bool& wrong, Walk& w) {
  od::json_type t;
  if (auto err = v.type().get(t)) return FromError(err);
  out.clear();
  wrong = false;
  switch (t) {
    case od::json_type::null:
      return ondemand::CheckNull(v);
    case od::json_type::string: {
      std::string_view s;
      if (auto err = v.get_string().get(s)) return FromError(err);
      out.assign(s);
      return Step::kRead;
    }
    default:
      wrong = true;
      return ondemand::SkipTyped(v, t, w);
  }
}

// The "error" member. `wrong` as for ReadText.
Step ReadError(od::value v, ReplyFrame& frame, bool& wrong, Walk& w) {
  od::json_type t;
  if (auto err = v.type().get(t)) return FromError(err);
  frame.code.clear();
  frame.message.clear();
  wrong = false;
  if (t == od::json_type::null) return ondemand::CheckNull(v);
  if (t != od::json_type::object) {
    wrong = true;
    return ondemand::SkipTyped(v, t, w);
  }
  od::object o;
  if (auto err = v.get_object().get(o)) return FromError(err);
  ++w.depth;
  bool wrongCode = false;
  bool wrongMessage = false;
  for (auto member : o) {
    od::field field;
    if (auto err = std::move(member).get(field)) return FromError(err);
    std::string_view key;
    if (auto err = field.unescaped_key().get(key)) return FromError(err);
    Step s = Step::kRead;
    if (key == "code") {
      s = ReadText(field.value(), frame.code, wrongCode, w);
    } else if (key == "message") {
      s = ReadText(field.value(), frame.message, wrongMessage, w);
    } else {
      s = ondemand::Skip(field.value(), w);
    }
    if (Ends(s)) return s;
  }
  --w.depth;
  wrong = wrongCode || wrongMessage;
  return Step::kRead;
}

// The "data" member: Decode<T> of it, or null.
template <class T>
Step ReadData(od::value v, Reply<T>& reply, std::string_view watch, int depth) {
  od::json_type t;
  if (auto err = v.type().get(t)) return FromError(err);
  if (t == od::json_type::null) {
    reply.frame.data = ReplyData::kNull;
    reply.record = T{};
    return ondemand::CheckNull(v);
  }
  reply.frame.data = ReplyData::kPresent;
  Walk w{.watch = watch, .depth = depth};
  T record{};
  json::Failure f;
  const Step s = ondemand::ReadRecord(v, t, record, f, w);
  if (s == Step::kRead) reply.record = std::move(record);
  if (s == Step::kRefused) reply.record = Refusal<T>(f);
  return s;
}

template <class T>
Step ReadEnvelope(od::document& doc, std::string_view text, Reply<T>& reply, std::string_view watch) {
  Walk w;
  od::json_type t;
  if (auto err = doc.type().get(t)) return FromError(err);
  if (t == od::json_type::null) return SkipRoot(doc, text, t, w);
  // Whether valid JSON or not, anything else is no envelope.
  if (t != od::json_type::object) return Step::kRefused;
  od::object o;
  if (auto err = doc.get_object().get(o)) return FromError(err);
  ++w.depth;
  bool wrongSuccess = false;
  bool wrongError = false;
  for (auto member : o) {
    od::field field;
    if (auto err = std::move(member).get(field)) return FromError(err);
    std::string_view key;
    if (auto err = field.unescaped_key().get(key)) return FromError(err);
    Step s = Step::kRead;
    if (key == "success") {
      od::value v = field.value();
      od::json_type st;
      if (auto err = v.type().get(st)) return FromError(err);
      reply.frame.success = false;
      wrongSuccess = false;
      if (st == od::json_type::boolean) {
        if (auto err = v.get_bool().get(reply.frame.success)) return FromError(err);
      } else if (st == od::json_type::null) {
        s = ondemand::CheckNull(v);
      } else {
        wrongSuccess = true;
        s = ondemand::SkipTyped(v, st, w);
      }
    } else if (key == "error") {
      s = ReadError(field.value(), reply.frame, wrongError, w);
    } else if (key == "data") {
      s = ReadData(field.value(), reply, watch, w.depth);
    } else {
      s = ondemand::Skip(field.value(), w);
    }
    if (Ends(s)) return s;
  }
  if (const Step end = AtEnd(doc); end != Step::kRead) return end;
  return wrongSuccess || wrongError ? Step::kRefused : Step::kRead;
}

}  // namespace

template <class T>
Result<T> ParseOnDemand(std::string_view text) {
  Step s = Step::kBroken;
  T out{};
  json::Failure f;
  {
    BorrowedReader reader;
    od::document doc;
    if (auto err = reader->Iterate(AsNlohmannReads(text)).get(doc)) {
      s = FromError(err);
    } else {
      Walk w;
      s = ReadDocument(doc, reader->text(), out, f, w);
    }
  }
  switch (s) {
    case Step::kRead:
      return out;
    case Step::kRefused:
      return Refusal<T>(f);
    case Step::kBroken:
      return Fail(DataFormatError(kNotValidJSON));
    case Step::kDeferred:
      break;
  }
  return Parse<T>(text);
}

template <class T>
Reply<T> ReadReply(std::string_view body, std::string_view watch) {
  Reply<T> reply;
  Step s = Step::kBroken;
  {
    BorrowedReader reader;
    od::document doc;
    if (auto err = reader->Iterate(AsNlohmannReads(body)).get(doc)) {
      s = FromError(err);
    } else {
      s = ReadEnvelope(doc, reader->text(), reply, watch);
    }
  }
  if (s == Step::kRead) {
    reply.outcome = ReplyOutcome::kRead;
    return reply;
  }
  Reply<T> none;
  none.outcome = s == Step::kDeferred ? ReplyOutcome::kDeferred : ReplyOutcome::kNotEnvelope;
  return none;
}

#define TARVOLIN_MODEL_DEFINE_ONDEMAND(T)                     \
  template Result<T> ParseOnDemand<T>(std::string_view text); \
  template Reply<T> ReadReply<T>(std::string_view body, std::string_view watch);
TARVOLIN_MODEL_ONDEMAND_RECORDS(TARVOLIN_MODEL_DEFINE_ONDEMAND)
#undef TARVOLIN_MODEL_DEFINE_ONDEMAND

}  // namespace tarvolin::model
