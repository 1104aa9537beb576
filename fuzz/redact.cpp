// Scrubbing of free text before it reaches the log (logs::Redact). Whatever
// the text, the output holds no PEM BEGIN boundary, every name=value secret
// left in it has "[redacted]" for its value, and every run of 40 or more
// token characters starts with "/" (paths survive). Text with nothing to
// scrub comes out unchanged.
#include <re2/re2.h>

#include <string>

#include "logs/redact.h"
#include "support.h"

using namespace tarvolin;

namespace {

RE2::Options Bytes() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// The boundaries and name=value form the scrubber removes, written down here
// on their own so that the check does not share the scrubber's code.
const RE2& PemBegin() {
  static const RE2 re("-----BEGIN [A-Z0-9 ]+-----", Bytes());
  return re;
}
const RE2& NamedSecret() {
  static const RE2 re(R"re((?i)\b(?:pass(?:word|wd)?|secret|token|apikey|api_key)["']?\s*[:=]\s*("[^"]*"|'[^']*'|[^\s,;&]+))re",
                      Bytes());
  return re;
}

bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '_' || c == '-';
}

// The first maximal run of 40 or more token characters that does not start
// with "/", or npos.
size_t LongTokenRun(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsTokenChar(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsTokenChar(text[end])) ++end;
    if (end - i >= 40 && text[i] != '/') return i;
    i = end;
  }
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = logs::Redact(text);

  std::string inPlace(text);
  logs::RedactInPlace(inPlace);
  FUZZ_CHECK(inPlace == out, "RedactInPlace and Redact differ");

  FUZZ_CHECK(!RE2::PartialMatch(out, PemBegin()), "a PEM boundary survived: " + out);

  re2::StringPiece rest(out);
  re2::StringPiece value;
  while (RE2::FindAndConsume(&rest, NamedSecret(), &value)) {
    FUZZ_CHECK(value.starts_with("[redacted]"),
               "a secret value survived: " + std::string(value) + " in " + out);
  }

  const size_t run = LongTokenRun(out);
  FUZZ_CHECK(run == std::string_view::npos, "a long token survived: " + out);

  const bool candidate = text.find("-----BEGIN ") != std::string_view::npos ||
                         RE2::PartialMatch(text, NamedSecret()) ||
                         LongTokenRun(text) != std::string_view::npos;
  if (!candidate) FUZZ_CHECK(out == text, "text with nothing to scrub was changed");
  return 0;
}
