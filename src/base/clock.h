// Wall-clock time as the console uses it: points in time from the system
// clock, and an injectable clock so tests move time instead of sleeping.
#pragma once

#include <chrono>
#include <functional>

namespace tarvolin {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

inline TimePoint SystemNow() { return std::chrono::system_clock::now(); }

}  // namespace tarvolin
