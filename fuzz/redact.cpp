// Scrubbing of free text before it reaches the log (logs::Redact). Whatever
// the text, the output holds no PEM BEGIN boundary; every named secret left
// in it, in each shape the scrubber knows (name and value, URL-encoded,
// prose, Authorization, Bearer), has "[redacted]" for its value (prose may
// keep a word that tells the secret's state); and every run of 40 or more
// token characters starts with "/" (paths survive). Text with nothing to
// scrub comes out unchanged.
#include <re2/re2.h>

#include <array>
#include <string>
#include <vector>

#include "logs/redact.h"
#include "support.h"

using namespace tarvolin;

namespace {

RE2::Options Bytes() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// The boundaries and the shapes the scrubber removes, written down here on
// their own so that the check does not share the scrubber's code. Each named
// shape's one capturing group is the secret.
const RE2& PemBegin() {
  static const RE2 re("-----BEGIN [A-Z0-9 ]+-----", Bytes());
  return re;
}

const std::string kName =
    R"((?:[a-z0-9]+[_-])*(?:pass(?:word|wd|phrase)?|pwd|secret|token|api[_-]?key|credentials?|private[_-]?key)s?)";

struct NamedShape {
  const char* name;
  RE2 re;
  bool stateWords;  // the secret may be a word that tells a state
};

const std::vector<const NamedShape*>& NamedShapes() {
  static const NamedShape pair{
      "name and value",
      RE2(R"((?i)\b)" + kName + R"((?:\\?["'])?\s*[:=]\s*("(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\\\\\"|\\\\)*\\"|'(?:[^'\\]|\\.)*'|\[(?:"(?:[^"\\]|\\.)*"|[^\]"])*\]|[^\s,;&]+))",
          Bytes()),
      false};
  static const NamedShape encoded{
      "url-encoded",
      RE2(R"((?i)(?:\b|%[0-9a-f]{2}))" + kName +
              R"((?:%2[27])?%3[ad](?:%2[27])?((?:[^\s&%]|%(?:[013-9a-f][0-9a-f]|2[0-57-9a-f]))+))",
          Bytes()),
      false};
  static const NamedShape prose{
      "prose",
      RE2(R"((?i)\b(?:[a-z0-9]+[_ -])?(?:pass(?:word|wd|phrase)?|pwd|secret|token|api[ _-]?key|credentials?)s?\s+(?:is|was|are|were)\s+(?:set\s+to\s+)?("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^\s,;&]+))",
          Bytes()),
      true};
  static const NamedShape authorization{
      "authorization",
      RE2(R"((?i)\b(?:proxy-)?authorization(?:\\?["'])?\s*[:=]\s*(?:[a-z][a-z0-9-]*\s+)?([^\s,;&"'\\]+))",
          Bytes()),
      false};
  static const NamedShape bearer{"bearer", RE2(R"((?i)\bbearer\s+([a-z0-9._~+/-]+=*))", Bytes()),
                                 false};
  static const std::vector<const NamedShape*> shapes = {&pair, &encoded, &prose, &authorization,
                                                        &bearer};
  return shapes;
}

// The words prose may keep, with trailing punctuation, in any case.
bool IsStateWord(std::string_view word) {
  static constexpr std::array<std::string_view, 19> kWords = {
      "wrong", "incorrect", "invalid", "expired", "missing", "empty",   "required",
      "correct", "valid", "unknown", "unset",   "blank",   "absent", "revoked",
      "locked", "disabled", "weak",   "reset",   "changed"};
  while (!word.empty() && std::string_view(".,:;!?)").find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  std::string folded(word);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view w : kWords) {
    if (folded == w) return true;
  }
  return false;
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

  bool named = false;
  for (const NamedShape* shape : NamedShapes()) {
    named = named || RE2::PartialMatch(text, shape->re);
    re2::StringPiece rest(out);
    re2::StringPiece value;
    while (RE2::FindAndConsume(&rest, shape->re, &value)) {
      FUZZ_CHECK(value.starts_with("[redacted]") || (shape->stateWords && IsStateWord(value)),
                 std::string("a secret value survived (") + shape->name + "): " +
                     std::string(value) + " in " + out);
    }
  }

  const size_t run = LongTokenRun(out);
  FUZZ_CHECK(run == std::string_view::npos, "a long token survived: " + out);

  const bool candidate = text.find("-----BEGIN ") != std::string_view::npos || named ||
                         LongTokenRun(text) != std::string_view::npos;
  if (!candidate) FUZZ_CHECK(out == text, "text with nothing to scrub was changed");
  return 0;
}
