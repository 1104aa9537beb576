// Lengths the commands check are counted in characters (code points), never
// in bytes: a 128-character search in Cyrillic is as long as one in English.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvolin::ui {

// The number of code points of UTF-8 text; each byte of an invalid sequence
// counts as one character.
size_t Characters(std::string_view text);

}  // namespace tarvolin::ui
