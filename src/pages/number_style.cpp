/*
 * Keeps each console language's number and date conventions in one constant table and looks a row
 * up by language code.
 */
#include "pages/number_style.h"

#include <array>

namespace tarvolin::pages {
namespace {

// Constant data: no initialisation order to worry about, read without locks.
constexpr std::array<NumberStyle, 8> kStyles = {{
    {"en", ",", ".", false, "d", DateLayout::kYearMonthDayDash},
    {"fr", kNarrowSpace, ",", true, "j", DateLayout::kDayMonthYearSlash},
    {"de", ".", ",", true, "T", DateLayout::kDayMonthYearDot},
    {"es", ".", ",", true, "d", DateLayout::kDayMonthYearSlash},
    {"it", ".", ",", false, "g", DateLayout::kDayMonthYearSlash},
    {"po", kNarrowSpace, ",", false, "d", DateLayout::kDayMonthYearSlash},
    {"br", ".", ",", false, "d", DateLayout::kDayMonthYearSlash},
    {"pol", kNarrowSpace, ",", true, "d", DateLayout::kDayMonthYearDot},
}};

}  // namespace

// Exact, case-sensitive match on code; kStyles[0] is the fallback, so the English row must stay
// first.
const NumberStyle& StyleFor(std::string_view lang) {
  for (const NumberStyle& s : kStyles) {
    if (s.code == lang) return s;
  }
  return kStyles[0];
}

}  // namespace tarvolin::pages
