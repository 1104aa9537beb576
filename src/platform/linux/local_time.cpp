/*
 * Reads the local zone's offset at an instant from the C library's broken-down local time, whose
 * tm_gmtoff already includes daylight saving.
 */
#include "platform/local_time.h"

#include <ctime>

namespace tarvolin::platform {

std::chrono::seconds LocalUtcOffset(TimePoint t) {
  const std::time_t secs = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm local{};
  if (::localtime_r(&secs, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace tarvolin::platform
