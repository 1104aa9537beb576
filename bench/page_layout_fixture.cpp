// Writes the documents and patch lists that bench/page_layout.mjs lays out in
// Chromium, rendered by the console's own view code from a made-up summary of
// N nodes spread over eight sites (most up, a few partial, draining, down or
// in maintenance, one in nine with a load above the overload mark):
//   topology-N.html   the whole page on the topology view
//   topology-N.json   the patch list of the next summary on that view
//   nodes-N.html      the whole page on the nodes view
//   nodes-N.json      the patch list of the next summary on that view
// for N = 64, 1000 and 5000. The next summary moves every node's figures, as
// a busy cluster's does between two polls.
// Usage: page_layout_fixture FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot.h"
#include "model/session.h"
#include "model/summary.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "pages/shell.h"
#include "pages/topology_view.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

constexpr TimePoint kNow{std::chrono::seconds(1709820189)};
constexpr int kSites = 8;

std::string_view StateOf(int i) {
  switch (i % 29) {
    case 3:
      return model::kStatePartial;
    case 11:
      return model::kStateDraining;
    case 17:
      return model::kStateDown;
    case 23:
      return model::kStateMaintenance;
    default:
      return model::kStateUp;
  }
}

// Node `i` of the summary taken at poll `poll`: the figures move with the poll.
model::Node MakeNode(int i, int poll) {
  model::Node n;
  n.ID = i + 1;
  n.Name = "proxy-" + std::to_string(i + 1);
  n.Address = "10." + std::to_string(10 + i % kSites) + "." + std::to_string(i / 250) + "." +
              std::to_string(i % 250 + 1);
  n.Port = 3128;
  n.Site = "site-" + std::to_string(i % kSites + 1);
  n.State = std::string(StateOf(i));
  n.AdminState = "enabled";
  n.ConfiguredEnabled = true;
  n.Weight = 100;
  const int k = i * 37 + poll * 11;
  if (n.State != model::kStateDown) {
    n.Agent = model::Agent{.Reply = "ok",
                           .LoadPct = i % 9 == 4 ? 91.0 : 20.0 + k % 60,
                           .CPUPct = 10.0 + k % 70,
                           .Users = 40 + k % 300,
                           .ReportedAtMs = 1709820188000};
    n.SessionsCurrent = 100 + k % 900;
    n.RequestsRate = 12.5 + k % 400;
    n.RequestsTotal = 1000000 + int64_t{k} * 97;
    n.BytesInRate = 2.0e5 + (k % 1000) * 1.0e4;
    n.BytesOutRate = 4.0e5 + (k % 1000) * 2.0e4;
    n.LatencyMs = 2.0 + k % 40;
    n.TotalBytes = int64_t{1} << 32;
  } else {
    n.StateReason = "health check failed: connection refused";
  }
  n.RateWindowMs = 5000;
  return n;
}

app::Snapshot Connected(std::string_view view, int nodes, int poll) {
  app::Snapshot s;
  s.Now = kNow + std::chrono::seconds(5 * poll);
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.View = std::string(view);
  s.Locked = false;
  s.Connected = true;
  s.Features.Edit() = {std::string(model::kFeatureActions)};
  model::Summary& sum = s.Summary.Edit();
  sum.LoadBalancer.Name = "lb-main";
  sum.LoadBalancer.VIP = "10.0.0.100";
  sum.LoadBalancer.Listen = "0.0.0.0:8080";
  sum.LoadBalancer.Health = "up";
  sum.LoadBalancer.Algorithm = "leastconn";
  sum.LoadBalancer.UptimeS = 93784 + 5 * poll;
  sum.LoadBalancer.CPUPct = 42;
  for (int i = 0; i < nodes; ++i) {
    sum.Nodes.push_back(MakeNode(i, poll));
    std::vector<double>& trend = s.Trends.Edit()[i + 1];
    for (int t = 0; t < 20; ++t) trend.push_back(20.0 + (i * 7 + t * 13 + poll) % 60);
  }
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.SummaryAge = 1s;
  return s;
}

bool Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "page_layout_fixture: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

bool WriteView(const std::filesystem::path& dir, std::string_view name, View view, int nodes) {
  const std::string base = std::string(name) + "-" + std::to_string(nodes);
  Result<Trusted> doc = RenderShell(view, ActionJournal{}, NewCtx(Connected(name, nodes, 0)));
  if (!doc) {
    std::fprintf(stderr, "page_layout_fixture: %s\n", doc.error().message().c_str());
    return false;
  }
  Result<std::vector<Patch>> next = SummaryPatches(name, NewCtx(Connected(name, nodes, 1)));
  if (!next || next->empty()) {
    std::fprintf(stderr, "page_layout_fixture: no patch for %s\n", base.c_str());
    return false;
  }
  return Write(dir / (base + ".html"), doc->str()) &&
         Write(dir / (base + ".json"), EncodePatches(*next));
}

int Run(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const int nodes : {64, 1000, 5000}) {
    if (!WriteView(dir, "topology", View::kTopology, nodes) ||
        !WriteView(dir, "nodes", View::kNodes, nodes)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace tarvolin::pages

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_layout_fixture FOLDER\n");
    return 2;
  }
  return tarvolin::pages::Run(argv[1]);
}
