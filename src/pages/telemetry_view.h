// The telemetry view: four live tiles of the load balancer (inbound and
// outbound bandwidth against the network interface's capacity, connections
// with the session rate, latency) over a line chart of every proxy node's
// throughput across the chosen history range. The controller renders it on
// navigation (RenderTelemetryContent), refreshes the chart with
// HistoryPatches when a history arrives, and the tiles through the summary
// patches (RenderRTiles of BuildTelemetryTiles).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"
#include "pages/val.h"
#include "svg/palette.h"

namespace tarvolin::pages {

inline constexpr std::string_view kTelemetryView = "telemetry";

// The history ranges of the segmented control, in order; labels are the
// translations of "range." + range.
inline constexpr std::array<std::string_view, 3> kHistoryRanges = {"1h", "6h", "24h"};

struct Tile {
  std::string Label{};
  Val Value{};
  std::string Sub{};    // the line under the value
  double Gauge = 0;     // percent; may pass 100 (the track clips it)
  bool HasGau = false;  // draw the gauge
};

// One legend entry per chart series; its check box hides the series.
struct LegendItem {
  std::string Key{};   // the series' data-key
  std::string Name{};  // the node's name
  ::tarvolin::pages::Color Color = svg::kPalette[0];
};

struct TelemetryVM {
  Ctx C{};
  live::Freshness Fresh = live::kUnknown;      // of the summary; unknown without one
  live::Freshness HistFresh = live::kUnknown;  // of the history
  std::string Err{};          // operator text of the summary error; empty when none
  std::string HErr{};         // operator text of the history error; empty when none
  std::vector<Tile> Tiles{};  // inbound, outbound, connections, latency
  std::string Range{};        // the console's history range
  std::vector<std::string> Ranges{};
  Trusted Chart{};  // the chart SVG; empty without history
  std::vector<LegendItem> Legend{};
  bool HasHistory = false;
  bool Unavailable = false;  // the cluster does not offer the "history" feature
};

TelemetryVM BuildTelemetry(const Ctx& ctx);
// BuildTelemetry without the chart and its legend: all that #r-tiles needs,
// for the summary refresh, which must not redraw a whole history each time.
TelemetryVM BuildTelemetryTiles(const Ctx& ctx);

// The whole view: page head with the range buttons (hcSetRange), then the
// "unavailable" notice, or the summary error, #r-tiles and the chart card
// holding #r-chart.
Result<Trusted> RenderViewTelemetry(const TelemetryVM& vm);
// Inner markup of #r-tiles: four tiles in the summary's freshness class.
Result<Trusted> RenderRTiles(const TelemetryVM& vm);
// Inner markup of #r-chart: the legend (check boxes calling hcToggleSeries)
// and the chart, or the "loading" note before the first history.
Result<Trusted> RenderRChart(const TelemetryVM& vm);

// The #r-chart patch on the telemetry view of an unlocked console;
// otherwise none.
Result<std::vector<Patch>> HistoryPatches(std::string_view view, const Ctx& ctx);

// BuildTelemetry and RenderViewTelemetry: the content area of the view.
Result<Trusted> RenderTelemetryContent(const Ctx& ctx);

}  // namespace tarvolin::pages
