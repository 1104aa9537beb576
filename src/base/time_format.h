// RFC 3339 date-time text as the vault and the action journal store it:
// "2026-03-05T14:07:09.0425+01:00", the fraction with up to nine digits and
// its trailing zeros dropped, "Z" for a zero offset. Pure text work; the local
// offset comes from platform/local_time.h.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace tarvolin {

// TimePoint{} stands for a time that was never set. It is written as the
// first instant of year 1 in UTC, and that text reads back as TimePoint{}.
inline constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";

// `t` as seen at `utcOffset` east of UTC, with that offset written after it.
std::string FormatRFC3339(TimePoint t, std::chrono::seconds utcOffset);

// Reads any RFC 3339 date-time with an offset or "Z". Fails on malformed text
// and on instants that a TimePoint cannot hold (other than kZeroTimeText).
Result<TimePoint> ParseRFC3339(std::string_view text);

}  // namespace tarvolin
