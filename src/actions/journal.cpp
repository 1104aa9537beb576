#include "actions/journal.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "base/time_format.h"
#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace tarvolin::actions {
namespace {

constexpr size_t kFirstBuffer = 64 * 1024;

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not
// one (bad lead byte, bad continuation, overlong form, surrogate, or beyond
// U+10FFFF).
size_t Utf8Length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

// Appends the JSON form of the character at `s[*i]` and moves `*i` past it.
// Besides the escapes JSON requires, "<", ">" and "&" become \u003c, \u003e
// and \u0026 so that a line can be pasted into HTML safely, the line and
// paragraph separators U+2028 and U+2029 are escaped, and each byte of
// invalid UTF-8 becomes U+FFFD.
void AppendEscapedChar(std::string& out, std::string_view s, size_t* i) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(s[*i]);
  if (c < 0x80) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++*i;
    return;
  }
  const size_t len = Utf8Length(s.substr(*i));
  if (len == 0) {
    out += "\\ufffd";
    ++*i;
    return;
  }
  const std::string_view seq = s.substr(*i, len);
  if (seq == "\xE2\x80\xA8") {
    out += "\\u2028";
  } else if (seq == "\xE2\x80\xA9") {
    out += "\\u2029";
  } else {
    out += seq;
  }
  *i += len;
}

// Writes `s` as a JSON string literal, escaped as AppendEscapedChar does.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) AppendEscapedChar(out, s, &i);
  out += '"';
}

// Bytes that `s` takes inside the quotes of its JSON string.
size_t EscapedLength(std::string_view s) {
  std::string scratch;
  size_t length = 0;
  for (size_t i = 0; i < s.size();) {
    scratch.clear();
    AppendEscapedChar(scratch, s, &i);
    length += scratch.size();
  }
  return length;
}

// `s` cut at a character boundary and marked, so that it takes at most
// `budget` bytes escaped (the mark alone when even that is too small). The
// mark gives the length of the whole text.
std::string Shortened(std::string_view s, size_t budget) {
  const std::string mark = std::string(kShortenedMark) + std::to_string(s.size()) + " bytes]";
  const size_t markLength = EscapedLength(mark);
  const size_t room = budget > markLength ? budget - markLength : 0;
  std::string scratch;
  size_t used = 0;
  size_t kept = 0;
  for (size_t i = 0; i < s.size();) {
    scratch.clear();
    AppendEscapedChar(scratch, s, &i);
    used += scratch.size();
    if (used > room) break;
    kept = i;
  }
  return std::string(s.substr(0, kept)) + mark;
}

void AppendKey(std::string& out, std::string_view key) {
  if (out.size() > 1) out += ',';
  AppendQuoted(out, key);
  out += ':';
}

void AppendText(std::string& out, std::string_view key, std::string_view value) {
  AppendKey(out, key);
  AppendQuoted(out, value);
}

// Reads a text field; an absent or null key leaves `out` as it is.
Result<void> ReadText(const nlohmann::json& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(std::string("field ") + key + " is not a string");
  *out = it->get<std::string>();
  return {};
}

Result<void> ReadTime(const nlohmann::json& obj, const char* key, TimePoint* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(std::string("field ") + key + " is not a string");
  Result<TimePoint> t = ParseRFC3339(it->get<std::string>());
  if (!t) return Fail(t.error());
  *out = *t;
  return {};
}

// Whether the file ends inside a line: the head of a record whose write was
// cut short (the console killed mid-write). A missing or empty file does not;
// one that cannot be read (not a regular file) is an error.
Result<bool> EndsInsideALine(const std::filesystem::path& path) {
  Result<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(path);
  if (!file) {
    if (file.error().Is(platform::ErrFileNotFound)) return false;
    return Fail(file.error());
  }
  if (file->Size() == 0) return false;
  char last = '\n';
  if (Result<void> sought = file->Seek(file->Size() - 1); !sought) return Fail(sought.error());
  Result<size_t> got = file->Read(&last, 1);
  if (!got) return Fail(got.error());
  return *got == 1 && last != '\n';
}

}  // namespace

Result<std::string> NewID() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    return Fail("no random bytes for a record ID");
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant binary 10
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 15];
  }
  return id;
}

std::string EncodeRecord(const Record& r) {
  std::string out = "{";
  AppendText(out, "ID", r.ID);
  AppendText(out, "ProfileID", r.ProfileID);
  AppendText(out, "ClusterName", r.ClusterName);
  AppendKey(out, "NodeID");
  out += std::to_string(r.NodeID);
  AppendText(out, "NodeName", r.NodeName);
  AppendText(out, "Action", r.Action);
  AppendText(out, "WindowsUser", r.WindowsUser);
  AppendText(out, "CertUsername", r.CertUsername);
  AppendText(out, "PreviousState", r.PreviousState);
  AppendText(out, "ExpectedState", r.ExpectedState);
  AppendText(out, "ObservedState", r.ObservedState);
  AppendText(out, "Outcome", r.Outcome);
  if (!r.Error.empty()) AppendText(out, "Error", r.Error);
  AppendText(out, "StartedAt", platform::FormatLocalRFC3339(r.StartedAt));
  AppendText(out, "EndedAt", platform::FormatLocalRFC3339(r.EndedAt));
  out += '}';
  return out;
}

Record FitRecord(Record record, size_t maxLine) {
  const size_t lineLength = EncodeRecord(record).size();
  if (lineLength <= maxLine) return record;
  std::string* const texts[] = {
      &record.ID,           &record.ProfileID,     &record.ClusterName,   &record.NodeName,
      &record.Action,       &record.WindowsUser,   &record.CertUsername,  &record.PreviousState,
      &record.ExpectedState, &record.ObservedState, &record.Outcome,      &record.Error,
  };
  constexpr size_t kTexts = std::extent_v<decltype(texts)>;
  std::array<size_t, kTexts> lengths{};
  size_t textsLength = 0;
  for (size_t i = 0; i < kTexts; ++i) {
    lengths[i] = EscapedLength(*texts[i]);
    textsLength += lengths[i];
  }
  const size_t fixed = lineLength - textsLength;
  if (fixed >= maxLine) return record;
  // The texts share what the rest of the line leaves: each short one keeps
  // all it has, the long ones get an equal share of the remainder.
  std::array<size_t, kTexts> order{};
  for (size_t i = 0; i < kTexts; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lengths[a] < lengths[b]; });
  size_t left = maxLine - fixed;
  size_t share = left;
  for (size_t k = 0; k < kTexts; ++k) {
    share = left / (kTexts - k);
    if (lengths[order[k]] > share) break;
    left -= lengths[order[k]];
  }
  for (size_t i = 0; i < kTexts; ++i) {
    if (lengths[i] > share) *texts[i] = Shortened(*texts[i], share);
  }
  return record;
}

Result<Record> DecodeRecord(std::string_view line) {
  nlohmann::json obj = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (obj.is_discarded() || !obj.is_object()) return Fail("not a JSON object");
  Record r;
  const std::pair<const char*, std::string*> texts[] = {
      {"ID", &r.ID},
      {"ProfileID", &r.ProfileID},
      {"ClusterName", &r.ClusterName},
      {"NodeName", &r.NodeName},
      {"Action", &r.Action},
      {"WindowsUser", &r.WindowsUser},
      {"CertUsername", &r.CertUsername},
      {"PreviousState", &r.PreviousState},
      {"ExpectedState", &r.ExpectedState},
      {"ObservedState", &r.ObservedState},
      {"Outcome", &r.Outcome},
      {"Error", &r.Error},
  };
  for (const auto& [key, field] : texts) {
    if (Result<void> ok = ReadText(obj, key, field); !ok) return Fail(ok.error());
  }
  if (auto it = obj.find("NodeID"); it != obj.end() && !it->is_null()) {
    if (it->is_number_integer()) {
      r.NodeID = it->get<int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      r.NodeID = static_cast<int64_t>(it->get<uint64_t>());
    } else {
      return Fail("field NodeID is not an integer");
    }
  }
  if (Result<void> ok = ReadTime(obj, "StartedAt", &r.StartedAt); !ok) return Fail(ok.error());
  if (Result<void> ok = ReadTime(obj, "EndedAt", &r.EndedAt); !ok) return Fail(ok.error());
  return r;
}

Result<void> Log::Append(const Record& record) {
  // A line longer than Read takes would stop every later Read at this record
  // and hide the records after it; a shortened record still says who did
  // what to which node.
  std::string line = EncodeRecord(FitRecord(record, kMaxLine));
  if (line.size() > kMaxLine) {
    return Fail("action record of " + std::to_string(line.size()) + " bytes is longer than 1 MiB");
  }
  line += '\n';
  MutexLock lock(&mu_);
  if (Result<void> dirs = platform::MakeOwnerDirs(path_.parent_path()); !dirs) return dirs;
  // The new record starts a line of its own, or it would join a torn one and
  // be skipped with it by Read.
  Result<bool> torn = EndsInsideALine(path_);
  if (!torn) return Fail(torn.error());
  if (*torn) line.insert(line.begin(), '\n');
  return platform::AppendToFile(path_, line);
}

Log::ReadResult Log::Read(int n) {
  MutexLock lock(&mu_);
  ReadResult result;
  Result<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(path_);
  if (!file) {
    if (!file.error().Is(platform::ErrFileNotFound)) result.Err = file.error();
    return result;
  }

  // Only the newest n records are kept while scanning.
  std::deque<Record> kept;
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Result<Record> r = DecodeRecord(line);
    if (!r) return;
    kept.push_back(std::move(*r));
    if (n > 0 && kept.size() > static_cast<size_t>(n)) kept.pop_front();
  };
  const auto tooLong = [&] {
    return tarvolin::Error("read " + path_.string() + ": line longer than 1 MiB");
  };

  // The scan covers the file as it was when opened, and of a file larger
  // than maxScanned_ only its end: the newest records are the ones asked for.
  // The scan then starts on the byte before that end, so that the line cut
  // in two is dropped up to its line feed.
  uint64_t left = file->Size();
  bool dropFirstLine = false;
  if (left > maxScanned_) {
    const uint64_t from = left - maxScanned_ - 1;
    if (Result<void> sought = file->Seek(from); !sought) {
      result.Err = sought.error();
      return result;
    }
    left -= from;
    dropFirstLine = true;
  }
  const bool cut = dropFirstLine;

  // The buffer starts at 64 KiB and grows up to the longest line allowed.
  std::string buf;
  std::string chunk(kFirstBuffer, '\0');
  size_t scanned = 0;  // bytes of buf already searched for a line feed
  for (;;) {
    size_t start = 0;
    for (size_t nl; (nl = buf.find('\n', scanned)) != std::string::npos; scanned = start) {
      if (dropFirstLine) {
        dropFirstLine = false;
      } else if (nl - start > kMaxLine) {
        result.Err = tooLong();
        break;
      } else {
        take(std::string_view(buf).substr(start, nl - start));
      }
      start = nl + 1;
    }
    if (result.Err) break;
    buf.erase(0, start);
    scanned = buf.size();
    if (dropFirstLine) {
      buf.clear();
      scanned = 0;
    }
    if (buf.size() > kMaxLine) {
      result.Err = tooLong();
      break;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), left));
    Result<size_t> got = want == 0 ? Result<size_t>(0) : file->Read(chunk.data(), want);
    if (!got) {
      result.Err = got.error();
      break;
    }
    left -= *got;
    buf.append(chunk.data(), *got);
    if (*got > 0) continue;
    if (buf.size() > kMaxLine) {
      result.Err = tooLong();
    } else if (!buf.empty() && !dropFirstLine) {
      take(buf);  // a last line without its line feed
    }
    break;
  }
  // Records before the scanned end are missing only when the caller wanted
  // more than the end held.
  if (cut && !result.Err && (n <= 0 || kept.size() < static_cast<size_t>(n))) {
    result.Err = tarvolin::Error("read " + path_.string() + ": only the last " +
                                 std::to_string(maxScanned_ >> 20) + " MiB were read");
  }
  result.Records.assign(kept.rbegin(), kept.rend());
  return result;
}

}  // namespace tarvolin::actions
