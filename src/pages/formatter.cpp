#include "pages/formatter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/fixed_text.h"
#include "platform/local_time.h"

namespace tarvolin::pages {
namespace {

// si's step count indexes this ladder; values of 1000 PB and beyond stay in PB with more integer
// digits.
constexpr std::array<std::string_view, 6> kSizeLadder = {"B", "KB", "MB", "GB", "TB", "PB"};

// Inserts `sep` between groups of three digits of an unsigned digit run.
std::string Group(std::string_view digits, std::string_view sep) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 * sep.size());
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit whose count of remaining digits is a multiple of three:
    // for "1234567" it goes before i=1 (6 left) and i=4 (3 left), giving "1,234,567".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

// The civil fields of a local time, to the millisecond.
struct LocalTime {
  int year;
  unsigned month, day;
  int hour, minute, second, millis;
};

constexpr int64_t kMsPerDay = 86400000;

// Time of day from milliseconds of local time since the epoch.
void SetTimeOfDay(int64_t localMs, LocalTime* lt) {
  // C++ % keeps the dividend's sign, so a negative remainder is moved into the day: -1 becomes
  // 86399999, that is 23:59:59.999.
  int64_t ms = localMs % kMsPerDay;
  if (ms < 0) ms += kMsPerDay;
  lt->hour = static_cast<int>(ms / 3600000);
  lt->minute = static_cast<int>(ms / 60000 % 60);
  lt->second = static_cast<int>(ms / 1000 % 60);
  lt->millis = static_cast<int>(ms % 1000);
}

LocalTime ToLocal(TimePoint t) {
  using namespace std::chrono;
  // Adding the offset gives a sys time whose day boundaries are local midnights; floor<days>
  // rounds toward minus infinity, so instants before 1970 still get the right calendar day.
  const auto local = floor<milliseconds>(t) + platform::LocalUtcOffset(t);
  const year_month_day ymd{floor<days>(local)};
  LocalTime lt{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()), 0, 0, 0, 0};
  SetTimeOfDay(local.time_since_epoch().count(), &lt);
  return lt;
}

std::string ClockText(const LocalTime& lt) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", lt.hour, lt.minute, lt.second);
  return std::string(buf, static_cast<size_t>(n));
}

std::string DateText(const LocalTime& lt, DateLayout layout) {
  char buf[48];
  int n = 0;
  switch (layout) {
    case DateLayout::kYearMonthDayDash:
      n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", lt.year, lt.month, lt.day);
      break;
    case DateLayout::kDayMonthYearSlash:
      n = std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", lt.day, lt.month, lt.year);
      break;
    case DateLayout::kDayMonthYearDot:
      n = std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", lt.day, lt.month, lt.year);
      break;
  }
  // For a layout outside the three cases n stays 0 and the result is empty.
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::string Formatter::dec(std::string text) const {
  const size_t dot = text.find('.');
  // Only the first "." is replaced; text without one is returned unchanged.
  if (dot != std::string::npos) text.replace(dot, 1, style().decimal);
  return text;
}

std::string Formatter::groupedWhole(double whole) const {
  // The sign is stripped before grouping because Group would count it as a digit: "-123" would
  // become "-,123".
  std::string digits = FixedText(whole, 0);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::string out = Group(digits, sep());
  return negative ? "-" + out : out;
}

std::string Formatter::Int(int64_t n) const {
  // The magnitude in unsigned arithmetic so that INT64_MIN has one.
  const uint64_t mag = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char buf[24];
  // 24 bytes hold the 20 digits of the largest uint64_t.
  const auto res = std::to_chars(buf, buf + sizeof buf, mag);
  std::string out = Group(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), sep());
  return n < 0 ? "-" + out : out;
}

std::string Formatter::Float(double x) const {
  if (!std::isfinite(x)) return std::string(kDash);
  // Rounding happens before the integer text, so -250.5 becomes -251 and prints "-251".
  if (std::fabs(x) >= 100) return groupedWhole(std::round(x));
  return dec(FixedText(x, 1));
}

std::pair<std::string, std::string_view> Formatter::si(double x) const {
  size_t step = 0;
  // Example: 1500000 is divided twice to 1.5 at step 2, giving "1.5" and "MB".
  while (std::fabs(x) >= 1000 && step + 1 < kSizeLadder.size()) {
    x /= 1000;
    ++step;
  }
  return {dec(FixedText(x, 1)), kSizeLadder[step]};
}

std::string Formatter::Rate(double perSecond) const {
  if (!std::isfinite(perSecond)) return std::string(kDash);
  auto [number, unit] = si(perSecond);
  return number + " " + std::string(unit) + "/s";
}

std::string Formatter::Bytes(double bytes) const {
  if (!std::isfinite(bytes)) return std::string(kDash);
  auto [number, unit] = si(bytes);
  return number + " " + std::string(unit);
}

std::string Formatter::Pct(double percent) const {
  if (!std::isfinite(percent)) return std::string(kDash);
  // A decimal appears only for a fractional value below 10, negatives included; 7 prints "7" and
  // 12.5 takes the whole-number branch.
  std::string number = (percent < 10 && percent != std::trunc(percent))
                           ? dec(FixedText(percent, 1))
                           : FixedText(percent, 0);
  if (style().pctSpace) number += kNarrowSpace;
  return number + "%";
}

std::string Formatter::Ms(double ms) const {
  if (!std::isfinite(ms)) return std::string(kDash);
  // Negative latencies also take this two-decimal branch.
  if (ms < 10) return dec(FixedText(ms, 2)) + " ms";
  return groupedWhole(std::round(ms)) + " ms";
}

std::string Formatter::Uptime(int64_t seconds) const {
  // A negative uptime can only come from a broken report; it reads as none.
  if (seconds < 0) seconds = 0;
  char buf[64];
  // "%.*s" prints the day suffix with an explicit length, since a string_view need not end in a
  // null. Example: 93784 s is 1 day, 7384 s left make 2 h, 184 s make 3 m, giving "1d 02h 03m"
  // where the suffix is "d".
  const int n = std::snprintf(buf, sizeof buf, "%lld%.*s %02dh %02dm",
                              static_cast<long long>(seconds / 86400),
                              static_cast<int>(style().day.size()), style().day.data(),
                              static_cast<int>(seconds % 86400 / 3600),
                              static_cast<int>(seconds % 3600 / 60));
  return std::string(buf, static_cast<size_t>(n));
}

std::string Formatter::Age(TimePoint::duration d) const {
  using namespace std::chrono;
  // duration_cast truncates: 119 s gives "1 min" and 3599 s gives "59 min". Negative durations
  // fall into the seconds branch.
  if (d < 60s) return std::to_string(duration_cast<seconds>(d).count()) + " s";
  if (d >= 1h) return std::to_string(duration_cast<hours>(d).count()) + " h";
  return std::to_string(duration_cast<minutes>(d).count()) + " min";
}

std::string Formatter::Clock(TimePoint t) const {
  if (t == TimePoint{}) return std::string(kDash);
  return ClockText(ToLocal(t));
}

std::string Formatter::ClockMs(int64_t unixMs) const {
  using namespace std::chrono;
  // The zone's offset is looked up at the nearest instant a TimePoint holds
  // (about the years 1678 to 2261); only the time of day is printed, so any
  // count works.
  constexpr int64_t kLimit = duration_cast<milliseconds>(TimePoint::duration::max()).count() - 1;
  const int64_t probe = std::clamp(unixMs, -kLimit, kLimit);
  const int64_t offsetMs =
      duration_cast<milliseconds>(platform::LocalUtcOffset(TimePoint(duration_cast<TimePoint::duration>(
                                      milliseconds(probe)))))
          .count();
  // Only the time of day is needed: reducing by whole days first keeps the
  // sum far from overflow.
  const int64_t inDay = unixMs % kMsPerDay + offsetMs;
  // Example: unixMs -1 at offset +3600000 gives inDay 3599999, that is 00:59:59.999.
  LocalTime lt{};
  SetTimeOfDay(inDay, &lt);
  char buf[8];
  // Eight bytes fit ".999" and the terminating null.
  const int n = std::snprintf(buf, sizeof buf, ".%03d", lt.millis);
  return ClockText(lt) + std::string(buf, static_cast<size_t>(n));
}

std::string Formatter::Date(TimePoint t) const {
  if (t == TimePoint{}) return std::string(kDash);
  return DateText(ToLocal(t), style().date);
}

std::string Formatter::DateTime(TimePoint t) const {
  if (t == TimePoint{}) return std::string(kDash);
  const LocalTime lt = ToLocal(t);
  // One ToLocal call feeds both parts, so the date and the clock come from the same conversion.
  return DateText(lt, style().date) + " " + ClockText(lt);
}

}  // namespace tarvolin::pages
