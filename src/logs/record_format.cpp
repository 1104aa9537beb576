/*
 * Builds the pieces of one log line: a millisecond local time stamp, keys with line-breaking
 * characters replaced, values copied bare or quoted with escapes, and the sensitive-key test.
 * AppendQuoted walks the text byte by byte. It passes printable ASCII through, decodes any other
 * byte as UTF-8, keeps printable non-ASCII characters and escapes the rest. IsSensitiveKey
 * lowercases short ASCII keys into a stack buffer and searches fixed words. Longer or non-ASCII
 * keys go to a case-insensitive RE2 expression that is compiled once and shared by all calls.
 */
#include "logs/record_format.h"

#include <re2/re2.h>

#include <array>
#include <cstdint>

#include "logs/printable.h"

namespace tarvolin::logs {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly `width` digits, zero-padded, and drops any higher digits: value 7 at width 3
// gives "007", value 2026 at width 2 gives "26". `width` must not exceed the 8-byte buffer.
void AppendDigits(std::string& out, unsigned value, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

void AppendHexEscape(std::string& out, char kind, std::uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(kind);
  // Emits `digits` hex digits, high nibble first: value 0x1B with 2 digits gives "\x1b".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

// Decodes one UTF-8 sequence at the start of `s`. Returns its length, or 0
// when the bytes are not valid UTF-8 (overlong forms and surrogates
// included).
size_t DecodeUtf8(std::string_view s, char32_t* cp) {
  // Reads s[0] without a check, so `s` must not be empty; AppendQuoted only calls it with i below
  // the text's size.
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t len;
  char32_t c;
  char32_t min;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it returns 0.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

bool NeedsQuotes(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '"':
      case '=':
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

void AppendTimestamp(std::string& out, TimePoint t, std::chrono::seconds utcOffset) {
  using namespace std::chrono;
  // The offset is added after flooring to milliseconds, so floor<days> splits the local date from
  // the local time of day; floor also rounds times before the epoch toward earlier days.
  const auto local = floor<milliseconds>(t) + utcOffset;
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss<milliseconds> tod(local - day);
  AppendDigits(out, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
  out.push_back('-');
  AppendDigits(out, static_cast<unsigned>(ymd.month()), 2);
  out.push_back('-');
  AppendDigits(out, static_cast<unsigned>(ymd.day()), 2);
  out.push_back('T');
  AppendDigits(out, static_cast<unsigned>(tod.hours().count()), 2);
  out.push_back(':');
  AppendDigits(out, static_cast<unsigned>(tod.minutes().count()), 2);
  out.push_back(':');
  AppendDigits(out, static_cast<unsigned>(tod.seconds().count()), 2);
  out.push_back('.');
  AppendDigits(out, static_cast<unsigned>(tod.subseconds().count()), 3);
  if (utcOffset == seconds::zero()) {
    out.push_back('Z');
    return;
  }
  // The offset is truncated to whole minutes and printed as hours and minutes: 3600 s gives
  // "+01:00", -19800 s gives "-05:30".
  const auto minutesEast = duration_cast<minutes>(utcOffset).count();
  out.push_back(minutesEast < 0 ? '-' : '+');
  const auto abs = static_cast<unsigned>(minutesEast < 0 ? -minutesEast : minutesEast);
  AppendDigits(out, abs / 60, 2);
  out.push_back(':');
  AppendDigits(out, abs % 60, 2);
}

void AppendCleanKey(std::string& out, std::string_view key) {
  if (key.empty()) {
    out.push_back('_');
    return;
  }
  for (char c : key) {
    const bool replace = c == ' ' || c == '=' || c == '"' || static_cast<unsigned char>(c) < 32;
    out.push_back(replace ? '_' : c);
  }
}

void AppendQuoted(std::string& out, std::string_view text) {
  if (text.empty()) {
    out.append("\"\"");
    return;
  }
  if (!NeedsQuotes(text)) {
    out.append(text);
    return;
  }
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Printable ASCII is copied with a backslash before each double quote and backslash, so the
    // closing quote stays unambiguous.
    if (b >= 0x20 && b < 0x7F) {
      if (b == '"' || b == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = DecodeUtf8(text.substr(i), &cp);
    // An invalid byte is escaped on its own and the walk resumes at the next byte, so one bad lead
    // byte does not swallow the valid characters after it.
    if (len == 0) {
      AppendHexEscape(out, 'x', b, 2);
      ++i;
      continue;
    }
    // Printable ASCII was handled above, so a code point below 0x80 reaching here is a control
    // character or DEL and falls to the escapes.
    if (cp >= 0x80 && IsPrintable(cp)) {
      out.append(text.substr(i, len));
    } else {
      switch (cp) {
        case '\a': out.append("\\a"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\v': out.append("\\v"); break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            AppendHexEscape(out, 'x', cp, 2);
          } else if (cp < 0x10000) {
            AppendHexEscape(out, 'u', cp, 4);
          } else {
            AppendHexEscape(out, 'U', cp, 8);
          }
      }
    }
    i += len;
  }
  out.push_back('"');
}

bool IsSensitiveKey(std::string_view key) {
  // Case folding beyond ASCII (the long s, the Kelvin sign) can make a
  // non-ASCII key match, so only those keys go through the expression.
  static const RE2 kPattern("(?i)(pass(word|wd)?|secret|private|token|apikey|api_key|pkcs12|p12|bundle)");
  static constexpr std::array<std::string_view, 9> kWords = {
      "pass", "secret", "private", "token", "apikey", "api_key", "pkcs12", "p12", "bundle"};
  std::array<char, 128> lower;
  // Keys longer than the 128-byte buffer skip the fast path and go to the expression.
  if (key.size() > lower.size()) return RE2::PartialMatch(key, kPattern);
  for (size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c >= 0x80) return RE2::PartialMatch(key, kPattern);
    lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  const std::string_view folded(lower.data(), key.size());
  // The stem "pass" covers "password" and "passwd" as substrings, so this word list finds the same
  // ASCII keys as the expression's alternatives.
  for (std::string_view word : kWords) {
    if (folded.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tarvolin::logs
