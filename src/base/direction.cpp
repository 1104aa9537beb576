#include "base/direction.h"

#include <cstdint>

namespace tarvolin {

bool IsDirectionControl(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool HasDirectionControls(std::string_view text) {
  // Every control is two or three UTF-8 bytes led by 0xD8 (U+061C) or 0xE2
  // (the rest); other sequences are skipped whole or byte by byte.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 == 0xD8 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) == 0x9C) return true;
    if (b0 != 0xE2 || i + 2 >= text.size()) continue;
    const auto b1 = static_cast<uint8_t>(text[i + 1]);
    const auto b2 = static_cast<uint8_t>(text[i + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) continue;
    const char32_t c = (char32_t{0x2} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
    if (IsDirectionControl(c)) return true;
  }
  return false;
}

std::string IsolateDirection(std::string_view text) {
  if (!HasDirectionControls(text)) return std::string(text);
  return "\u2068" + std::string(text) + "\u2069";
}

}  // namespace tarvolin
