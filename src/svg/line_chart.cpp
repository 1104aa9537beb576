#include "svg/line_chart.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/fixed_text.h"
#include "platform/local_time.h"
#include "svg/draw_text.h"
#include "svg/hover_record.h"
#include "svg/palette.h"

namespace tarvolin::svg {
namespace {

// Shown in the hover record for a series without a sample at a time.
constexpr std::string_view kNoSample = "\u2014";

constexpr int64_t kMsPerDay = 86'400'000;

bool Present(const std::optional<double>& v) { return v.has_value() && std::isfinite(*v); }

int64_t FloorMod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// The zone's offset at `unixMs`, looked up at the nearest instant a TimePoint
// holds (about the years 1678 to 2261): only the time of day is printed.
int64_t OffsetSeconds(int64_t unixMs, const ZoneOffset& zone) {
  using namespace std::chrono;
  constexpr int64_t kLimit = duration_cast<milliseconds>(TimePoint::duration::max()).count() - 1;
  const TimePoint at(
      duration_cast<TimePoint::duration>(milliseconds(std::clamp(unixMs, -kLimit, kLimit))));
  return (zone ? zone(at) : platform::LocalUtcOffset(at)).count();
}

enum class ClockLayout { kHourMinute, kHourMinuteSecond };

// The layout of hover labels: the mini charts of the node dialog span
// minutes, so their labels carry seconds.
ClockLayout tipLayout(bool withSeconds) {
  return withSeconds ? ClockLayout::kHourMinuteSecond : ClockLayout::kHourMinute;
}

// "15:04", or "15:04:05", in the chart's zone.
std::string ClockText(int64_t unixMs, const ZoneOffset& zone, ClockLayout layout) {
  // Reduced to whole days first so that no sum can overflow.
  const int64_t offsetMs = FloorMod(OffsetSeconds(unixMs, zone), 86'400) * 1000;
  const int64_t inDay = (FloorMod(unixMs, kMsPerDay) + offsetMs) % kMsPerDay;
  const int64_t secs = inDay / 1000;
  const int hh = static_cast<int>(secs / 3600), mm = static_cast<int>(secs / 60 % 60),
            ss = static_cast<int>(secs % 60);
  return layout == ClockLayout::kHourMinuteSecond ? Printf("%02d:%02d:%02d", hh, mm, ss)
                                                  : Printf("%02d:%02d", hh, mm);
}

void sortInt64(std::vector<int64_t>& values) { std::sort(values.begin(), values.end()); }



// The value of `s` at exactly each of its sample times; of two samples at one
// time the later one counts.
std::unordered_map<int64_t, const std::optional<double>*> SamplesByTime(const Series& s) {
  std::unordered_map<int64_t, const std::optional<double>*> out;
  out.reserve(s.Points.size());
  for (const Point& p : s.Points) out[p.TsMs] = &p.Value;
  return out;
}

}  // namespace

double niceCeil(double x) {
  if (!(x > 0) || !std::isfinite(x)) return 1;
  const double b = std::pow(10.0, std::floor(std::log10(x)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    const double c = m * b;
    if (c >= x && std::isfinite(c)) return c;
  }
  // Only at the ends of the double range (a power of ten that underflows to 0
  // or a step that overflows): the value itself is then the maximum.
  return x;
}

std::string seriesPath(std::span<const Point> points, const std::function<double(int64_t)>& x,
                       const std::function<double(double)>& y) {
  std::string d;
  bool drawing = false;
  for (const Point& p : points) {
    if (!Present(p.Value)) {
      drawing = false;
      continue;
    }
    // A sub-path after a gap follows the last number directly ("…L1.0 2.0M3.0
    // 4.0"): a command letter ends the number before it.
    d += drawing ? " L" : "M";
    AppendFixed(d, x(p.TsMs), 1);
    d += ' ';
    AppendFixed(d, y(*p.Value), 1);
    drawing = true;
  }
  return d;
}

html::Trusted lineChart(const ChartGeometry& g, std::string_view cssClass,
                         std::span<const Series> series, int64_t fromMs, int64_t toMs,
                         const ValueFormat& format, const ZoneOffset& zone) {
  // Bounds far beyond any real history (about 285,000 years) keep the window
  // arithmetic below exact and free of overflow.
  constexpr int64_t kWindowLimit = int64_t{1} << 53;
  fromMs = std::clamp(fromMs, -kWindowLimit, kWindowLimit);
  toMs = std::clamp(toMs, -kWindowLimit, kWindowLimit);
  if (toMs <= fromMs) toMs = fromMs + 1;
  const int64_t span = toMs - fromMs;
  auto text = [&format](double v) { return format ? format(v) : F1(v); };

  std::vector<int64_t> times;
  double top = 0;
  for (const Series& s : series) {
    for (const Point& p : s.Points) {
      times.push_back(p.TsMs);
      if (Present(p.Value)) top = std::max(top, *p.Value);
    }
  }
  const double max = niceCeil(top > 0 ? top : 1);

  const double plotW = g.Width - g.Left - g.Right;
  const double plotH = g.Height - g.Top - g.Bottom;
  const std::function<double(int64_t)> x = [&](int64_t t) {
    return plotW * (static_cast<double>(t) - static_cast<double>(fromMs)) /
               static_cast<double>(span) +
           g.Left;
  };
  // The second forms only matter near the top of the double range, where the
  // products of the first overflow.
  const std::function<double(double)> y = [&](double v) {
    const double up = plotH * v / max;
    return g.Height - g.Bottom - (std::isfinite(up) ? up : plotH * (v / max));
  };

  html::Html h;
  h.Open("svg")
      .Class(cssClass)
      .Attr("viewBox", Printf("0 0 %.0f %.0f", g.Width, g.Height))
      .Attr("preserveAspectRatio", "none")
      .Attr("role", "img");
  h.Open("g").Class("grid");
  const int valueSteps = std::max(1, g.ValueSteps);
  for (int i = 0; i <= valueSteps; ++i) {
    double v = i * max / valueSteps;
    if (!std::isfinite(v)) v = max / valueSteps * i;
    const double yy = y(v);
    h.Open("line")
        .Attr("x1", F1(g.Left))
        .Attr("x2", F1(g.Width - g.Right))
        .Attr("y1", F1(yy))
        .Attr("y2", F1(yy))
        .Close();
    h.Open("text")
        .Attr("x", F1(g.Left - 6))
        .Attr("y", F1(yy + 4))
        .Attr("text-anchor", "end")
        .Text(text(v))
        .Close();
  }
  const int timeSteps = std::max(1, g.TimeSteps);
  for (int i = 0; i <= timeSteps; ++i) {
    // i × span ÷ steps in whole milliseconds, without forming i × span.
    const int64_t w = span / timeSteps * i + span % timeSteps * i / timeSteps;
    const std::string_view anchor = i == 0 ? "start" : i == timeSteps ? "end" : "middle";
    h.Open("text")
        .Attr("x", F1(x(fromMs + w)))
        .Attr("y", F1(g.Height - 8))
        .Attr("text-anchor", anchor)
        .Text(ClockText(fromMs + w, zone, ClockLayout::kHourMinute))
        .Close();
  }
  h.Close();

  ChartData rec;
  for (size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    const std::string_view color = s.Color.value_or(ColorAt(i)).value();
    h.Open("path")
        .Class("series")
        .Data("key", s.Key)
        .Attr("stroke", color)
        .Attr("d", seriesPath(s.Points, x, y))
        .Close();
    rec.Names.push_back(s.Name);
    rec.Keys.push_back(s.Key);
    rec.Colors.emplace_back(color);
  }
  h.Open("line")
      .Class("cursor")
      .Attr("x1", "0")
      .Attr("x2", "0")
      .Attr("y1", F0(g.Top))
      .Attr("y2", F0(g.Height - g.Bottom))
      .Attr("visibility", "hidden")
      .Close();

  sortInt64(times);
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<std::unordered_map<int64_t, const std::optional<double>*>> samples;
  samples.reserve(series.size());
  for (const Series& s : series) samples.push_back(SamplesByTime(s));
  const ClockLayout layout = tipLayout(g.TipSeconds);
  rec.X.reserve(times.size());
  rec.Labels.reserve(times.size());
  rec.Values.reserve(times.size());
  for (int64_t t : times) {
    rec.X.push_back(std::round(x(t) * 10) / 10);
    rec.Labels.push_back(ClockText(t, zone, layout));
    std::vector<std::string> row;
    row.reserve(series.size());
    for (const auto& byTime : samples) {
      const auto it = byTime.find(t);
      const bool has = it != byTime.end() && Present(*it->second);
      row.push_back(has ? text(**it->second) : std::string(kNoSample));
    }
    rec.Values.push_back(std::move(row));
  }
  h.Open("rect")
      .Class("hover")
      .Attr("x", F0(g.Left))
      .Attr("y", F0(g.Top))
      .Attr("width", F0(plotW))
      .Attr("height", F0(plotH))
      .Attr("fill", "transparent")
      .Data("tip", HoverJSON(rec))
      .Close();
  h.Close();
  return Finished(std::move(h));
}

html::Trusted LineChart(std::span<const Series> series, int64_t fromMs, int64_t toMs,
                         const ValueFormat& format, const ZoneOffset& zone) {
  return lineChart(kMainChart, "chart", series, fromMs, toMs, format, zone);
}

html::Trusted MiniChart(std::span<const Series> series, int64_t fromMs, int64_t toMs,
                         const ValueFormat& format, const ZoneOffset& zone) {
  return lineChart(kMiniChart, "chart mini", series, fromMs, toMs, format, zone);
}

}  // namespace tarvolin::svg
