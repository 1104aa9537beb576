// The requests view on a busy cluster: the patches of one "requests" event
// that brings 1000 new lines to a full table (5000 held), which is the
// streaming path the page sees every second, against the reset that re-sends
// all 5000 rows. Both include building the rows and encoding the patch list
// as the page's __patch argument.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/snapshot.h"
#include "model/requests.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/requests_view.h"
#include "view_inputs.h"

namespace tarvolin::pages {
namespace {

using bench::MakeLines;

// A connected console on the requests view holding `held` lines, then the
// `fresh` ones in front of them.
Ctx FullTable(int held, const std::vector<model::RequestLine>& fresh) {
  app::Snapshot s;
  s.Settings.Language = "en";
  s.View = "requests";
  s.Locked = false;
  s.Connected = true;
  s.Features.Edit() = {std::string(model::kFeatureRequests)};
  s.RequestsFresh = live::kFresh;
  s.Requests.Apply(model::RequestsPage{.Lines = MakeLines(held, 0)});
  s.Requests.Apply(model::RequestsPage{.Lines = fresh});
  return NewCtx(std::move(s));
}

void BM_PrependThousandNewLines(benchmark::State& state) {
  const std::vector<model::RequestLine> fresh = MakeLines(1000, 100000);
  const Ctx ctx = FullTable(5000, fresh);
  const std::optional<std::vector<model::RequestLine>> newLines = fresh;
  size_t bytes = 0;
  for (auto _ : state) {
    Result<std::vector<Patch>> patches = RequestPatches(kRequestsView, ctx, newLines);
    if (!patches) {
      state.SkipWithError(patches.error().message().c_str());
      return;
    }
    std::string json = EncodePatches(*patches);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["patch_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PrependThousandNewLines)->Unit(benchmark::kMicrosecond);

void BM_ResetFullTable(benchmark::State& state) {
  const Ctx ctx = FullTable(5000, {});
  size_t bytes = 0;
  for (auto _ : state) {
    Result<std::vector<Patch>> patches = RequestPatches(kRequestsView, ctx, std::nullopt);
    if (!patches) {
      state.SkipWithError(patches.error().message().c_str());
      return;
    }
    std::string json = EncodePatches(*patches);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["patch_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ResetFullTable)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvolin::pages
