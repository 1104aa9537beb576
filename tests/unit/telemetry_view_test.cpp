/*
 * Checks the telemetry page model and its markup. BuildTelemetry turns a snapshot into tiles,
 * freshness, error texts, a legend and an SVG chart, and BuildTelemetryTiles must give the same
 * tiles on their own. RenderRTiles, RenderRChart, RenderTelemetryContent and HistoryPatches turn
 * that model into HTML and patches. Every test starts from Connected(), applies one edit through
 * CtxOf, and compares model fields or exact markup. Count, Between, Tip and TileLine pull parts
 * out of the rendered text, so each assertion pins one piece without the markup around it. Chart
 * tests pin the time zone because axis and tooltip labels are drawn in local time.
 */
#include "pages/telemetry_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot.h"
#include "base/error.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "support/scoped_time_zone.h"
#include "svg/palette.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Markup that would become a live element if any page text went out unescaped; the tests expect it
// only in its escaped form.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
// The form every text field must take in the HTML: only the angle brackets change, the rest passes
// through unchanged.
constexpr std::string_view kHostileEscaped = "&lt;img src=x onerror=alert(1)&gt;";

// 2024-01-15 00:00:00 UTC, the start of the history window.
constexpr int64_t kFromMs = 1'705'276'800'000;
// One hour in milliseconds; the history window and the snapshot's clock both span kFromMs to
// kFromMs + kHour.
constexpr int64_t kHour = 3'600'000;

// Builds one node's history from an id, a display name and its points; the id becomes the series
// key, so 7 gives n7 in the chart tests.
model::NodeHistory NodeOf(int64_t id, std::string name, std::vector<model::NodePoint> points) {
  return model::NodeHistory{.ID = id, .Name = std::move(name), .Points = std::move(points)};
}

// A console connected to a cluster that offers history, with a fresh
// summary (10 Gbps interface) and a fresh one-hour history of two nodes.
app::Snapshot Connected() {
  app::Snapshot s;
  // Now is the end of the one-hour history window, kFromMs + kHour.
  s.Now = TimePoint(std::chrono::milliseconds(kFromMs + kHour));
  s.Interval = 5s;
  s.Settings.Language = "en";
  // The settings' range (6h) differs from the fetched history's range (1h) set below;
  // ViewFieldsFollowTheSnapshot expects the view to report the settings' one.
  s.Settings.HistoryRange = "6h";
  s.View = "telemetry";
  s.Locked = false;
  s.Connected = true;
  // Only the history feature is offered; clearing this set makes a connected console report the
  // view unavailable.
  s.Features.Edit() = {std::string(model::kFeatureHistory)};
  model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
  // Rates are bytes per second against a speed in megabits: 1.5e8 B/s is 1200 Mbps, 12% of 10000
  // Mbps, and 5e7 B/s is 400 Mbps, 4%.
  lb.NICSpeedMbps = 10000;
  lb.BytesInRate = 1.5e8;
  lb.BytesOutRate = 5e7;
  lb.CurrentConnections = 1234;
  // 12.5 sessions per second shows as 13, and 3.456 ms shows as 3.46 ms in the tiles.
  lb.SessionsRate = 12.5;
  lb.LatencyMs = 3.456;
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.History.Edit().Range = "1h";
  s.History.Edit().FromMs = kFromMs;
  s.History.Edit().ToMs = kFromMs + kHour;
  // alpha (id 7) has 2 MB/s and 1 MB/s at the window's two ends; beta (id 3) has one point in the
  // middle with no value, so it draws no line but still adds a timestamp to the tooltip.
  s.History.Edit().Nodes = {
      NodeOf(7, "alpha",
             {{.TsMs = kFromMs, .BytesPerS = 2e6}, {.TsMs = kFromMs + kHour, .BytesPerS = 1e6}}),
      NodeOf(3, "beta", {{.TsMs = kFromMs + kHour / 2, .BytesPerS = std::nullopt}}),
  };
  s.HasHistory = true;
  s.HistoryFresh = live::kFresh;
  return s;
}

using Edit = std::function<void(app::Snapshot&)>;

// Applies one edit to a fresh Connected() snapshot before building the context, so cases never
// share state; edit is called unconditionally, hence NoEdit for the unchanged case.
Ctx CtxOf(const Edit& edit) {
  app::Snapshot s = Connected();
  edit(s);
  return NewCtx(std::move(s));
}

void NoEdit(app::Snapshot&) {}

// Unwraps a render result; on error it records a non-fatal failure with the message and returns an
// empty string, so the remaining comparisons still run and fail visibly.
std::string Str(const Result<Trusted>& html) {
  if (!html) {
    ADD_FAILURE() << html.error().message();
    return {};
  }
  return html->str();
}

// Counts non-overlapping occurrences: each search resumes after the whole match, so "aaa" holds
// "aa" only once.
size_t Count(std::string_view s, std::string_view needle) {
  size_t n = 0;
  for (size_t pos = s.find(needle); pos != std::string_view::npos;
       pos = s.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// Collects every substring between an open marker and the next close marker, in document order; an
// open with no close ends the scan, and the next open is searched from the close onward.
std::vector<std::string> Between(std::string_view s, std::string_view open,
                                 std::string_view close) {
  std::vector<std::string> out;
  for (size_t pos = s.find(open); pos != std::string_view::npos; pos = s.find(open, pos)) {
    pos += open.size();
    const size_t end = s.find(close, pos);
    if (end == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// The chart's hover record as the page parses it.
json Tip(std::string_view svg) {
  // Exactly one data-tip attribute is expected; zero or several give a null json, so the key
  // lookups in the tests fail instead of reading the wrong record.
  const auto attrs = Between(svg, "data-tip=\"", "\"");
  if (attrs.size() != 1) return json();
  std::string text = attrs[0];
  // Entities are undone in a fixed order with &amp; last, so an escaped "&amp;lt;" becomes "&lt;"
  // rather than "<"; each search resumes after the inserted text, so a replacement is never
  // scanned again.
  for (const auto& [ref, c] : {std::pair<std::string_view, std::string_view>{"&quot;", "\""},
                               {"&lt;", "<"},
                               {"&gt;", ">"},
                               {"&#39;", "'"},
                               {"&amp;", "&"}}) {
    for (size_t pos = 0; (pos = text.find(ref, pos)) != std::string::npos; pos += c.size()) {
      text.replace(pos, ref.size(), c);
    }
  }
  // json::parse throws on text that is not valid JSON, which fails the calling test with an
  // exception.
  return json::parse(text);
}

// One tile as a line: label | value [na] | sub | gauge.
std::string TileLine(const Tile& t) {
  // A tile without a gauge ends after its sub text; gauge values print with std::to_string's six
  // decimals, as 12.000000.
  std::string out = t.Label + " | " + t.Value.Text + (t.Value.NA ? " [na]" : "") + " | " + t.Sub;
  if (t.HasGau) out += " | gauge " + std::to_string(t.Gauge);
  return out;
}

TEST(TelemetryViewTest, TilesReadTheBalancerAgainstItsInterfaceSpeed) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::vector<std::string> want;
  };
  // The Connections and Latency tiles read only connections, sessions and latency, so every case
  // that keeps those figures shares these two lines.
  const std::string connections = "Connections | 1,234 | 13 sessions/s";
  const std::string latency = "Latency | 3.46 ms | Front-end probe";
  // Each case edits the snapshot once and lists the four tiles in order: Inbound, Outbound,
  // Connections, Latency.
  const Case cases[] = {
      {"a 10 Gbps interface gives shares and gauges",
       NoEdit,
       {"Inbound | 150.0 MB/s | 12% of 10.0 Gbps | gauge 12.000000",
        "Outbound | 50.0 MB/s | 4% of 10.0 Gbps | gauge 4.000000", connections, latency}},
      {"without interface speed there is no share",
       [](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.NICSpeedMbps.reset(); },
       {"Inbound | 150.0 MB/s | Link speed unknown", "Outbound | 50.0 MB/s | Link speed unknown",
        connections, latency}},
      {"an interface speed of 0 counts as unknown",
       [](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.NICSpeedMbps = 0; },
       {"Inbound | 150.0 MB/s | Link speed unknown", "Outbound | 50.0 MB/s | Link speed unknown",
        connections, latency}},
      {"a rate above the interface speed passes 100%",
       [](app::Snapshot& s) {
         // On a 1 Gbps interface, 2.5e8 B/s is 2000 Mbps, so the share is 200% and the gauge is
         // not capped at 100; outbound 5e7 B/s becomes 40%.
         s.Summary.Edit().LoadBalancer.NICSpeedMbps = 1000;
         s.Summary.Edit().LoadBalancer.BytesInRate = 2.5e8;
       },
       {"Inbound | 250.0 MB/s | 200% of 1.0 Gbps | gauge 200.000000",
        "Outbound | 50.0 MB/s | 40% of 1.0 Gbps | gauge 40.000000", connections, latency}},
      {"missing figures read not available",
       [](app::Snapshot& s) {
         // Dropping the inbound rate also drops its share line, while the outbound tile keeps its
         // 4%, so each direction is judged on its own figure.
         model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
         lb.BytesInRate.reset();
         lb.CurrentConnections.reset();
         lb.SessionsRate.reset();
         lb.LatencyMs.reset();
       },
       {"Inbound | not available [na] | Link speed unknown",
        "Outbound | 50.0 MB/s | 4% of 10.0 Gbps | gauge 4.000000",
        "Connections | not available [na] | not available sessions/s",
        "Latency | not available [na] | Front-end probe"}},
      {"without a summary every tile is not available",
       [](app::Snapshot& s) { s.HasSummary = false; },
       {"Inbound | not available [na] | Link speed unknown",
        "Outbound | not available [na] | Link speed unknown",
        "Connections | not available [na] | not available sessions/s",
        "Latency | not available [na] | Front-end probe"}},
  };
  for (const Case& c : cases) {
    const TelemetryVM vm = BuildTelemetry(CtxOf(c.edit));
    std::vector<std::string> got;
    for (const Tile& t : vm.Tiles) got.push_back(TileLine(t));
    EXPECT_EQ(got, c.want) << c.name;
    std::vector<std::string> tilesOnly;
    // BuildTelemetryTiles must yield exactly the tiles BuildTelemetry yields, case by case.
    for (const Tile& t : BuildTelemetryTiles(CtxOf(c.edit)).Tiles) tilesOnly.push_back(TileLine(t));
    EXPECT_EQ(tilesOnly, c.want) << c.name;
  }
}

Error ClassifiedHistoryError() {
  return Error(ClassifiedError{.Kind = "unreachable",
                               .What = "traffic history",
                               .Target = "10.0.0.5:8443",
                               .Code = "",
                               .Cause = "connection refused",
                               .Status = 0});
}

TEST(TelemetryViewTest, ViewFieldsFollowTheSnapshot) {
  struct Want {
    live::Freshness fresh, histFresh;
    std::string err, herr;
    bool unavailable, hasHistory;
  };
  struct Case {
    std::string_view name;
    Edit edit;
    Want want;
  };
  const Case cases[] = {
      {"fresh summary and history", NoEdit, {"fresh", "fresh", "", "", false, true}},
      {"stale summary, unknown history",
       [](app::Snapshot& s) {
         s.SummaryFresh = live::kStale;
         s.HistoryFresh = live::kUnknown;
       },
       {"stale", "unknown", "", "", false, true}},
      {"errors read as operator text",
       [](app::Snapshot& s) {
         // A plain Error reads as its message, while the classified one reads as What, Target and
         // Cause combined.
         s.SummaryErr = Error("summary decode failed");
         s.SummaryFresh = live::kUnknown;
         s.HistoryErr = ClassifiedHistoryError();
         s.HistoryFresh = live::kUnknown;
       },
       {"unknown", "unknown", "summary decode failed",
        "traffic history failed on 10.0.0.5:8443: connection refused", false, true}},
      {"no summary is unknown whatever the observation says",
       [](app::Snapshot& s) {
         // With no summary the freshness reads unknown, even though the snapshot says stale.
         s.HasSummary = false;
         s.SummaryFresh = live::kStale;
       },
       {"unknown", "fresh", "", "", false, true}},
      {"no history yet",
       [](app::Snapshot& s) {
         s.HasHistory = false;
         s.HistoryFresh = live::kUnknown;
       },
       {"fresh", "unknown", "", "", false, false}},
      {"a cluster without the history feature",
       [](app::Snapshot& s) { s.Features.Edit().clear(); },
       {"fresh", "fresh", "", "", true, true}},
      {"before the identity is known every view is offered",
       [](app::Snapshot& s) {
         // Not connected and with no features, the view still counts as available, because the
         // cluster's features are not known yet.
         s.Connected = false;
         s.Features.Edit().clear();
       },
       {"fresh", "fresh", "", "", false, true}},
      {"without a session the freshness texts are empty",
       [](app::Snapshot& s) {
         // Starts from a default snapshot keeping only the clock, the settings and the lock, so
         // the range still reads 6h while both freshness values are unknown and there is no
         // history.
         app::Snapshot bare;
         bare.Now = s.Now;
         bare.Settings = s.Settings;
         bare.Locked = false;
         s = std::move(bare);
       },
       {"unknown", "unknown", "", "", false, false}},
  };
  for (const Case& c : cases) {
    const TelemetryVM vm = BuildTelemetry(CtxOf(c.edit));
    EXPECT_EQ(vm.Fresh, c.want.fresh) << c.name;
    EXPECT_EQ(vm.HistFresh, c.want.histFresh) << c.name;
    EXPECT_EQ(vm.Err, c.want.err) << c.name;
    EXPECT_EQ(vm.HErr, c.want.herr) << c.name;
    EXPECT_EQ(vm.Unavailable, c.want.unavailable) << c.name;
    EXPECT_EQ(vm.HasHistory, c.want.hasHistory) << c.name;
    // The range follows Settings.HistoryRange (6h) in every case, not the 1h of the fetched
    // history, and the three offered ranges stay fixed.
    EXPECT_EQ(vm.Range, "6h") << c.name;
    EXPECT_EQ(vm.Ranges, (std::vector<std::string>{"1h", "6h", "24h"})) << c.name;
    EXPECT_EQ(vm.Tiles.size(), 4u) << c.name;
    // A chart is drawn exactly when history exists.
    EXPECT_EQ(vm.Chart.empty(), !c.want.hasHistory) << c.name;
  }
}

TEST(TelemetryViewTest, ChartHasOneSeriesPerNodeInWireOrder) {
  // Pins UTC so the labels match the window's UTC hours.
  const testing::ScopedTimeZone utc("UTC0");
  const TelemetryVM vm = BuildTelemetry(CtxOf(NoEdit));
  // The legend follows the order of History.Nodes (7, then 3), not the order of the ids, and
  // colours are taken by position.
  ASSERT_EQ(vm.Legend.size(), 2u);
  EXPECT_EQ(vm.Legend[0].Key, "n7");
  EXPECT_EQ(vm.Legend[0].Name, "alpha");
  EXPECT_EQ(vm.Legend[0].Color.value(), "#1c84c6");
  EXPECT_EQ(vm.Legend[1].Key, "n3");
  EXPECT_EQ(vm.Legend[1].Name, "beta");
  EXPECT_EQ(vm.Legend[1].Color.value(), "#1ab394");

  const std::string& svg = vm.Chart.str();
  EXPECT_TRUE(svg.starts_with("<svg class=\"chart\" viewBox=\"0 0 1000 300\"")) << svg;
  // Axis and hover values read as rates; the window is the history's.
  EXPECT_NE(svg.find(">2.0 MB/s</text>"), std::string::npos) << svg;
  // Alpha's line spans the plot: x runs from 64 at kFromMs to 984 at kFromMs + kHour, and y is 16
  // for 2 MB/s and 143 for 1 MB/s; beta's only point has no value, so its path data is empty.
  EXPECT_EQ(Between(svg, " d=\"", "\""), (std::vector<std::string>{"M64.0 16.0 L984.0 143.0", ""}));
  const json tip = Tip(svg);
  EXPECT_EQ(tip["keys"], json::parse(R"(["n7", "n3"])"));
  EXPECT_EQ(tip["names"], json::parse(R"(["alpha", "beta"])"));
  // The tooltip columns are the union of all nodes' timestamps: 00:00, 00:30 from beta, and 01:00,
  // with 00:30 at (64 + 984) / 2 = 524.
  EXPECT_EQ(tip["x"], json::parse("[64.0, 524.0, 984.0]"));
  EXPECT_EQ(tip["labels"], json::parse(R"(["00:00", "00:30", "01:00"])"));
  // Each row holds one value per node in legend order, with a dash where a node has no point, or
  // no value, at that time.
  EXPECT_EQ(tip["values"], json::parse(R"([["2.0 MB/s", "—"], ["—", "—"], ["1.0 MB/s", "—"]])"));
}

TEST(TelemetryViewTest, ChartTimesReadInLocalTime) {
  // Central European time is UTC+1 in January, so the window's 00:00 UTC reads 01:00 and every
  // label moves by one hour.
  const testing::CentralEuropeanTime cet;
  const TelemetryVM vm = BuildTelemetry(CtxOf(NoEdit));
  const std::string& svg = vm.Chart.str();
  // The only start-anchored text in the chart is the first time label.
  EXPECT_EQ(Between(svg, "text-anchor=\"start\">", "</text>"), std::vector<std::string>{"01:00"});
  EXPECT_EQ(Tip(svg)["labels"], json::parse(R"(["01:00", "01:30", "02:00"])"));
}

TEST(TelemetryViewTest, AnEleventhNodeTakesTheFirstColourAgainInLegendAndChart) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.History.Edit().Nodes.clear();
    for (int64_t id = 1; id <= 11; ++id) {
      // Eleven nodes with one point each, so the palette has to be reused once.
      s.History.Edit().Nodes.push_back(NodeOf(id, "node", {{.TsMs = kFromMs, .BytesPerS = 1.0}}));
    }
  });
  const TelemetryVM vm = BuildTelemetry(ctx);
  ASSERT_EQ(vm.Legend.size(), 11u);
  // Each series path carries one stroke attribute, so the eleven strokes line up one-to-one with
  // the legend entries.
  const std::vector<std::string> strokes = Between(vm.Chart.str(), "stroke=\"", "\"");
  ASSERT_EQ(strokes.size(), 11u);
  for (size_t i = 0; i < vm.Legend.size(); ++i) {
    EXPECT_EQ(vm.Legend[i].Color.value(), svg::ColorAt(i).value()) << i;
    EXPECT_EQ(strokes[i], vm.Legend[i].Color.value()) << i;
  }
  // Index 10 wraps to the colour of index 0 (alpha's colour in the chart test), and index 9 is the
  // last distinct colour.
  EXPECT_EQ(vm.Legend[10].Color.value(), "#1c84c6");
  EXPECT_EQ(vm.Legend[9].Color.value(), "#c97b84");
}

TEST(TelemetryViewTest, TilesRegionShowsValuesGaugesAndTheSummaryFreshness) {
  // A stale summary gives every tile card the stale class; the latency tile without a figure gets
  // the na value class and no gauge.
  EXPECT_EQ(Str(RenderRTiles(BuildTelemetry(CtxOf([](app::Snapshot& s) {
              s.SummaryFresh = live::kStale;
              // 1.2e9 B/s is 9600 Mbps, 96% of the 10 Gbps interface.
              s.Summary.Edit().LoadBalancer.BytesOutRate = 1.2e9;  // 96%
              s.Summary.Edit().LoadBalancer.LatencyMs.reset();
            })))),
            "<div class=\"grid tiles\">"
            "<div class=\"card tile stale\"><div class=\"label\">Inbound</div>"
            "<div class=\"val\">150.0 MB/s</div>"
            "<div class=\"gauge\"><span style=\"width:12%\"></span></div>"
            "<div class=\"age\">12% of 10.0 Gbps</div></div>"
            "<div class=\"card tile stale\"><div class=\"label\">Outbound</div>"
            "<div class=\"val\">1.2 GB/s</div>"
            "<div class=\"gauge\"><span style=\"width:96%\"></span></div>"
            "<div class=\"age\">96% of 10.0 Gbps</div></div>"
            "<div class=\"card tile stale\"><div class=\"label\">Connections</div>"
            "<div class=\"val\">1,234</div><div class=\"age\">13 "
            "sessions/s</div></div>"
            "<div class=\"card tile stale\"><div class=\"label\">Latency</div>"
            "<div class=\"val na\">not available</div><div class=\"age\">Front-end "
            "probe</div></div>"
            "</div>");
}

TEST(TelemetryViewTest, ChartRegionHasALegendBoundToTheSeriesToggle) {
  const testing::ScopedTimeZone utc("UTC0");
  // A stale history gives the chart box the stale class and leaves the legend unchanged.
  const TelemetryVM vm =
      BuildTelemetry(CtxOf([](app::Snapshot& s) { s.HistoryFresh = live::kStale; }));
  const std::string html = Str(RenderRChart(vm));
  EXPECT_EQ(html,
            "<div class=\"legend\">"
            "<label><input type=\"checkbox\" checked "
            "data-act=\"hcToggleSeries\" data-key=\"n7\">"
            "<span class=\"swatch\" style=\"background:#1c84c6\" "
            "aria-hidden=\"true\"></span>"
            "<span>alpha</span></label>"
            "<label><input type=\"checkbox\" checked "
            "data-act=\"hcToggleSeries\" data-key=\"n3\">"
            "<span class=\"swatch\" style=\"background:#1ab394\" "
            "aria-hidden=\"true\"></span>"
            "<span>beta</span></label>"
            "</div><div class=\"chart-box stale\">" +
                vm.Chart.str() + "</div>");
  // What the page's toggle looks for: a series path per legend key.
  EXPECT_EQ(Between(html, "<path class=\"series\" data-key=\"", "\""),
            (std::vector<std::string>{"n7", "n3"}));
}

TEST(TelemetryViewTest, ChartRegionSaysLoadingBeforeTheFirstHistory) {
  // Before the first history the chart and the legend are empty, and the region shows a loading
  // line instead.
  const TelemetryVM vm = BuildTelemetry(CtxOf([](app::Snapshot& s) { s.HasHistory = false; }));
  EXPECT_TRUE(vm.Chart.empty());
  EXPECT_TRUE(vm.Legend.empty());
  EXPECT_EQ(Str(RenderRChart(vm)), "<div class=\"muted\">Loading history\u2026</div>");
}

TEST(TelemetryViewTest, PageHeadOffersTheRangesWithTheCurrentOneOn) {
  // The head lists the three ranges with their own labels (60 min, 6 h, 24 h); only the button for
  // the settings' 6h carries class on.
  const std::string html = Str(RenderTelemetryContent(CtxOf(NoEdit)));
  EXPECT_TRUE(
      html.starts_with("<div class=\"page-head\"><h1><i class=\"fa "
                       "fa-chart-line\" aria-hidden=\"true\"></i>"
                       "Telemetry</h1><div class=\"right\"><div class=\"seg\">"
                       "<button type=\"button\" data-act=\"hcSetRange\" "
                       "data-range=\"1h\">60 min</button>"
                       "<button type=\"button\" class=\"on\" "
                       "data-act=\"hcSetRange\" data-range=\"6h\">6 h</button>"
                       "<button type=\"button\" data-act=\"hcSetRange\" "
                       "data-range=\"24h\">24 h</button>"
                       "</div></div></div>"))
      << html;
}

TEST(TelemetryViewTest, ContentPlacesBannerTilesAndChartCardInOrder) {
  struct Case {
    std::string_view name;
    Edit edit;
    bool banner, errline, regions;
  };
  // banner means the summary error shows as a critical banner, errline means the history error
  // shows in the chart card's head, and regions means tiles and chart are drawn at all.
  const Case cases[] = {
      {"no errors", NoEdit, false, false, true},
      {"summary error", [](app::Snapshot& s) { s.SummaryErr = Error("summary decode failed"); },
       true, false, true},
      {"history error", [](app::Snapshot& s) { s.HistoryErr = ClassifiedHistoryError(); }, false,
       true, true},
      {"unavailable shows only the notice",
       [](app::Snapshot& s) {
         // A cluster without history makes the view unavailable, and then even a summary error
         // shows no banner.
         s.Features.Edit().clear();
         s.SummaryErr = Error("summary decode failed");
       },
       false, false, false},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf(c.edit);
    const TelemetryVM vm = BuildTelemetry(ctx);
    const std::string html = Str(RenderTelemetryContent(ctx));
    const size_t banner = html.find(
        "<div class=\"banner crit\" role=\"alert\">"
        "<i class=\"fa fa-exclamation-triangle\" aria-hidden=\"true\">"
        "</i><span>summary decode failed</span></div>");
    EXPECT_EQ(banner != std::string::npos, c.banner) << c.name;
    const size_t errline = html.find(
        "<div class=\"right\"><span class=\"errline\">traffic "
        "history failed on 10.0.0.5:8443: "
        "connection refused</span></div>");
    EXPECT_EQ(errline != std::string::npos, c.errline) << c.name;
    // The notice counts in either its untranslated key or its English text, so exactly one of them
    // must appear when the regions are absent.
    EXPECT_EQ(Count(html, "view.unavailable") + Count(html, "not available on this cluster"),
              c.regions ? 0u : 1u)
        << c.name;
    if (!c.regions) {
      EXPECT_EQ(Count(html, "id=\"r-"), 0u) << c.name;
      continue;
    }
    // Each region must wrap exactly its own render, so a patch of that region reproduces what the
    // page holds.
    const size_t tiles = html.find("<div id=\"r-tiles\">" + Str(RenderRTiles(vm)) + "</div>");
    const size_t head = html.find(
        "<div class=\"card\"><div class=\"page-head\"><h3>"
        "Throughput per node</h3>");
    const size_t chart = html.find("<div id=\"r-chart\">" + Str(RenderRChart(vm)) + "</div></div>");
    ASSERT_NE(tiles, std::string::npos) << c.name;
    ASSERT_NE(head, std::string::npos) << c.name;
    ASSERT_NE(chart, std::string::npos) << c.name;
    // The expected order is banner, tiles, chart card head, chart, with the history errline before
    // the chart.
    EXPECT_LT(tiles, head) << c.name;
    EXPECT_LT(head, chart) << c.name;
    if (c.banner) {
      EXPECT_LT(banner, tiles) << c.name;
    }
    if (c.errline) {
      EXPECT_LT(errline, chart) << c.name;
    }
    EXPECT_TRUE(html.ends_with("</div></div>")) << c.name;
  }
}

TEST(TelemetryViewTest, HistoryPatchesOnlyOnTheTelemetryViewOfAnUnlockedConsole) {
  struct Case {
    std::string_view name;
    std::string_view view;
    bool locked;
    bool want;
  };
  constexpr Case cases[] = {
      {"telemetry view", "telemetry", false, true},
      {"another view", "topology", false, false},
      {"no view", "", false, false},
      {"locked console", "telemetry", true, false},
  };
  for (const Case& c : cases) {
    // Only Locked varies; the view is passed to HistoryPatches separately, so the snapshot's own
    // View stays telemetry in every case.
    const Ctx ctx = CtxOf([&c](app::Snapshot& s) { s.Locked = c.locked; });
    const Result<std::vector<Patch>> got = HistoryPatches(c.view, ctx);
    ASSERT_TRUE(got.has_value()) << c.name;
    if (!c.want) {
      EXPECT_TRUE(got->empty()) << c.name;
      continue;
    }
    // A single patch replaces the chart region, leaves Mode empty, and holds the same markup
    // RenderRChart draws, tooltip included.
    ASSERT_EQ(got->size(), 1u) << c.name;
    const Patch& p = got->front();
    EXPECT_EQ(p.Selector, "#r-chart") << c.name;
    EXPECT_EQ(p.Mode, "") << c.name;
    EXPECT_EQ(p.HTML.str(), Str(RenderRChart(BuildTelemetry(ctx)))) << c.name;
    EXPECT_NE(p.HTML.str().find("data-tip="), std::string::npos) << c.name;
  }
}

TEST(TelemetryViewTest, HostileTextsComeOutInert) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    // The first node's name feeds both the legend and the tooltip, and both errors carry the same
    // markup.
    s.History.Edit().Nodes[0].Name = std::string(kHostile);
    s.SummaryErr = Error(std::string(kHostile));
    s.HistoryErr = Error(std::string(kHostile));
  });
  const std::string html = Str(RenderTelemetryContent(ctx));
  // No unescaped element may appear anywhere on the page.
  EXPECT_EQ(Count(html, "<img"), 0u) << html;
  EXPECT_EQ(Count(html, std::string("<span>") + std::string(kHostileEscaped) + "</span>"), 2u)
      << "legend name and summary banner";
  EXPECT_EQ(Count(html, std::string("<span class=\"errline\">") + std::string(kHostileEscaped)),
            1u);
  // The tooltip gets the name back as text.
  EXPECT_EQ(Tip(html)["names"][0], kHostile);
}

}  // namespace
}  // namespace tarvolin::pages
