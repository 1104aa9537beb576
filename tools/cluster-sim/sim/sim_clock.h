// The simulated cluster's clock: a base clock (the system clock, or a test's)
// that the control endpoint can freeze and release. Released time continues
// from the instant it froze, so figures and cursors never jump.
#pragma once

#include <optional>

#include "base/clock.h"
#include "base/mutex.h"

namespace tarvolin::sim {

class SimClock {
 public:
  explicit SimClock(Clock base = SystemNow) : base_(std::move(base)) {}
  SimClock(const SimClock&) = delete;
  SimClock& operator=(const SimClock&) = delete;

  TimePoint Now() const EXCLUDES(mu_);
  // Stops time at the current instant; a second call keeps the first instant.
  void Freeze() EXCLUDES(mu_);
  // Lets time run again from the frozen instant.
  void Release() EXCLUDES(mu_);
  bool Frozen() const EXCLUDES(mu_);

  // A Clock that reads this one; valid while this object lives.
  Clock AsClock() const {
    return [this] { return Now(); };
  }

 private:
  const Clock base_;  // Constant after construction.
  mutable Mutex mu_;
  std::optional<TimePoint> frozenAt_ GUARDED_BY(mu_);
  TimePoint::duration offset_ GUARDED_BY(mu_){};
};

}  // namespace tarvolin::sim
