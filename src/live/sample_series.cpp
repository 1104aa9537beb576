/*
 * Appends a sample whose values move into a shared immutable vector, then trims the series to its
 * window through DropOlderThan.
 */
#include "live/sample_series.h"

#include "live/trim.h"

namespace tarvolin::live {

void SampleSeries::Add(TimePoint at, std::vector<std::optional<double>> values) {
  if (!points_.empty() && at <= points_.back().At) return;
  points_.push_back(Sample{
      at, std::make_shared<const std::vector<std::optional<double>>>(std::move(values))});
  DropOlderThan(points_, at - window_);
}

}  // namespace tarvolin::live
