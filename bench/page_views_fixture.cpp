// Writes the documents and patch lists that bench/page_views.mjs applies in
// Chromium, rendered by the console's own view code:
//   requests.html            the whole page on the requests view, 5000 rows held
//   requests-prepend.json    the patch list of a "requests" event with 1000 new
//                            lines (the lines of bench_requests)
//   requests-reset.json      the patch list of a "requests" event without a
//                            list (a failed poll, new filters, the pause
//                            switched), which re-sends the whole table
//   telemetry.html           the whole page on the telemetry view
//   telemetry-900.json       the chart patch of 24 hours of 20 nodes at the
//   telemetry-60.json        simulated cluster's step (900 s) and at 60 s (the
//                            histories of bench_telemetry)
// Usage: page_views_fixture FOLDER
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "model/history.h"
#include "model/requests.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "pages/requests_view.h"
#include "pages/shell.h"
#include "pages/telemetry_view.h"
#include "view_inputs.h"

namespace tarvolin::pages {
namespace {

using bench::DayHistory;
using bench::MakeLines;

app::Snapshot Connected(std::string view, std::string_view feature) {
  app::Snapshot s;
  s.Settings.Language = "en";
  s.View = std::move(view);
  s.Locked = false;
  s.Connected = true;
  s.Features.Edit() = {std::string(feature)};
  return s;
}

bool Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "page_views_fixture: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

bool Document(const std::filesystem::path& file, View view, const Ctx& ctx) {
  Result<Trusted> doc = RenderShell(view, ActionJournal{}, ctx);
  if (!doc) {
    std::fprintf(stderr, "page_views_fixture: %s\n", doc.error().message().c_str());
    return false;
  }
  return Write(file, doc->str());
}

bool Patches(const std::filesystem::path& file, const Result<std::vector<Patch>>& patches) {
  if (!patches || patches->empty()) {
    std::fprintf(stderr, "page_views_fixture: no patch for %s\n", file.c_str());
    return false;
  }
  return Write(file, EncodePatches(*patches));
}

int Run(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  // The table full, then 1000 newer lines in front: the event of one poll.
  const std::vector<model::RequestLine> fresh = MakeLines(1000, 100000);
  app::Snapshot full = Connected("requests", model::kFeatureRequests);
  full.RequestsFresh = live::kFresh;
  full.Requests.Apply(model::RequestsPage{.Lines = MakeLines(5000, 0)});
  const Ctx before = NewCtx(full);
  full.Requests.Apply(model::RequestsPage{.Lines = fresh});
  const Ctx after = NewCtx(std::move(full));
  if (!Document(dir / "requests.html", View::kRequests, before) ||
      !Patches(dir / "requests-prepend.json",
               RequestPatches(kRequestsView, after,
                              std::optional<std::vector<model::RequestLine>>(fresh))) ||
      !Patches(dir / "requests-reset.json", RequestPatches(kRequestsView, after, std::nullopt))) {
    return 1;
  }

  for (const int64_t step : {900, 60}) {
    app::Snapshot s = Connected("telemetry", model::kFeatureHistory);
    s.Settings.HistoryRange = "24h";
    s.History.Edit() = DayHistory(step);
    s.HasHistory = true;
    s.HistoryFresh = live::kFresh;
    const Ctx ctx = NewCtx(std::move(s));
    if (step == 900 && !Document(dir / "telemetry.html", View::kTelemetry, ctx)) return 1;
    if (!Patches(dir / ("telemetry-" + std::to_string(step) + ".json"),
                 HistoryPatches(kTelemetryView, ctx))) {
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace tarvolin::pages

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_views_fixture FOLDER\n");
    return 2;
  }
  return tarvolin::pages::Run(argv[1]);
}
