// How each console language writes numbers and dates: the thousands
// separator, the decimal mark, the space before "%", the day letter of an
// uptime and the layout of a calendar date. The Formatter reads this table;
// nothing else localises numbers.
#pragma once

#include <string_view>

namespace tarvolin::pages {

// U+202F NARROW NO-BREAK SPACE, the gap of French, Portuguese and Polish
// number groups and of the percent sign where a language spaces it.
inline constexpr std::string_view kNarrowSpace = "\u202F";

enum class DateLayout {
  kYearMonthDayDash,  // 2024-03-07
  kDayMonthYearSlash,  // 07/03/2024
  kDayMonthYearDot,    // 07.03.2024
};

struct NumberStyle {
  std::string_view code;       // language code of the console settings
  std::string_view thousands;  // between groups of three integer digits
  std::string_view decimal;    // replaces "." in fractional numbers
  bool pctSpace;               // a narrow no-break space stands before "%"
  std::string_view day;        // unit letter after the day count of an uptime
  DateLayout date;
};

// The row of `lang`; the English row for any code not in the table.
const NumberStyle& StyleFor(std::string_view lang);

}  // namespace tarvolin::pages
