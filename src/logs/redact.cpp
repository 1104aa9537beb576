#include "logs/redact.h"

#include <re2/re2.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::logs {
namespace {

// What must be in a text before a shape's expression runs on it.
enum class Needs {
  kPemBegin,   // "-----BEGIN "
  kSecretWord, // a stem of a secret's name (HasSecretWord)
  kLongRun,    // 40 token characters in a row
};

// One shape of secret. Group 1 of the pattern is kept, group 2 (the secret)
// becomes `replacement`, unless `keep` says the match is no secret.
struct Shape {
  const char* name;
  Needs needs;
  std::string pattern;
  std::string_view replacement;
  bool (*keep)(std::string_view secret);
};

// The names of a secret. Words joined to it by "_" or "-" belong to it
// (client_secret, access_token, x-api-key, db-password), letters do not
// (mypassword is no name). A plural counts too.
constexpr std::string_view kName =
    R"((?:[a-z0-9]+[_-])*(?:pass(?:word|wd|phrase)?|pwd|secret|token|api[_-]?key|credentials?|private[_-]?key)s?)";
// The same told in words ("API key", "access token").
constexpr std::string_view kProseName =
    R"((?:[a-z0-9]+[_ -])?(?:pass(?:word|wd|phrase)?|pwd|secret|token|api[ _-]?key|credentials?)s?)";
// A value after a name: a double-quoted text with its escapes (\"), the same
// written inside a JSON string (\"...\", whose own quotes are \\\"), a
// single-quoted text, a JSON list, or a run up to white space, comma,
// semicolon or ampersand.
constexpr std::string_view kValue =
    R"("(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\\\\\"|\\\\)*\\"|'(?:[^'\\]|\\.)*'|\[(?:"(?:[^"\\]|\\.)*"|[^\]"])*\]|[^\s,;&]+)";
// A URL-encoded value runs up to white space, "&" or its encoding %26.
constexpr std::string_view kEncodedValue = R"((?:[^\s&%]|%(?:[013-9a-f][0-9a-f]|2[0-57-9a-f]))+)";
// A value told in prose: quoted, or one word.
constexpr std::string_view kProseValue = R"("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^\s,;&]+)";

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Prose says what state a secret is in more often than what it is: a word
// for a state stays ("the password is wrong"). Articles and "not" are no
// such word: a secret may follow them.
bool IsStateWord(std::string_view secret) {
  static constexpr std::array<std::string_view, 19> kWords = {
      "wrong",   "incorrect", "invalid", "expired", "missing", "empty",  "required",
      "correct", "valid",     "unknown", "unset",   "blank",   "absent", "revoked",
      "locked",  "disabled",  "weak",    "reset",   "changed"};
  while (!secret.empty() && std::string_view(".,:;!?)").find(secret.back()) != std::string_view::npos) {
    secret.remove_suffix(1);
  }
  std::string folded(secret);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  for (std::string_view word : kWords) {
    if (folded == word) return true;
  }
  return false;
}

// Long slash-separated paths survive.
bool IsPath(std::string_view run) { return run.front() == '/'; }

// The shapes, applied in this order to the whole text.
std::vector<Shape> Shapes() {
  return {
      {"pem block", Needs::kPemBegin,
       R"(()(-----BEGIN [A-Z0-9 ]+-----(?s:.*?)(?:-----END [A-Z0-9 ]+-----|\z)))", "[redacted pem]",
       nullptr},
      // password=x, token: "x", "client_secret": "a\"b", x-api-key: x,
      // {\"passphrase\":\"x\"}, "tokens": ["a", "b"]
      {"name and value", Needs::kSecretWord,
       Join({R"((?i)(\b)", kName, R"((?:\\?["'])?\s*[:=]\s*)()", kValue, ")"}), "[redacted]",
       nullptr},
      // apikey%3Dx, %22password%22%3A%22x%22, also right after another %XX
      {"url-encoded", Needs::kSecretWord,
       Join({R"((?i)((?:\b|%[0-9a-f]{2}))", kName, R"((?:%2[27])?%3[ad](?:%2[27])?)()",
             kEncodedValue, ")"}),
       "[redacted]", nullptr},
      // Password is x, the API key was "x", token is set to x
      {"prose", Needs::kSecretWord,
       Join({R"((?i)(\b)", kProseName, R"(\s+(?:is|was|are|were)\s+(?:set\s+to\s+)?)()",
             kProseValue, ")"}),
       "[redacted]", IsStateWord},
      // Authorization: Basic x, Proxy-Authorization=x
      {"authorization", Needs::kSecretWord,
       R"((?i)(\b(?:proxy-)?authorization(?:\\?["'])?\s*[:=]\s*(?:[a-z][a-z0-9-]*\s+)?)([^\s,;&"'\\]+))",
       "[redacted]", nullptr},
      {"bearer", Needs::kSecretWord, R"((?i)(\bbearer\s+)([a-z0-9._~+/-]+=*))", "[redacted]",
       nullptr},
      // 40 or more characters of the base64 and base64url alphabets
      {"long token", Needs::kLongRun, R"(()([A-Za-z0-9+/_-]{40,}={0,2}))", "[redacted]", IsPath},
  };
}

// Latin-1 mode treats text as bytes, so a secret holding bytes that are not
// valid UTF-8 is still matched whole and a PEM block with such bytes is
// still found; every pattern is ASCII.
RE2::Options BytesOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

struct Compiled {
  Shape shape;
  std::unique_ptr<RE2> re;
};

// Compiled once, on first use.
const std::vector<Compiled>& Table() {
  static const std::vector<Compiled> table = [] {
    std::vector<Compiled> out;
    for (Shape& s : Shapes()) {
      auto re = std::make_unique<RE2>(s.pattern, BytesOptions());
      out.push_back({std::move(s), std::move(re)});
    }
    return out;
  }();
  return table;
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

// False only when no named shape can match: each needs one of the stems of
// kName, kProseName and the authorization and bearer shapes in some ASCII
// letter case (no other byte folds to ASCII in byte mode).
bool HasSecretWord(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    switch (Lower(text[i])) {
      case 'p':
        if (StartsWithFolded(text, i, "pass") || StartsWithFolded(text, i, "pwd") ||
            StartsWithFolded(text, i, "private")) {
          return true;
        }
        break;
      case 's':
        if (StartsWithFolded(text, i, "secret")) return true;
        break;
      case 't':
        if (StartsWithFolded(text, i, "token")) return true;
        break;
      case 'a':
        if (StartsWithFolded(text, i, "api") || StartsWithFolded(text, i, "authorization")) return true;
        break;
      case 'c':
        if (StartsWithFolded(text, i, "credential")) return true;
        break;
      case 'b':
        if (StartsWithFolded(text, i, "bearer")) return true;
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

// Replaces the secret of every match, left to right, each search starting
// after the previous match.
void Apply(std::string& text, const Compiled& c) {
  std::string out;
  const re2::StringPiece input(text);
  re2::StringPiece groups[3];
  size_t pos = 0;
  size_t copied = 0;
  bool changed = false;
  while (pos <= text.size() &&
         c.re->Match(input, pos, text.size(), RE2::UNANCHORED, groups, 3)) {
    const auto end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    const re2::StringPiece secret = groups[2];
    if (secret.data() != nullptr && !secret.empty() &&
        (c.shape.keep == nullptr || !c.shape.keep(secret))) {
      const auto start = static_cast<size_t>(secret.data() - text.data());
      out.append(text, copied, start - copied);
      out.append(c.shape.replacement);
      copied = start + secret.size();
      changed = true;
    }
    pos = end > pos ? end : pos + 1;
  }
  if (!changed) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

}  // namespace

void RedactInPlace(std::string& text) {
  // Weighed once: a replacement never adds a secret word, a BEGIN line or a
  // long run ("[redacted]" is bracketed), it only takes them away.
  const bool pem = text.find("-----BEGIN ") != std::string::npos;
  const bool named = HasSecretWord(text);
  const bool longRun = HasLongTokenRun(text);
  for (const Compiled& c : Table()) {
    switch (c.shape.needs) {
      case Needs::kPemBegin:
        if (pem) Apply(text, c);
        break;
      case Needs::kSecretWord:
        if (named) Apply(text, c);
        break;
      case Needs::kLongRun:
        if (longRun) Apply(text, c);
        break;
    }
  }
}

std::string Redact(std::string_view text) {
  std::string out(text);
  RedactInPlace(out);
  return out;
}

}  // namespace tarvolin::logs
