/*
 * Simulated time is the base clock plus an offset, or a fixed instant while frozen; Release resets
 * the offset so time resumes from that instant.
 */
#include "sim/sim_clock.h"

namespace tarvolin::sim {

TimePoint SimClock::Now() const {
  MutexLock lock(&mu_);
  if (frozenAt_) return *frozenAt_;
  return base_() + offset_;
}

void SimClock::Freeze() {
  MutexLock lock(&mu_);
  if (!frozenAt_) frozenAt_ = base_() + offset_;
}

void SimClock::Release() {
  MutexLock lock(&mu_);
  if (!frozenAt_) return;
  offset_ = *frozenAt_ - base_();
  frozenAt_.reset();
}

bool SimClock::Frozen() const {
  MutexLock lock(&mu_);
  return frozenAt_.has_value();
}

}  // namespace tarvolin::sim
