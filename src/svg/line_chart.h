// Line charts of values over time: the throughput chart of the telemetry view
// (LineChart) and the small charts of the node dialog (MiniChart). A chart is
// one SVG with a value grid, time labels, one path per series, a hover cursor
// and the hover record (hover_record.h) that the page script reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "html/html.h"
#include "html/names.h"

namespace tarvolin::svg {

struct Point {
  int64_t TsMs = 0;               // Unix milliseconds
  std::optional<double> Value{};  // absent: no sample (the line breaks here)
};

struct Series {
  std::string Key{};   // written as data-key; the legend toggles series by it
  std::string Name{};  // shown in the hover tooltip
  // The stroke; when absent, the palette entry of the series' position.
  std::optional<html::Color> Color{};
  std::vector<Point> Points{};
};

// Lengths in view-box units.
struct ChartGeometry {
  double Width = 0, Height = 0;
  double Left = 0, Right = 0, Top = 0, Bottom = 0;  // margins around the plot
  int ValueSteps = 0;                               // value grid lines above zero
  int TimeSteps = 0;                                // time labels after the first
  bool TipSeconds = false;                          // hover labels read hh:mm:ss instead of hh:mm
};

inline constexpr ChartGeometry kMainChart{.Width = 1000,
                                          .Height = 300,
                                          .Left = 64,
                                          .Right = 16,
                                          .Top = 16,
                                          .Bottom = 30,
                                          .ValueSteps = 4,
                                          .TimeSteps = 6,
                                          .TipSeconds = false};
inline constexpr ChartGeometry kMiniChart{.Width = 420,
                                          .Height = 150,
                                          .Left = 58,
                                          .Right = 8,
                                          .Top = 10,
                                          .Bottom = 22,
                                          .ValueSteps = 2,
                                          .TimeSteps = 3,
                                          .TipSeconds = true};

// Text of an axis or hover value (for instance a rate: 1.2 MB/s).
using ValueFormat = std::function<std::string(double)>;
// The chart's time zone as its offset east of UTC at an instant; empty means
// the local zone of this machine.
using ZoneOffset = std::function<std::chrono::seconds(TimePoint)>;

// Main geometry, class "chart".
html::Trusted LineChart(std::span<const Series> series, int64_t fromMs, int64_t toMs,
                         const ValueFormat& format, const ZoneOffset& zone = {});
// Mini geometry, class "chart mini".
html::Trusted MiniChart(std::span<const Series> series, int64_t fromMs, int64_t toMs,
                         const ValueFormat& format, const ZoneOffset& zone = {});

// The chart over the window [fromMs, toMs] (widened to one millisecond when
// it is empty), with the value axis from 0 to niceCeil of the largest value.
html::Trusted lineChart(const ChartGeometry& g, std::string_view cssClass,
                         std::span<const Series> series, int64_t fromMs, int64_t toMs,
                         const ValueFormat& format, const ZoneOffset& zone = {});

// Path data of one series: "Mx y" at the first present value, then " Lx y"
// per present value (one decimal each); an absent value breaks the line and
// the next present one starts a new "Mx y" right after the last number. Empty
// when no value is present. Values that are not numbers count as absent.
std::string seriesPath(std::span<const Point> points, const std::function<double(int64_t)>& x,
                       const std::function<double(double)>& y);

// The first of 1, 2, 2.5, 5 and 10 times the power of ten at or below `x`
// that is at least `x`: 1.1 gives 2, 3.2e6 gives 5e6. 1 for values that are
// not positive numbers.
double niceCeil(double x);

}  // namespace tarvolin::svg
