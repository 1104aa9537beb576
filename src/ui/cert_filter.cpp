/*
 * Matches file names against the certificate suffixes regardless of letter case, and builds glob
 * patterns that keep that meaning under case-sensitive matching. Both fold only the ASCII letters
 * A to Z and a to z; every other character, such as a digit or ".", is compared or copied exactly.
 */
#include "ui/cert_filter.h"

namespace tarvolin::ui {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the last suffix.size() characters of the text are compared. A name shorter than the suffix
// never matches, and an empty suffix matches any name.
bool EndsWithFolded(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (Lower(text[i]) != Lower(suffix[i])) return false;
  }
  return true;
}

}  // namespace

bool HasCertSuffix(std::string_view fileName) {
  for (std::string_view suffix : kCertSuffixes) {
    if (EndsWithFolded(fileName, suffix)) return true;
  }
  return false;
}

std::string CaseFoldPattern(std::string_view suffix) {
  std::string pattern = "*";
  for (char c : suffix) {
    if (Lower(c) != Upper(c)) {
      pattern += '[';
      pattern += Lower(c);
      pattern += Upper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace tarvolin::ui
