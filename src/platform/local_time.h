// The offset of this machine's local time zone, for the RFC 3339 times that
// the vault and the action journal write.
#pragma once

#include <chrono>
#include <string>

#include "base/clock.h"
#include "base/time_format.h"

namespace tarvolin::platform {

// The offset east of UTC that the local zone had at `t` (daylight saving
// included); zero when it cannot be told.
std::chrono::seconds LocalUtcOffset(TimePoint t);

// `t` as RFC 3339 text in local time with its offset.
inline std::string FormatLocalRFC3339(TimePoint t) {
  return FormatRFC3339(t, LocalUtcOffset(t));
}

}  // namespace tarvolin::platform
