// The pieces of a log line (logs/record_format.h) and a whole record written
// by the Logger into a scratch folder. A quoted value never holds a raw line
// feed or other control byte and reads back to the original text; a cleaned
// key holds nothing that could end the field; the sensitive-key test agrees
// with a plain search for its words; and every record is exactly one line
// whose sensitive value is withheld.
#include <cstdio>
#include <string>

#include "base/utf8.h"
#include "logs/logger.h"
#include "logs/record_format.h"
#include "support.h"

using namespace tarvolin;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads back a double-quoted literal written by AppendQuoted; nothing when
// it is not one.
std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i] == '"') return std::nullopt;
    if (q[i] != '\\') {
      out += q[i];
      continue;
    }
    if (++i == q.size()) return std::nullopt;
    size_t digits = 0;
    switch (q[i]) {
      case '\\': out += '\\'; continue;
      case '"': out += '"'; continue;
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return std::nullopt;
    }
    if (i + digits >= q.size()) return std::nullopt;
    char32_t v = 0;
    for (size_t k = 1; k <= digits; ++k) {
      const int d = HexDigit(q[i + k]);
      if (d < 0) return std::nullopt;
      v = v << 4 | static_cast<char32_t>(d);
    }
    i += digits;
    if (digits == 2) {
      out += static_cast<char>(v);
    } else {
      AppendUTF8(out, v);
    }
  }
  return out;
}

void CheckQuoted(std::string_view text) {
  std::string out;
  logs::AppendQuoted(out, text);
  FUZZ_CHECK(out.find('\n') == std::string::npos && out.find('\r') == std::string::npos,
             "a raw line break in a quoted value: " + out);
  const bool plain = !text.empty() && text.find_first_of(" \t\n\r\"=") == std::string_view::npos;
  if (plain) {
    FUZZ_CHECK(out == text, "a value without special characters was changed");
    return;
  }
  for (char c : out) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F, "a raw control byte in a quoted value: " + out);
  }
  // Line and paragraph separators and NEL would break the line for some readers.
  for (std::string_view sep : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85"}) {
    FUZZ_CHECK(out.find(sep) == std::string::npos, "a raw line separator in a quoted value: " + out);
  }
  const std::optional<std::string> back = Unquote(out);
  FUZZ_CHECK(back && *back == text, "a quoted value does not read back: " + out);
}

void CheckKey(std::string_view key) {
  std::string out;
  logs::AppendCleanKey(out, key);
  FUZZ_CHECK(out.size() == std::max<size_t>(1, key.size()), "a cleaned key changed length");
  for (char c : out) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 32 && c != ' ' && c != '=' && c != '"', "a key holds a field separator: " + out);
  }

  std::string folded;
  bool ascii = true;
  for (char c : key) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  bool named = false;
  for (std::string_view word : {"pass", "secret", "private", "token", "apikey", "api_key", "pkcs12", "p12", "bundle"}) {
    named = named || folded.find(word) != std::string::npos;
  }
  const bool sensitive = logs::IsSensitiveKey(key);
  if (named) FUZZ_CHECK(sensitive, "a key naming a secret was not withheld: " + std::string(key));
  if (ascii) FUZZ_CHECK(sensitive == named, "an ASCII key judged sensitive without a secret word");
}

// One record through a real Logger; returns the bytes it appended.
std::string LogOne(std::string_view msg, std::string_view key, std::string_view value) {
  static std::shared_ptr<logs::Logger> logger = [] {
    Result<std::shared_ptr<logs::Logger>> made = logs::Logger::New(fuzz::ScratchDir() / "logs");
    if (!made) fuzz::Broken(__FILE__, __LINE__, "Logger::New", made.error().message());
    (*made)->SetMaxBytesForTest(64 * 1024);  // rotate now and then
    return *made;
  }();
  const std::filesystem::path file = fuzz::ScratchDir() / "logs" / "console.log";
  std::error_code ec;
  const auto before = std::filesystem::file_size(file, ec);
  logger->Info(msg, key, value);
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) fuzz::Broken(__FILE__, __LINE__, "fopen", file.string());
  const auto after = std::filesystem::file_size(file, ec);
  // A rotation leaves the record alone in a new file.
  std::fseek(f, after < before ? 0 : static_cast<long>(before), SEEK_SET);
  std::string line;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) line.append(buf, n);
  std::fclose(f);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string_view key = in.Take(in.Byte());
  const std::string_view msg = in.Take(in.Byte());
  const std::string_view value = in.rest();

  CheckQuoted(value);
  CheckQuoted(msg);
  CheckKey(key);

  const std::string line = LogOne(msg, key, value);
  FUZZ_CHECK(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
             "a record is not exactly one line: " + line);
  FUZZ_CHECK(line.starts_with("ts=") && line.find(" level=info msg=") != std::string::npos,
             "record head: " + line);
  if (logs::IsSensitiveKey(key)) {
    FUZZ_CHECK(line.ends_with("=\"[redacted]\"\n"), "a sensitive value was written: " + line);
  }
  return 0;
}
