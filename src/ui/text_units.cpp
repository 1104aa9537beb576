/*
 * Counts UTF-8 code points, stepping over a well-formed sequence at once and over a bad byte
 * alone.
 */
#include "ui/text_units.h"

#include <cstdint>

namespace tarvolin::ui {

size_t Characters(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Refuses lead bytes 0xC0 and 0xC1, the overlong two-byte forms.
    bool valid = len > 0 && i + len <= s.size() && (len > 1 ? b >= 0xC2 : true);
    for (size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80;
    }
    i += valid ? len : 1;
    ++n;
  }
  return n;
}

}  // namespace tarvolin::ui
