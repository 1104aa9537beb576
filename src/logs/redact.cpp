#include "logs/redact.h"

#include <re2/re2.h>

namespace tarvolin::logs {
namespace {

// Latin-1 mode treats text as bytes, so a secret holding bytes that are not
// valid UTF-8 is still matched whole and a PEM block with such bytes is
// still found; all three patterns are ASCII.
RE2::Options BytesOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

struct Patterns {
  RE2 pem{R"(-----BEGIN [A-Z0-9 ]+-----(?s:.*?)(?:-----END [A-Z0-9 ]+-----|\z))", BytesOptions()};
  RE2 secret{R"re((?i)\b(pass(?:word|wd)?|secret|token|apikey|api_key)(["']?\s*[:=]\s*)("[^"]*"|'[^']*'|[^\s,;&]+))re",
             BytesOptions()};
  RE2 token{R"([A-Za-z0-9+/_-]{40,}={0,2})", BytesOptions()};
};

// Compiled once, on first use.
const Patterns& Compiled() {
  static const Patterns patterns;
  return patterns;
}

constexpr size_t kMinTokenRun = 40;

bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '_' || c == '-';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool StartsWithFolded(std::string_view text, size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// False only when the secret pattern cannot match: it needs ":" or "=" and
// one of its names in any ASCII letter case (no other byte folds to ASCII in
// byte mode).
bool MayHoldNamedSecret(std::string_view text) {
  if (text.find_first_of(":=") == std::string_view::npos) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (Lower(text[i])) {
      case 'p':
        if (StartsWithFolded(text, i, "pass")) return true;
        break;
      case 's':
        if (StartsWithFolded(text, i, "secret")) return true;
        break;
      case 't':
        if (StartsWithFolded(text, i, "token")) return true;
        break;
      case 'a':
        if (StartsWithFolded(text, i, "apikey") || StartsWithFolded(text, i, "api_key")) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

bool HasLongTokenRun(std::string_view text) {
  size_t run = 0;
  for (char c : text) {
    run = IsTokenChar(c) ? run + 1 : 0;
    if (run >= kMinTokenRun) return true;
  }
  return false;
}

// Replaces every match of the token pattern by "[redacted]", keeping the
// ones that start with "/". Matches are maximal runs, so a kept run is kept
// whole.
void ReplaceTokens(std::string& text, const RE2& pattern) {
  std::string out;
  const re2::StringPiece input(text);
  size_t pos = 0;
  size_t copied = 0;
  re2::StringPiece match;
  while (pos < text.size() &&
         pattern.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<size_t>(match.data() - text.data());
    const size_t end = start + match.size();
    if (text[start] != '/') {
      out.append(text, copied, start - copied);
      out.append("[redacted]");
      copied = end;
    }
    pos = end;
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

}  // namespace

void RedactInPlace(std::string& text) {
  const Patterns& p = Compiled();
  if (text.find("-----BEGIN ") != std::string::npos) RE2::GlobalReplace(&text, p.pem, "[redacted pem]");
  if (MayHoldNamedSecret(text)) RE2::GlobalReplace(&text, p.secret, R"(\1\2[redacted])");
  if (HasLongTokenRun(text)) ReplaceTokens(text, p.token);
}

std::string Redact(std::string_view text) {
  std::string out(text);
  RedactInPlace(out);
  return out;
}

}  // namespace tarvolin::logs
