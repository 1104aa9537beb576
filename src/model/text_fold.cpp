#include "model/text_fold.h"

#include <cstdint>

namespace tarvolin::model {
namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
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

void AppendUTF8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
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
