// The Unicode properties that the node search folds and trims texts with:
// full case folding and the White_Space code points. text_fold_tables.cpp is
// written by scripts/gen-text-fold-tables from the Unicode data files.
#pragma once

#include <array>
#include <cstdint>

namespace tarvolin::model {

// What one code point folds to: `chars[0..size)`, 1 to 3 code points.
struct CaseFold {
  std::array<char32_t, 3> chars;
  uint8_t size;
};

// True for the code points of Unicode's White_Space property (tab to
// carriage return, space, next line, the no-break and typographic spaces,
// the line and paragraph separators, ...).
bool IsWhiteSpace(char32_t c);

// The full case folding of `c` ("ß" gives "ss", "É" gives "é"); `c` itself
// when it does not fold. Not the Turkic folding: "I" gives "i".
CaseFold FoldChar(char32_t c);

}  // namespace tarvolin::model
