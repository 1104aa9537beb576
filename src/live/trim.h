// Shared trimming of the time-ordered series: the points that survive are
// moved into fresh storage, so that a long-running console releases what it
// dropped instead of keeping the largest size it ever reached.
#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/clock.h"

namespace tarvolin::live {

// Drops the leading points whose At is strictly before `cutoff`.
// REQUIRES: `points` ascending in At.
template <class Point>
void DropOlderThan(std::vector<Point>& points, TimePoint cutoff) {
  auto first = std::find_if(points.begin(), points.end(),
                            [&](const Point& p) { return !(p.At < cutoff); });
  if (first == points.begin()) return;
  std::vector<Point> kept;
  // One spare slot: the next Add appends without growing again.
  kept.reserve(static_cast<size_t>(std::distance(first, points.end())) + 1);
  std::move(first, points.end(), std::back_inserter(kept));
  points = std::move(kept);
}

}  // namespace tarvolin::live
