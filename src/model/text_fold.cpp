#include "model/text_fold.h"

#include <cstdint>
#include <optional>

#include "base/utf8.h"
#include "model/text_fold_tables.h"

namespace tarvolin::model {
namespace {

// The well-formed UTF-8 character at the start of `s` and its length in
// bytes; nothing for a stray, overlong, surrogate or truncated sequence.
struct Decoded {
  char32_t c;
  size_t size;
};

std::optional<Decoded> DecodeFirst(std::string_view s) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(0);
  if (b0 < 0x80) return Decoded{b0, 1};
  size_t size = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    size = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    size = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < size) return std::nullopt;
  for (size_t k = 1; k < size; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Decoded{c, size};
}

// The length of the white space that `s` begins with.
size_t LeadingSpace(std::string_view s) {
  size_t n = 0;
  while (n < s.size()) {
    const std::optional<Decoded> d = DecodeFirst(s.substr(n));
    if (!d || !IsWhiteSpace(d->c)) break;
    n += d->size;
  }
  return n;
}

char32_t LowerRune(char32_t r) {
  if (r >= U'A' && r <= U'Z') return r + 0x20;
  if (r < 0xC0) return r;
  if (r <= 0xDE) return r == 0xD7 ? r : r + 0x20;  // Latin-1, but the multiplication sign
  if (r >= 0x100 && r <= 0x17F) {  // Latin Extended-A: case pairs
    if (r == 0x130) return U'i';
    if (r == 0x178) return 0xFF;
    if (r == 0x131 || r == 0x138 || r == 0x149 || r == 0x17F) return r;  // no upper-case pair
    const bool oddUpper = (r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E);
    if (oddUpper) return (r & 1) ? r + 1 : r;
    return (r & 1) ? r : r + 1;
  }
  if (r == 0x386) return 0x3AC;  // Greek with tonos
  if (r >= 0x388 && r <= 0x38A) return r + 0x25;
  if (r == 0x38C) return 0x3CC;
  if (r == 0x38E || r == 0x38F) return r + 0x3F;
  if (r >= 0x391 && r <= 0x3AB && r != 0x3A2) return r + 0x20;
  if (r >= 0x400 && r <= 0x40F) return r + 0x50;  // Cyrillic
  if (r >= 0x410 && r <= 0x42F) return r + 0x20;
  return r;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  s.remove_prefix(LeadingSpace(s));
  // Walk forward, remembering where the last character that is no space ends:
  // UTF-8 is only decoded from the front.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t space = LeadingSpace(s.substr(i));
    if (space > 0) {
      i += space;
      continue;
    }
    const std::optional<Decoded> d = DecodeFirst(s.substr(i));
    i += d ? d->size : 1;
    end = i;
  }
  return s.substr(0, end);
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {  // the common case, without a table look-up
      out += static_cast<char>(b0 >= 'A' && b0 <= 'Z' ? b0 + 0x20 : b0);
      ++i;
      continue;
    }
    const std::optional<Decoded> d = DecodeFirst(s.substr(i));
    if (!d) {
      out += s[i];
      ++i;
      continue;
    }
    const CaseFold fold = FoldChar(d->c);
    for (uint8_t k = 0; k < fold.size; ++k) AppendUTF8(out, fold.chars[k]);
    i += d->size;
  }
  return out;
}

std::string LowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(LowerRune(b0));
      ++i;
      continue;
    }
    // Only two-byte sequences hold letters that fold here (up to U+07FF).
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size() && (static_cast<uint8_t>(s[i + 1]) & 0xC0) == 0x80) {
      const char32_t r = (char32_t(b0 & 0x1F) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3F);
      if (r >= 0x80) {
        AppendUTF8(out, LowerRune(r));
        i += 2;
        continue;
      }
    }
    out += s[i];
    ++i;
  }
  return out;
}

}  // namespace tarvolin::model
