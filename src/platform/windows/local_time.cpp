// The local time zone offset on Windows, read from the C runtime's 64-bit
// time functions.
#include "platform/local_time.h"

#include <ctime>

namespace tarvolin::platform {

std::chrono::seconds LocalUtcOffset(TimePoint t) {
  const __time64_t secs = static_cast<__time64_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm local{};
  if (::_localtime64_s(&local, &secs) != 0) return std::chrono::seconds(0);
  // Reading the local calendar fields back as if they were UTC gives the
  // instant shifted by the offset.
  const __time64_t asUtc = ::_mkgmtime64(&local);
  if (asUtc == -1) return std::chrono::seconds(0);
  return std::chrono::seconds(asUtc - secs);
}

}  // namespace tarvolin::platform
