// The telemetry chart in its main geometry, text for text: grid, time labels,
// series paths and hover record for the awkward histories (nothing to draw,
// a peak between nice steps, gaps, series sampled at different times, an
// empty window). svg_test.cpp covers the mini geometry, time zones, hostile
// texts and extreme numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/formatter.h"
#include "svg/line_chart.h"

namespace tarvolin::svg {
namespace {

using nlohmann::json;

// One hour in milliseconds, the unit of every time in these cases; the six-hour window used by
// most of them is 6 * kHour = 21'600'000.
constexpr int64_t kHour = 3'600'000;

// Every piece of `s` between `open` and the next `close`.
std::vector<std::string> Between(std::string_view s, std::string_view open,
                                 std::string_view close) {
  std::vector<std::string> out;
  // The search resumes at the close just found, so pieces never overlap and an `open` inside a
  // piece is skipped. An empty piece, as in d="", is kept, which lets a case expect {""} for a
  // series with no drawable point. A final `open` without a `close` ends the scan.
  for (size_t pos = s.find(open); pos != std::string_view::npos; pos = s.find(open, pos)) {
    pos += open.size();
    const size_t end = s.find(close, pos);
    if (end == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// The hover record as the page reads it back from the attribute.
json Tip(std::string_view svg) {
  // Only &quot; is undone below, so this reading holds only while the hover texts carry no other
  // escaped character; the dashes and rate texts in these cases carry none.
  const auto attrs = Between(svg, "data-tip=\"", "\"");
  // A chart must hold exactly one hover record. On any other count the failure is recorded and an
  // empty JSON value comes back.
  if (attrs.size() != 1) {
    ADD_FAILURE() << "want one data-tip in " << svg;
    return json();
  }
  std::string text = attrs[0];
  // After each replacement pos moves one past the inserted quote, so each six-character entity
  // becomes one character and the scan goes on right after it.
  for (size_t pos = 0; (pos = text.find("&quot;", pos)) != std::string::npos; ++pos) {
    text.replace(pos, 6, "\"");
  }
  return json::parse(text);
}

// Values pass through the English formatter, which writes rates such as "0.0 B/s" or "3.2 MB/s";
// these texts are what the grid and hover expectations compare.
std::string Rate(double v) { return pages::Formatter{.Lang = "en"}.Rate(v); }

std::string Chart(const std::vector<Series>& series, int64_t from, int64_t to) {
  // The zone callback gives a zero offset for every time, so labels read as UTC: time 0 prints as
  // "00:00".
  return LineChart(series, from, to, Rate, [](TimePoint) { return std::chrono::seconds(0); }).str();
}

// With no positive value the axis runs from 0 to 1, and its quarter steps printed with one decimal
// give these five labels.
const std::vector<std::string> kUnitGrid = {"0.0 B/s", "0.2 B/s", "0.5 B/s", "0.8 B/s", "1.0 B/s"};
// Six-hour window: a label every hour across the 920 units of the plot.
const std::vector<std::string> kHourX = {"64.0",  "217.3", "370.7", "524.0",
                                         "677.3", "830.7", "984.0"};

TEST(TelemetryChartTest, DrawsEachHistoryTextForText) {
  // Each case runs one chart through Chart and compares the pieces pulled out of it. grid lists
  // only the value labels, because the last time label is dropped before comparing.
  struct Case {
    std::string_view name;
    std::vector<Series> series;
    int64_t from, to;
    std::vector<std::string> grid;   // value labels, bottom to top
    std::vector<std::string> timeX;  // x of the seven time labels
    std::vector<std::string> paths;  // d of each series
    json tip;                        // x, labels and values of the hover record
  };
  const Case cases[] = {
      {"all values absent: unit axis, empty path, dashes",
       {{.Key = "n1", .Points = {{0, std::nullopt}, {kHour, std::nullopt}}}},
       0,
       6 * kHour,
       kUnitGrid,
       kHourX,
       {""},
       json::parse(R"({"x": [64.0, 217.3], "labels": ["00:00", "01:00"],
                       "values": [["—"], ["—"]]})")},
      {"all values zero: unit axis, flat line on the bottom grid line",
       {{.Key = "n1", .Points = {{0, 0.0}, {6 * kHour, 0.0}}}},
       0,
       6 * kHour,
       kUnitGrid,
       kHourX,
       {"M64.0 270.0 L984.0 270.0"},
       json::parse(R"({"x": [64.0, 984.0], "labels": ["00:00", "06:00"],
                       "values": [["0.0 B/s"], ["0.0 B/s"]]})")},
      {"a 3.2 MB/s peak gives a 5 MB/s axis",
       {{.Key = "n1", .Points = {{0, 3.2e6}, {6 * kHour, 1.25e6}}}},
       0,
       6 * kHour,
       {"0.0 B/s", "1.2 MB/s", "2.5 MB/s", "3.8 MB/s", "5.0 MB/s"},
       kHourX,
       {"M64.0 107.4 L984.0 206.5"},
       json::parse(R"({"x": [64.0, 984.0], "labels": ["00:00", "06:00"],
                       "values": [["3.2 MB/s"], ["1.2 MB/s"]]})")},
      {"a gap splits the path in two and reads as a dash",
       {{.Key = "n1",
         .Points = {{0, 100.0}, {kHour, std::nullopt}, {2 * kHour, 200.0}, {3 * kHour, 100.0}}}},
       0,
       6 * kHour,
       {"0.0 B/s", "50.0 B/s", "100.0 B/s", "150.0 B/s", "200.0 B/s"},
       kHourX,
       {"M64.0 143.0M370.7 16.0 L524.0 143.0"},
       json::parse(R"({"x": [64.0, 217.3, 370.7, 524.0],
                       "labels": ["00:00", "01:00", "02:00", "03:00"],
                       "values": [["100.0 B/s"], ["—"], ["200.0 B/s"], ["100.0 B/s"]]})")},
      {"two series at different times share the union of their times",
       {{.Key = "n1", .Points = {{2 * kHour, 1.0}, {0, 1.0}}},
        {.Key = "n2", .Points = {{kHour, 2.0}, {2 * kHour, 2.0}}}},
       0,
       6 * kHour,
       {"0.0 B/s", "0.5 B/s", "1.0 B/s", "1.5 B/s", "2.0 B/s"},
       kHourX,
       {"M370.7 143.0 L64.0 143.0", "M217.3 16.0 L370.7 16.0"},
       json::parse(
           R"({"x": [64.0, 217.3, 370.7], "labels": ["00:00", "01:00", "02:00"],
                       "values": [["1.0 B/s", "—"], ["—", "2.0 B/s"],
                                  ["1.0 B/s", "2.0 B/s"]]})")},
      {"an empty window is one millisecond wide; its start is the left margin",
       {{.Key = "n1", .Points = {{5000, 1.0}}}},
       5000,
       5000,
       kUnitGrid,
       {"64.0", "64.0", "64.0", "64.0", "64.0", "64.0", "984.0"},
       {"M64.0 16.0"},
       json::parse(R"({"x": [64.0], "labels": ["00:00"], "values": [["1.0 B/s"]]})")},
      {"a window that ends before it starts is treated the same",
       {{.Key = "n1", .Points = {{5000, 1.0}}}},
       5000,
       4000,
       kUnitGrid,
       {"64.0", "64.0", "64.0", "64.0", "64.0", "64.0", "984.0"},
       {"M64.0 16.0"},
       json::parse(R"({"x": [64.0], "labels": ["00:00"], "values": [["1.0 B/s"]]})")},
  };
  for (const Case& c : cases) {
    const std::string svg = Chart(c.series, c.from, c.to);
    // "end" anchors mark the five value labels plus the last time label, which is right-aligned.
    // Checking the count first makes a missing or extra value label fail with the case name.
    EXPECT_EQ(Between(svg, "text-anchor=\"end\">", "</text>").size(), c.grid.size() + 1) << c.name;
    auto grid = Between(svg, "text-anchor=\"end\">", "</text>");
    grid.pop_back();  // the last time label
    EXPECT_EQ(grid, c.grid) << c.name;
    // The value grid lines from the bottom (zero) to the top of the plot.
    EXPECT_EQ(Between(svg, "<line x1=\"64.0\" x2=\"984.0\" y1=\"", "\""),
              (std::vector<std::string>{"270.0", "206.5", "143.0", "79.5", "16.0"}))
        << c.name;
    // Five value labels at the left margin, then the time labels.
    std::vector<std::string> textX = Between(svg, "<text x=\"", "\"");
    // Five value labels and seven time labels. The assertion keeps the two slices below in range.
    ASSERT_EQ(textX.size(), 12u) << c.name;
    EXPECT_EQ(std::vector<std::string>(textX.begin(), textX.begin() + 5),
              std::vector<std::string>(5, "58.0"))
        << c.name;
    EXPECT_EQ(std::vector<std::string>(textX.begin() + 5, textX.end()), c.timeX) << c.name;
    // Every series gets one d attribute even when it is empty, so the number of paths equals the
    // number of series.
    EXPECT_EQ(Between(svg, " d=\"", "\""), c.paths) << c.name;
    // Only x, labels and values are compared here. The names, keys and colours of the record are
    // checked in the whole-chart test below.
    const json tip = Tip(svg);
    EXPECT_EQ(tip["x"], c.tip["x"]) << c.name;
    EXPECT_EQ(tip["labels"], c.tip["labels"]) << c.name;
    EXPECT_EQ(tip["values"], c.tip["values"]) << c.name;
  }
}

TEST(TelemetryChartTest, MainGeometryWritesTheWholeChart) {
  // Alpha peaks at 4 MB/s, which rounds the axis up to 5 MB/s: 270 - 254 * 4 / 5 = 66.8. Its
  // absent sample at one hour splits its path into two single moves, so no L appears. Beta has one
  // zero sample at half an hour: x = 64 + 920 * 0.5 / 6 = 140.7, on the bottom line.
  const std::vector<Series> series = {
      {.Key = "n1",
       .Name = "alpha",
       .Points = {{0, 4e6}, {kHour, std::nullopt}, {2 * kHour, 3.2e6}}},
      {.Key = "n7", .Name = "beta", .Points = {{kHour / 2, 0.0}}},
  };
  // The hover record lists the union of sample times in time order (0:00, 0:30, 1:00, 2:00) with
  // one value per series at each time. A series without a sample at a time reads "—", and so does
  // alpha's absent sample at 1:00, where both columns are dashes. Only the first and last time
  // labels are anchored start and end; the rest are centred.
  EXPECT_EQ(Chart(series, 0, 6 * kHour),
            "<svg class=\"chart\" viewBox=\"0 0 1000 300\" "
            "preserveAspectRatio=\"none\" role=\"img\">"
            "<g class=\"grid\">"
            "<line x1=\"64.0\" x2=\"984.0\" y1=\"270.0\" y2=\"270.0\"></line>"
            "<text x=\"58.0\" y=\"274.0\" text-anchor=\"end\">0.0 B/s</text>"
            "<line x1=\"64.0\" x2=\"984.0\" y1=\"206.5\" y2=\"206.5\"></line>"
            "<text x=\"58.0\" y=\"210.5\" text-anchor=\"end\">1.2 MB/s</text>"
            "<line x1=\"64.0\" x2=\"984.0\" y1=\"143.0\" y2=\"143.0\"></line>"
            "<text x=\"58.0\" y=\"147.0\" text-anchor=\"end\">2.5 MB/s</text>"
            "<line x1=\"64.0\" x2=\"984.0\" y1=\"79.5\" y2=\"79.5\"></line>"
            "<text x=\"58.0\" y=\"83.5\" text-anchor=\"end\">3.8 MB/s</text>"
            "<line x1=\"64.0\" x2=\"984.0\" y1=\"16.0\" y2=\"16.0\"></line>"
            "<text x=\"58.0\" y=\"20.0\" text-anchor=\"end\">5.0 MB/s</text>"
            "<text x=\"64.0\" y=\"292.0\" text-anchor=\"start\">00:00</text>"
            "<text x=\"217.3\" y=\"292.0\" text-anchor=\"middle\">01:00</text>"
            "<text x=\"370.7\" y=\"292.0\" text-anchor=\"middle\">02:00</text>"
            "<text x=\"524.0\" y=\"292.0\" text-anchor=\"middle\">03:00</text>"
            "<text x=\"677.3\" y=\"292.0\" text-anchor=\"middle\">04:00</text>"
            "<text x=\"830.7\" y=\"292.0\" text-anchor=\"middle\">05:00</text>"
            "<text x=\"984.0\" y=\"292.0\" text-anchor=\"end\">06:00</text>"
            "</g>"
            "<path class=\"series\" data-key=\"n1\" stroke=\"#1c84c6\" "
            "d=\"M64.0 66.8M370.7 "
            "107.4\"></path>"
            "<path class=\"series\" data-key=\"n7\" stroke=\"#1ab394\" "
            "d=\"M140.7 270.0\"></path>"
            "<line class=\"cursor\" x1=\"0\" x2=\"0\" y1=\"16\" y2=\"270\" "
            "visibility=\"hidden\"></line>"
            "<rect class=\"hover\" x=\"64\" y=\"16\" width=\"920\" "
            "height=\"254\" fill=\"transparent\" "
            "data-tip=\"{&quot;x&quot;:[64.0,140.7,217.3,370.7],"
            "&quot;labels&quot;:[&quot;00:00&quot;,&quot;00:30&quot;,&quot;01:"
            "00&quot;,&quot;02:00&quot;],"
            "&quot;names&quot;:[&quot;alpha&quot;,&quot;beta&quot;],"
            "&quot;keys&quot;:[&quot;n1&quot;,&quot;n7&quot;],"
            "&quot;colors&quot;:[&quot;#1c84c6&quot;,&quot;#1ab394&quot;],"
            "&quot;values&quot;:[[&quot;4.0 "
            "MB/s&quot;,&quot;—&quot;],[&quot;—&quot;,&quot;0.0 B/s&quot;],"
            "[&quot;—&quot;,&quot;—&quot;],[&quot;3.2 "
            "MB/s&quot;,&quot;—&quot;]]}\"></rect>"
            "</svg>");
}

}  // namespace
}  // namespace tarvolin::svg
