// The last good value of one polled source, with when it arrived, the
// cluster's own time stamp of it and the outcome of the latest attempt. The
// session writes observations under its mutex; the snapshot copies them and
// asks each for its freshness, so that no view shows old data as current.
// The value itself is immutable and shared: a success replaces it whole, so
// that a copy of the observation costs a reference count, however large the
// value.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/shared_value.h"
#include "base/error.h"

namespace tarvolin::live {

// How current a source's value is: one of the three texts below, used as is
// in style classes and translation keys.
using Freshness = std::string_view;
inline constexpr Freshness kFresh = "fresh";
inline constexpr Freshness kStale = "stale";
inline constexpr Freshness kUnknown = "unknown";

// The value of observations that only track freshness (the event journal and
// the request stream keep their data themselves).
struct NoValue {
  bool operator==(const NoValue&) const = default;
};

template <class T = NoValue>
struct Observation {
  using Duration = TimePoint::duration;

  Shared<T> Value;  // last value received; kept through failures
  bool HasValue = false;                  // a value was ever received
  TimePoint ReceivedAt{};                 // local clock when Value arrived
  TimePoint ServerObservedAt{};           // the cluster's time stamp of Value
  std::optional<Error> LastAttemptErr;    // error of the latest attempt; none after a success
  TimePoint LastAttemptAt{};              // local clock of the latest attempt

  void Succeed(T value, TimePoint serverTime, TimePoint receiveTime) {
    Value = Shared<T>(std::make_shared<const T>(std::move(value)));
    HasValue = true;
    ReceivedAt = receiveTime;
    ServerObservedAt = serverTime;
    LastAttemptErr.reset();
    LastAttemptAt = receiveTime;
  }

  // Records a failed attempt; the value and its times stay.
  void Fail(Error err, TimePoint at) {
    LastAttemptErr = std::move(err);
    LastAttemptAt = at;
  }

  // How long ago the value arrived; zero without a value or when the arrival
  // lies in the future (the clock was set back).
  Duration Age(TimePoint now) const {
    if (!HasValue || now < ReceivedAt) return Duration::zero();
    return now - ReceivedAt;
  }

  // "unknown" without a value or after a failed attempt, "stale" when the
  // value is more than two intervals old, "fresh" otherwise.
  live::Freshness Freshness(TimePoint now, Duration interval) const {
    if (LastAttemptErr.has_value() || !HasValue) return kUnknown;
    if (now - ReceivedAt > 2 * interval) return kStale;
    return kFresh;
  }
};

}  // namespace tarvolin::live
