// Times on the wire stay the integers the cluster sends: "_ms" fields are
// milliseconds since the Unix epoch (or durations where the field says so),
// node-metrics times are Unix seconds. These helpers turn them into points in
// time where a caller computes with them.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace tarvolin::model {

inline TimePoint FromUnixMs(int64_t ms) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(ms)));
}

inline TimePoint FromUnixSeconds(int64_t s) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(s)));
}

// Truncates towards the past to whole milliseconds.
inline int64_t ToUnixMs(TimePoint t) {
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace tarvolin::model
