/*
 * Keeps a node's load points in ascending time within 30 minutes: Add appends live points and
 * trims, Seed fills an empty trend once from history, and Values extracts the loads for drawing.
 */
#include "live/trend.h"

#include "live/trim.h"
#include "model/wire_time.h"

namespace tarvolin::live {

void Trend::Add(TimePoint at, double loadPct) {
  if (!points_.empty() && at <= points_.back().At) return;
  points_.push_back(TrendPoint{at, loadPct});
  DropOlderThan(points_, at - kSpan);
}

void Trend::Seed(const std::vector<model::NodePoint>& history, TimePoint now) {
  if (!points_.empty()) return;
  for (const model::NodePoint& p : history) {
    if (!p.LoadPct.has_value()) continue;
    const TimePoint at = model::FromUnixMs(p.TsMs);
    // Example: with now at 12:00, a point at 11:29 is skipped and one at 11:30 is kept, since only
    // more than 30 minutes counts as too old.
    if (at > now || now - at > kSpan) continue;
    points_.push_back(TrendPoint{at, *p.LoadPct});
  }
}

std::vector<double> Trend::Values() const {
  std::vector<double> values;
  values.reserve(points_.size());
  for (const TrendPoint& p : points_) values.push_back(p.LoadPct);
  return values;
}

}  // namespace tarvolin::live
