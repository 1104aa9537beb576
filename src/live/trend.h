// The recent load of one node, at most the last 30 minutes, for the
// sparklines of the topology and the node cards. The session adds a point per
// summary and seeds an empty trend from the node's traffic history.
#pragma once

#include <chrono>
#include <vector>

#include "base/clock.h"
#include "model/history.h"

namespace tarvolin::live {

struct TrendPoint {
  TimePoint At;
  double LoadPct = 0;  // percent

  bool operator==(const TrendPoint&) const = default;
};

class Trend {
 public:
  static constexpr std::chrono::minutes kSpan{30};

  // Appends a point when `at` is strictly after the last one (otherwise the
  // call is ignored), then drops the points older than `at` - 30 minutes.
  void Add(TimePoint at, double loadPct);

  // Only on an empty trend: appends, in the given order, the history points
  // that have a load, are not after `now` and are at most 30 minutes old.
  void Seed(const std::vector<model::NodePoint>& history, TimePoint now);

  // The loads of all points in order.
  std::vector<double> Values() const;

  // In ascending time.
  const std::vector<TrendPoint>& Points() const { return points_; }

 private:
  std::vector<TrendPoint> points_;
};

}  // namespace tarvolin::live
