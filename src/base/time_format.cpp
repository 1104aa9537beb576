/*
 * Converts between TimePoint and RFC 3339 text. Formatting splits the instant into whole seconds
 * and a nanosecond fraction, shifts the seconds by the offset, and prints the date, the time, the
 * trimmed fraction and the offset. Parsing checks the fixed date-time with Digits, reads an
 * optional fraction and a required Z or ±hh:mm, and subtracts the offset to reach UTC seconds. The
 * year-one instant maps to TimePoint{} in both directions.
 */
#include "base/time_format.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace tarvolin {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

// Seconds from the Unix epoch to 0001-01-01T00:00:00Z.
constexpr int64_t kYearOneSeconds = -62135596800;

// Parses exactly `width` decimal digits at `pos`.
bool Digits(std::string_view text, size_t pos, size_t width, int* out) {
  // Too little text left is just a false result, so callers need no length check of their own.
  if (pos + width > text.size()) return false;
  int value = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *out = value;
  return true;
}

Error Malformed(std::string_view text) {
  return Error("invalid RFC 3339 time \"" + std::string(text) + "\"");
}

}  // namespace

std::string FormatRFC3339(TimePoint t, seconds utcOffset) {
  if (t == TimePoint{}) return std::string(kZeroTimeText);
  // Calendar arithmetic in whole seconds: near either end of what a TimePoint
  // holds, the time moved by the offset no longer fits in nanoseconds.
  const int64_t sinceEpoch = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
  // Division truncates toward zero, so before the epoch the remainder is negative: -1.5 s gives
  // frac -500000000 and whole -1, which the branch below corrects to whole -2 and frac 500000000.
  int64_t frac = sinceEpoch % 1000000000;
  seconds whole(sinceEpoch / 1000000000);
  if (frac < 0) {
    frac += 1000000000;
    whole -= seconds(1);
  }
  const seconds local = whole + utcOffset;
  const auto day = std::chrono::floor<days>(local);
  const std::chrono::year_month_day ymd{sys_days(day)};
  const int64_t secs = (local - day).count();

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                        static_cast<int>(secs % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (frac != 0) {
    int digits = 9;
    // Drops trailing zeros: frac 42500000 (0.0425 s) ends as 425 with digits 4, and %0*lld prints
    // it as .0425, keeping the leading zero.
    while (frac % 10 == 0) {
      frac /= 10;
      --digits;
    }
    n = std::snprintf(buf, sizeof buf, ".%0*lld", digits, static_cast<long long>(frac));
    out.append(buf, static_cast<size_t>(n));
  }
  // Whole minutes only, as the text form allows; zones with second offsets
  // predate every time this program writes.
  const int64_t minutes = utcOffset.count() / 60;
  if (minutes == 0) {
    out += 'Z';
  } else {
    const int64_t abs = minutes < 0 ? -minutes : minutes;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+',
                      static_cast<int>(abs / 60), static_cast<int>(abs % 60));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<TimePoint> ParseRFC3339(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length check comes after Digits(0, 4), which checks its own bounds, and before any direct
  // index: 20 is the 19-character date-time plus at least a Z.
  if (!Digits(text, 0, 4, &year) || text.size() < 20 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day) ||
      (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, &hour) || text[13] != ':' ||
      !Digits(text, 14, 2, &minute) || text[16] != ':' || !Digits(text, 17, 2, &second)) {
    return Fail(Malformed(text));
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year),
                                        std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return Fail(Malformed(text));

  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    const size_t start = pos;
    // The scale starts at tenths of a second in nanoseconds: ".0425" adds 0, 40000000, 2000000 and
    // 500000, for 42500000.
    int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += (text[pos] - '0') * scale;  // digits past the ninth add nothing
      scale /= 10;
      ++pos;
    }
    if (pos == start) return Fail(Malformed(text));
  }

  int64_t offset = 0;
  if (pos + 1 == text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos + 6 == text.size() && (text[pos] == '+' || text[pos] == '-') &&
             text[pos + 3] == ':') {
    int oh = 0, om = 0;
    if (!Digits(text, pos + 1, 2, &oh) || !Digits(text, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return Fail(Malformed(text));
    }
    // The offset is in seconds east of UTC and is subtracted below, so 14:07+01:00 becomes 13:07Z.
    offset = (oh * 60 + om) * 60;
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return Fail(Malformed(text));
  }

  const int64_t secs = sys_days(ymd).time_since_epoch().count() * 86400 + hour * 3600 +
                       minute * 60 + second - offset;
  // Any text naming this instant, with any offset, reads back as TimePoint{}, matching
  // FormatRFC3339's special case.
  if (secs == kYearOneSeconds && nanos == 0) return TimePoint{};
  // TimePoint counts nanoseconds in 64 bits: about the years 1678 to 2261.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  // The limit is one second short of the int64 nanosecond range, so adding a fraction below one
  // second cannot overflow.
  if (secs > kLimit || secs < -kLimit) {
    return Fail(Error("time \"" + std::string(text) + "\" is out of range"));
  }
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(seconds(secs) + nanoseconds(nanos)));
}

}  // namespace tarvolin
