// Recent multi-value samples of one subject, for the live charts of a node:
// one list of optional numbers per sample in an order the owner fixes, kept
// for the owner's window (the session uses 15 minutes for figures from the
// load balancer and one hour for a node's own proxy reports).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"

namespace tarvolin::live {

// An integer counter as a sample value; absent stays absent.
inline std::optional<double> I64F(std::optional<int64_t> v) {
  if (!v.has_value()) return std::nullopt;
  return static_cast<double>(*v);
}

struct Sample {
  TimePoint At;
  // One value per measured quantity; absent means not available. Shared by
  // the copies of a series and never changed after Add.
  std::shared_ptr<const std::vector<std::optional<double>>> Values;
};

class SampleSeries {
 public:
  using Duration = TimePoint::duration;

  explicit SampleSeries(Duration window) : window_(window) {}

  // Appends a sample when `at` is strictly after the last one (otherwise the
  // call is ignored), then drops the samples older than `at` - Window.
  void Add(TimePoint at, std::vector<std::optional<double>> values);

  // A new list holding the same samples; later Adds do not change it.
  std::vector<Sample> Copy() const { return points_; }

  Duration Window() const { return window_; }
  // In ascending time.
  const std::vector<Sample>& Points() const { return points_; }

 private:
  Duration window_;
  std::vector<Sample> points_;
};

}  // namespace tarvolin::live
