// Locale-aware text for the figures every view shows: counts, rates, sizes,
// percentages, latencies, uptimes, ages, times of day and dates. A Formatter
// is a plain value naming a language; its operations are pure functions of
// that language and the argument, except that clocks and dates read the
// process's local time zone (the TZ environment variable, read by tzset).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "pages/number_style.h"

namespace tarvolin::pages {

// Shown for the zero time (TimePoint{}, a time that was never set) and for
// figures that are not numbers (NaN, infinities), which only a division in a
// view builder could produce.
inline constexpr std::string_view kDash = "\u2014";

class Formatter {
 public:
  std::string Lang;  // "en", "fr", "de", "es", "it", "po", "br" or "pol"

  // Digits grouped by three: 1,234,567 (en), 1.234.567 (de).
  std::string Int(int64_t n) const;
  // One decimal below 100 in magnitude (ties to even), else a grouped
  // integer rounded half away from zero: 3.1, 99.9, 100.0 for 99.96, 1,235.
  std::string Float(double x) const;
  // 12.3 MB/s; the size ladder steps by 1000 and stops at PB.
  std::string Rate(double perSecond) const;
  // 1.5 KB.
  std::string Bytes(double bytes) const;
  // 42%, 4.2% below 10 with a fraction, 4,2 % in French (U+202F gap).
  std::string Pct(double percent) const;
  // 3.46 ms below 10, else a grouped integer: 1,234 ms.
  std::string Ms(double ms) const;
  // 1d 02h 03m; the day letter follows the language.
  std::string Uptime(int64_t seconds) const;
  // 59 s, 1 min, 50 h: whole units, truncated.
  std::string Age(TimePoint::duration d) const;
  // 14:03:09 in local time; "—" for the zero time.
  std::string Clock(TimePoint t) const;
  // 14:03:09.123 in local time, for Unix milliseconds (no zero check).
  std::string ClockMs(int64_t unixMs) const;
  // 2024-03-07 (en), 07/03/2024 (fr), 07.03.2024 (de); "—" for the zero time.
  std::string Date(TimePoint t) const;
  // Date, one space, Clock; "—" for the zero time.
  std::string DateTime(TimePoint t) const;

  // The number text with one decimal and the unit of the size ladder
  // ("B", "KB", ... "PB") for `x`; negative values keep their sign.
  std::pair<std::string, std::string_view> si(double x) const;

 private:
  const NumberStyle& style() const { return StyleFor(Lang); }
  // `text` with its first "." replaced by the decimal mark.
  std::string dec(std::string text) const;
  std::string_view sep() const { return style().thousands; }
  // A whole-number double (already rounded) with its digits grouped.
  std::string groupedWhole(double whole) const;
};

}  // namespace tarvolin::pages
