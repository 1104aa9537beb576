// The 33 functions the page may call, with the decoding of their JSON
// arguments. A call with the wrong number of arguments, or an argument that
// does not decode into its type, is rejected before any command runs; the
// page's promise is rejected with the decoder's message.
#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "app/event.h"
#include "app/snapshot.h"
#include "model/distribution.h"
#include "model/requests.h"
#include "model/wire.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "ui/controller.h"
#include "ui/dropped_certificate.h"
#include "ui/host.h"
#include "ui/reply.h"

namespace tarvolin::ui {
namespace {

using nlohmann::json;

// Names a JSON value's kind for the decoders' messages, as in "want a text, got a list"; signed
// and unsigned numbers both read as "an integer".
std::string typeName(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a fraction";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::null: return "null";
    default: return "an unknown value";
  }
}

// Decoders of one argument. As in the page's JSON, null gives the type's
// empty value.
template <class T>
tarvolin::Result<T> decodeArg(const json& v);

template <>
tarvolin::Result<std::string> decodeArg<std::string>(const json& v) {
  if (v.is_null()) return std::string();
  if (!v.is_string()) return Fail("want a text, got " + typeName(v));
  return v.get<std::string>();
}

template <>
tarvolin::Result<int64_t> decodeArg<int64_t>(const json& v) {
  // Null decodes to 0, as the page's JSON empty value; otherwise a non-negative integer may arrive
  // as an unsigned JSON number, so that case is checked first.
  if (v.is_null()) return int64_t{0};
  if (v.is_number_unsigned()) {
    // An unsigned value above the int64_t maximum, such as 9223372036854775808, is refused rather
    // than cast into a negative number.
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Fail("integer out of range");
    }
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  // Fractions such as 1.5 are refused rather than truncated; negative integers pass through here.
  if (!v.is_number_integer()) return Fail("want an integer, got " + typeName(v));
  return v.get<int64_t>();
}

template <>
tarvolin::Result<bool> decodeArg<bool>(const json& v) {
  if (v.is_null()) return false;
  if (!v.is_boolean()) return Fail("want a boolean, got " + typeName(v));
  return v.get<bool>();
}

template <class Record>
tarvolin::Result<Record> decodeRecord(const json& v) {
  // Null gives a default-constructed record; any other non-object is refused before model::Decode
  // sees it.
  if (v.is_null()) return Record{};
  if (!v.is_object()) return Fail("want an object, got " + typeName(v));
  return model::Decode<Record>(v);
}

template <>
tarvolin::Result<model::RuleForm> decodeArg<model::RuleForm>(const json& v) {
  return decodeRecord<model::RuleForm>(v);
}

template <>
tarvolin::Result<model::RequestFilters> decodeArg<model::RequestFilters>(const json& v) {
  return decodeRecord<model::RequestFilters>(v);
}

// Dropped files: a list of {name, size, data} where data is the content as
// standard Base64, or null for a file the page did not read (too large).
tarvolin::Result<std::string> decodeBase64(const std::string& text) {
  // Base64 text comes in groups of four characters, each giving three bytes, so the buffer is
  // sized for the unpadded worst case.
  if (text.size() % 4 != 0) return Fail("data is not Base64");
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return Fail("data is not Base64");
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t pad = 0;
  // Counts at most two trailing '=' and drops that many bytes: a 4-character text ending in "=="
  // gives n = 3, pad 2, so 1 byte is kept.
  for (std::size_t i = text.size(); i > 0 && pad < 2 && text[i - 1] == '='; --i) ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

template <>
tarvolin::Result<std::vector<DroppedFile>> decodeArg<std::vector<DroppedFile>>(const json& v) {
  // A bound on the list before anything is decoded; the command refuses
  // more than a certificate's few files in its own words.
  constexpr std::size_t kMaxEntries = 64;
  // Unlike the other decoders, null is not taken as an empty list here.
  if (!v.is_array()) return Fail("want a list, got " + typeName(v));
  if (v.size() > kMaxEntries) return Fail("too many files");
  std::vector<DroppedFile> files;
  for (const json& e : v) {
    if (!e.is_object()) return Fail("want an object, got " + typeName(e));
    DroppedFile f;
    const auto name = e.find("name");
    if (name == e.end() || !name->is_string()) return Fail("file without a name");
    f.Name = name->get<std::string>();
    const auto data = e.find("data");
    // A file with content: its size is taken from the decoded bytes, and any "size" the page also
    // sent is not read.
    if (data != e.end() && data->is_string()) {
      tarvolin::Result<std::string> bytes = decodeBase64(data->get_ref<const std::string&>());
      if (!bytes) return Fail(bytes.error());
      f.Content = std::move(*bytes);
      f.Size = f.Content.size();
    } else if (data == e.end() || data->is_null()) {
      const auto size = e.find("size");
      if (size == e.end() || !size->is_number_unsigned()) return Fail("unread file without a size");
      f.Size = size->get<uint64_t>();
    } else {
      return Fail("want a text, got " + typeName(*data));
    }
    files.push_back(std::move(f));
  }
  return files;
}

// The type an argument is decoded into and kept in for the call.
template <class P>
struct Stored {
  using type = std::remove_cvref_t<P>;
};
// A string_view parameter is decoded into a std::string kept in the tuple below, so the view
// passed to the command points at text that lives until the command returns.
template <>
struct Stored<std::string_view> {
  using type = std::string;
};

using Invoke = std::function<CallReply(Controller&, const json&)>;

// Checks the count first (a non-array counts as one argument in the message), then decodes every
// argument before any command runs.
template <class... P, size_t... I>
CallReply callWith(Controller& c, Result (Controller::*fn)(P...), const json& args,
                   std::index_sequence<I...>) {
  if (!args.is_array() || args.size() != sizeof...(P)) {
    return CallReply::Reject("want " + std::to_string(sizeof...(P)) + " argument(s), got " +
                             std::to_string(args.is_array() ? args.size() : 1));
  }
  std::tuple<tarvolin::Result<typename Stored<P>::type>...> decoded{
      decodeArg<typename Stored<P>::type>(args[I])...};
  std::string failure;
  // Records only the first failure with its 1-based position, e.g. "argument 2: want an integer,
  // got a text".
  auto check = [&](size_t index, const auto& arg) {
    if (failure.empty() && !arg) {
      failure = "argument " + std::to_string(index + 1) + ": " + arg.error().message();
    }
  };
  (check(I, std::get<I>(decoded)), ...);
  (void)check;  // unused by functions without arguments
  if (!failure.empty()) return CallReply::Reject(failure);
  // Every Result is known good here, so each is dereferenced into the member function's parameters
  // and the command's Result becomes the resolved reply.
  return CallReply::Resolve((c.*fn)(*std::get<I>(decoded)...));
}

// P is deduced from the member function's signature, so each table entry takes its argument count
// and types from the Controller method itself.
template <class... P>
Invoke bindFn(Result (Controller::*fn)(P...)) {
  return [fn](Controller& c, const json& args) {
    return callWith<P...>(c, fn, args, std::index_sequence_for<P...>{});
  };
}

// Built once on first use and never destroyed, so the table stays valid through static
// destruction; std::less<> lets find take a string_view without building a string.
const std::map<std::string, Invoke, std::less<>>& bindings() {
  static const auto* table = new std::map<std::string, Invoke, std::less<>>{
      {"navigate", bindFn(&Controller::Navigate)},
      {"switchCluster", bindFn(&Controller::SwitchCluster)},
      {"pickCertificate", bindFn(&Controller::PickCertificate)},
      {"dropCertificate", bindFn(&Controller::DropCertificate)},
      {"importCertificate", bindFn(&Controller::ImportCertificate)},
      {"removeProfile", bindFn(&Controller::RemoveProfile)},
      {"testConnection", bindFn(&Controller::TestConnection)},
      {"setRefresh", bindFn(&Controller::SetRefresh)},
      {"setSearch", bindFn(&Controller::SetSearch)},
      {"sortNodes", bindFn(&Controller::SortNodes)},
      {"prepareAction", bindFn(&Controller::PrepareAction)},
      {"nodeAction", bindFn(&Controller::NodeAction)},
      {"cancelAction", bindFn(&Controller::CancelAction)},
      {"openNode", bindFn(&Controller::OpenNode)},
      {"closeNode", bindFn(&Controller::CloseNode)},
      {"newRule", bindFn(&Controller::NewRule)},
      {"editRule", bindFn(&Controller::EditRule)},
      {"saveRule", bindFn(&Controller::SaveRule)},
      {"askDeleteRule", bindFn(&Controller::AskDeleteRule)},
      {"deleteRule", bindFn(&Controller::DeleteRule)},
      {"moveRule", bindFn(&Controller::MoveRule)},
      {"toggleRule", bindFn(&Controller::ToggleRule)},
      {"askApplyRules", bindFn(&Controller::AskApplyRules)},
      {"applyRules", bindFn(&Controller::ApplyRules)},
      {"recheckKerberos", bindFn(&Controller::RecheckKerberos)},
      {"setRequestFilters", bindFn(&Controller::SetRequestFilters)},
      {"pauseRequests", bindFn(&Controller::PauseRequests)},
      {"setHistoryRange", bindFn(&Controller::SetHistoryRange)},
      {"clearEventsView", bindFn(&Controller::ClearEventsView)},
      {"openLogFolder", bindFn(&Controller::OpenLogFolder)},
      {"setLanguage", bindFn(&Controller::SetLanguage)},
      {"refreshNow", bindFn(&Controller::RefreshNow)},
      {"redraw", bindFn(&Controller::Redraw)},
  };
  return *table;
}

}  // namespace

// Names come out in the map's sorted order; the views point at the static table's keys and so stay
// valid for the whole program.
std::vector<std::string_view> Controller::BoundNames() {
  std::vector<std::string_view> names;
  for (const auto& [name, invoke] : bindings()) names.push_back(name);
  return names;
}

// An unknown name is answered without looking at its arguments; a known one gets its count and
// types checked by callWith.
CallReply Controller::Call(std::string_view name, const json& args) {
  auto it = bindings().find(name);
  if (it == bindings().end()) return CallReply::Unknown();
  return it->second(*this, args);
}

}  // namespace tarvolin::ui
