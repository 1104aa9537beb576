/*
 * Builds and renders the telemetry view: four tiles from the summary's load balancer figures and a
 * line chart of per-node throughput from the history. BuildBase fills everything but the chart
 * from the snapshot. BuildTelemetry adds the chart only when history exists, and
 * BuildTelemetryTiles leaves it out. RenderViewTelemetry draws the head with range buttons, then
 * the alert, #r-tiles and #r-chart regions. HistoryPatches re-renders #r-chart alone.
 */
#include "pages/telemetry_view.h"

#include <optional>
#include <utility>

#include "app/snapshot.h"
#include "model/history.h"
#include "model/summary.h"
#include "pages/chrome.h"
#include "pages/unavailable.h"
#include "pages/widgets.h"
#include "svg/line_chart.h"

namespace tarvolin::pages {
namespace {

// A snapshot without a session leaves its freshness texts empty.
live::Freshness OrUnknown(live::Freshness fresh) {
  return fresh.empty() ? live::kUnknown : fresh;
}

// A bandwidth tile: the share of the interface's capacity that the byte rate
// takes, when both are known.
Tile BandwidthTile(const Ctx& ctx, std::string_view labelKey, std::optional<double> rate,
                   std::optional<double> nicMbps) {
  Tile t{.Label = ctx.T.T(labelKey), .Value = ctx.rate(rate)};
  // A missing figure, or an interface speed of zero or less, gives the not-available text instead,
  // which also avoids a division by zero.
  if (rate && nicMbps && *nicMbps > 0) {
    // Converts bytes per second to bits and Mbps to bits per second, then takes a percentage.
    // Example: 12,500,000 B/s on 1000 Mbps gives 8×12.5e6 / 1e9 × 100 = 10%.
    const double share = 8 * *rate / (1'000'000 * *nicMbps) * 100;
    t.Sub = ctx.T.Tf("tele.capacity", "pct", ctx.F.Pct(share), "nic",
                     ctx.F.Float(*nicMbps / 1000) + " Gbps");
    t.Gauge = share;
    t.HasGau = true;
  } else {
    t.Sub = ctx.T.T("tele.capacity_na");
  }
  return t;
}

std::vector<Tile> BuildTiles(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  // Without a summary every figure is absent.
  const model::LoadBalancer lb = s.HasSummary ? s.Summary->LoadBalancer : model::LoadBalancer{};
  std::vector<Tile> tiles;
  tiles.reserve(4);
  tiles.push_back(BandwidthTile(ctx, "tele.inbound", lb.BytesInRate, lb.NICSpeedMbps));
  tiles.push_back(BandwidthTile(ctx, "tele.outbound", lb.BytesOutRate, lb.NICSpeedMbps));
  tiles.push_back(
      Tile{.Label = ctx.T.T("tele.connections"),
           .Value = ctx.int64v(lb.CurrentConnections),
           .Sub = ctx.T.Tf("tele.sessions_rate", "rate", ctx.floatInt(lb.SessionsRate).Text)});
  tiles.push_back(Tile{.Label = ctx.T.T("tele.latency"),
                       .Value = ctx.ms(lb.LatencyMs),
                       .Sub = ctx.T.T("tele.latency_sub")});
  return tiles;
}

// The throughput series of every node of the history, in wire order, with
// their legend entries.
void BuildChart(const Ctx& ctx, const model::History& history, TelemetryVM& vm) {
  std::vector<svg::Series> series;
  series.reserve(history.Nodes.size());
  vm.Legend.reserve(history.Nodes.size());
  // Colours come from the node's position in the history, not its ID. The key "n" plus the ID is
  // what the legend checkbox sends to hcToggleSeries.
  for (size_t i = 0; i < history.Nodes.size(); ++i) {
    const model::NodeHistory& node = history.Nodes[i];
    svg::Series& line = series.emplace_back(svg::Series{
        .Key = "n" + std::to_string(node.ID), .Name = node.Name, .Color = svg::ColorAt(i)});
    line.Points.reserve(node.Points.size());
    for (const model::NodePoint& p : node.Points) {
      line.Points.push_back(svg::Point{.TsMs = p.TsMs, .Value = p.BytesPerS});
    }
    // Reuses the colour assigned above, so each legend swatch matches its line.
    vm.Legend.push_back(LegendItem{.Key = line.Key, .Name = line.Name, .Color = *line.Color});
  }
  const Formatter& f = ctx.F;
  // The chart's value labels use the same rate formatter as the tiles.
  vm.Chart =
      svg::LineChart(series, history.FromMs, history.ToMs, [&f](double v) { return f.Rate(v); });
}

// Everything but the chart.
TelemetryVM BuildBase(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  TelemetryVM vm{.C = ctx};
  vm.Err = ctx.ErrText(s.SummaryErr);
  vm.HErr = ctx.ErrText(s.HistoryErr);
  vm.Unavailable = !s.Available(kTelemetryView);
  // Tile freshness is unknown without a summary, even if the session reported a freshness.
  vm.Fresh = s.HasSummary ? OrUnknown(s.SummaryFresh) : live::kUnknown;
  vm.HistFresh = OrUnknown(s.HistoryFresh);
  vm.Range = s.Settings.HistoryRange;
  vm.Ranges.assign(kHistoryRanges.begin(), kHistoryRanges.end());
  vm.HasHistory = s.HasHistory;
  vm.Tiles = BuildTiles(ctx);
  return vm;
}

void WriteTile(Html& h, const Tile& tile, live::Freshness fresh) {
  // Each tile carries the summary freshness as a class.
  h.Open("div").Class(Classes("card tile", fresh));
  h.Open("div").Class("label").Text(tile.Label).Close();
  h.Open("div").Class(tile.Value.NA ? "val na" : "val").Text(tile.Value.Text).Close();
  // The gauge appears only when BandwidthTile could compute a share.
  if (tile.HasGau) {
    h.Open("div").Class("gauge").Open("span").StyleWidthPct(tile.Gauge).Close().Close();
  }
  h.Open("div").Class("age").Text(tile.Sub).Close();
  h.Close();  // tile
}

void WriteLegend(Html& h, const std::vector<LegendItem>& legend) {
  h.Open("div").Class("legend");
  for (const LegendItem& item : legend) {
    h.Open("label");
    // Every series starts checked. Re-rendering #r-chart therefore shows all series again.
    h.Open("input")
        .Attr("type", "checkbox")
        .Flag("checked")
        .Act("hcToggleSeries")
        .Data("key", item.Key);
    h.Open("span").Class("swatch").StyleBackground(item.Color).Attr("aria-hidden", "true").Close();
    h.Open("span").Text(item.Name).Close();
    h.Close();  // label
  }
  h.Close();  // legend
}

}  // namespace

TelemetryVM BuildTelemetryTiles(const Ctx& ctx) { return BuildBase(ctx); }

TelemetryVM BuildTelemetry(const Ctx& ctx) {
  TelemetryVM vm = BuildBase(ctx);
  // The chart is built only when history exists; otherwise RenderRChart shows the no-history note.
  if (vm.HasHistory) BuildChart(ctx, *ctx.S->History, vm);
  return vm;
}

Result<Trusted> RenderRTiles(const TelemetryVM& vm) {
  Html h;
  h.Open("div").Class("grid tiles");
  for (const Tile& tile : vm.Tiles) WriteTile(h, tile, vm.Fresh);
  h.Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderRChart(const TelemetryVM& vm) {
  Html h;
  if (!vm.HasHistory) {
    h.Open("div").Class("muted").Text(vm.C.T.T("tele.no_history")).Close();
    return std::move(h).Finish();
  }
  WriteLegend(h, vm.Legend);
  h.Open("div").Class(Classes("chart-box", vm.HistFresh)).Raw(vm.Chart).Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderViewTelemetry(const TelemetryVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-chart-line");
  h.Text(ctx.T.T("nav.telemetry")).Close();
  h.Open("div").Class("right").Open("div").Class("seg");
  for (const std::string& range : vm.Ranges) {
    h.Open("button").Attr("type", "button");
    // The current range gets the "on" class, and each button sends its range through hcSetRange.
    if (range == vm.Range) h.Class("on");
    h.Act("hcSetRange").Data("range", range).Text(ctx.T.T("range." + range)).Close();
  }
  h.Close().Close().Close();  // seg, right, page-head
  if (vm.Unavailable) {
    WriteUnavailable(h, ctx);
    return std::move(h).Finish();
  }
  // The summary alert gets its own region, kRegionAlert, apart from the tiles.
  Result<Trusted> alert = RenderSummaryAlert(vm.Err);
  if (!alert) return std::unexpected(std::move(alert.error()));
  h.Open("div").Attr("id", kRegionAlert).Raw(*alert).Close();
  Result<Trusted> tiles = RenderRTiles(vm);
  if (!tiles) return std::unexpected(std::move(tiles.error()));
  h.Open("div").Attr("id", "r-tiles").Raw(*tiles).Close();
  Result<Trusted> chart = RenderRChart(vm);
  if (!chart) return std::unexpected(std::move(chart.error()));
  h.Open("div").Class("card");
  h.Open("div").Class("page-head");
  h.Open("h3").Text(ctx.T.T("tele.chart")).Close();
  // The history error is shown in the chart card's head, apart from the summary alert.
  if (!vm.HErr.empty()) {
    h.Open("div").Class("right").Open("span").Class("errline").Text(vm.HErr).Close().Close();
  }
  h.Close();  // page-head
  h.Open("div").Attr("id", "r-chart").Raw(*chart).Close();
  h.Close();  // card
  return std::move(h).Finish();
}

Result<std::vector<Patch>> HistoryPatches(std::string_view view, const Ctx& ctx) {
  // Another view or a locked console gives no patches. Otherwise the whole view model, chart
  // included, is rebuilt, and only #r-chart is replaced.
  if (view != kTelemetryView || ctx.S->Locked) return std::vector<Patch>{};
  PatchList list;
  list.Replace("r-chart", RenderRChart(BuildTelemetry(ctx)));
  return std::move(list).Finish();
}

Result<Trusted> RenderTelemetryContent(const Ctx& ctx) {
  return RenderViewTelemetry(BuildTelemetry(ctx));
}

}  // namespace tarvolin::pages
