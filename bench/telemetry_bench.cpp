// Drawing the telemetry chart for 24 hours of 20 nodes. The history poll
// brings one every minute while the view is shown, and every history is
// drawn whole: LineChart alone, then HistoryPatches on a built snapshot
// (view model, chart, legend and region markup). The argument is the step
// between two points in seconds: 60 (1440 points a node) and 900 (96, the
// simulated cluster's step for a day). Every tenth point is missing, as
// after an agent outage, so paths break and the hover record shows dashes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "model/history.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/formatter.h"
#include "pages/telemetry_view.h"
#include "svg/line_chart.h"
#include "view_inputs.h"

namespace tarvolin::pages {
namespace {

using bench::DayHistory;

std::vector<svg::Series> SeriesOf(const model::History& h) {
  std::vector<svg::Series> out;
  for (size_t i = 0; i < h.Nodes.size(); ++i) {
    svg::Series s{.Key = "n" + std::to_string(h.Nodes[i].ID),
                  .Name = h.Nodes[i].Name,
                  .Color = svg::ColorAt(i),
                  .Points = {}};
    for (const model::NodePoint& p : h.Nodes[i].Points) s.Points.push_back({p.TsMs, p.BytesPerS});
    out.push_back(std::move(s));
  }
  return out;
}

void Setup() { ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); }

void BM_LineChart(benchmark::State& state) {
  Setup();
  const model::History h = DayHistory(state.range(0));
  const std::vector<svg::Series> series = SeriesOf(h);
  const Formatter f{.Lang = "en"};
  size_t bytes = 0;
  for (auto _ : state) {
    pages::Trusted svg =
        svg::LineChart(series, h.FromMs, h.ToMs, [&f](double v) { return f.Rate(v); });
    bytes = svg.str().size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LineChart)->Arg(60)->Arg(900)->Unit(benchmark::kMillisecond);

void BM_HistoryPatches(benchmark::State& state) {
  Setup();
  app::Snapshot s;
  s.Settings.Language = "en";
  s.Settings.HistoryRange = "24h";
  s.View = "telemetry";
  s.Locked = false;
  s.Connected = true;
  s.Features.Edit() = {std::string(model::kFeatureHistory)};
  s.History.Edit() = DayHistory(state.range(0));
  s.HasHistory = true;
  s.HistoryFresh = live::kFresh;
  const Ctx ctx = NewCtx(std::move(s));
  size_t bytes = 0;
  for (auto _ : state) {
    Result<std::vector<Patch>> patches = HistoryPatches(kTelemetryView, ctx);
    if (!patches || patches->size() != 1) {
      state.SkipWithError("no chart patch");
      break;
    }
    bytes = patches->front().HTML.str().size();
    benchmark::DoNotOptimize(patches);
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HistoryPatches)->Arg(60)->Arg(900)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvolin::pages
