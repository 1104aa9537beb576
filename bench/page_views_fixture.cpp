// Writes the documents and patch lists that bench/page_views.mjs applies in
// Chromium, rendered by the console's own view code:
//   requests.html            the whole page on the requests view, 5000 rows held
//   requests-prepend.json    the patch list of a "requests" event with 1000 new
//                            lines (the lines of bench_requests)
//   requests-reset.json      the patch list of a "requests" event without new
//                            lines, which re-sends the whole table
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

namespace tarvolin::pages {
namespace {

constexpr int64_t kStartMs = 1709820189123;
constexpr int kNodes = 20;
constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kToMs = 1'705'276'800'000;  // 2024-01-15 00:00 UTC

std::vector<model::RequestLine> MakeLines(int n, int64_t offset) {
  std::vector<model::RequestLine> lines;
  lines.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int64_t k = offset + i;
    lines.push_back(model::RequestLine{
        .TsMs = kStartMs + k * 7,
        .Node = "proxy-" + std::to_string(k % 6),
        .Client = "10.20." + std::to_string(k % 250) + "." + std::to_string(k % 199 + 1),
        .User = k % 4 == 0 ? "" : "user" + std::to_string(k % 900) + "@corp.example",
        .Method = k % 9 == 0 ? "CONNECT" : "GET",
        .Site = "www.site-" + std::to_string(k % 1300) + ".example.org",
        .Status = k % 23 == 0 ? 503 : (k % 11 == 0 ? 404 : 200),
        .Bytes = 512 + k * 131 % 4000000,
        .DurationMs = k * 17 % 9000});
  }
  return lines;
}

model::History DayHistory(int64_t stepS) {
  model::History h{.Range = "24h", .StepS = stepS, .FromMs = kToMs - kDayMs, .ToMs = kToMs};
  for (int n = 0; n < kNodes; ++n) {
    model::NodeHistory node{.ID = n + 1, .Name = "proxy-" + std::to_string(n + 1), .Points = {}};
    int i = 0;
    for (int64_t t = h.FromMs; t <= h.ToMs; t += stepS * 1000, ++i) {
      model::NodePoint p{.TsMs = t};
      if ((i + n) % 10 != 0) p.BytesPerS = 1.5e6 + 4e4 * ((i * 7 + n * 13) % 97);
      node.Points.push_back(p);
    }
    h.Nodes.push_back(std::move(node));
  }
  return h;
}

app::Snapshot Connected(std::string view, std::string_view feature) {
  app::Snapshot s;
  s.Settings.Language = "en";
  s.View = std::move(view);
  s.Locked = false;
  s.Connected = true;
  s.Features = {std::string(feature)};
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
  full.RequestsFresh = model::kFresh;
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
    s.History = DayHistory(step);
    s.HasHistory = true;
    s.HistoryFresh = model::kFresh;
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
