// Prints what the in-place refresh test applies in Chromium: the page of a
// made-up cluster in one view, then a run of random changes to that cluster,
// each as the patch list the controller pushes for it (through the page
// mirror, so mostly edits) and the whole regions that a full render of the
// changed cluster gives:
//   refresh_fixture VIEW SEED STEPS
//   {"document": "...", "steps": [{"list": [...], "regions": {"#r-nodes": "...", ...}}, ...]}
// The changes touch every figure of a node, its state, search marks,
// freshness, the load balancer, and now and then add, remove or swap nodes;
// names carry markup; in the node table also its order. Run with TZ=UTC
// for stable clock texts.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/snapshot.h"
#include "model/session.h"
#include "model/summary.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "app/node_sort.h"
#include "pages/render_view.h"
#include "pages/shell.h"
#include "pages/topology_view.h"
#include "ui/page_mirror.h"

namespace {

using namespace std::chrono_literals;
namespace app = tarvolin::app;
namespace live = tarvolin::live;
namespace model = tarvolin::model;
namespace pages = tarvolin::pages;

// 2024-03-07 14:03:09 UTC.
constexpr tarvolin::TimePoint kSync{std::chrono::seconds(1709820189)};

// All randomness comes from one mt19937 seeded from the command line, so on the same build the
// same VIEW, SEED and STEPS print the same output. Every draw shifts all later values, so adding,
// removing or reordering a draw changes the whole run.
class Changes {
 public:
  explicit Changes(uint32_t seed) : rng_(seed) {}

  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    // Int is inclusive at both ends, so this indexes within the vector. The vector must not be
    // empty.
    return from[static_cast<size_t>(Int(0, static_cast<int>(from.size()) - 1))];
  }
  // A figure, missing now and then.
  std::optional<double> Figure(double hi) {
    // One draw decides whether the figure is missing (10%); only a present figure takes a second
    // draw for its value.
    if (Chance(0.1)) return std::nullopt;
    return std::uniform_real_distribution<double>(0, hi)(rng_);
  }
  std::optional<int64_t> Count(int hi) {
    if (Chance(0.1)) return std::nullopt;
    return Int(0, hi);
  }

  // Sets the fixed identity fields, then runs every ChangeNode case from 0 to 8 once, so a new
  // node has each figure drawn before its first appearance. The address wraps the id, so id 251
  // gives 10.0.0.1.
  model::Node NewNode(int64_t id) {
    model::Node n;
    n.ID = id;
    n.Name = Chance(0.2) ? "proxy <b>" + std::to_string(id) + "</b> & 'q'"
                         : "proxy-" + std::to_string(id);
    n.Address = "10.0.0." + std::to_string(id % 250);
    n.Port = 3128;
    n.Site = Pick(std::vector<std::string>{"", "site-a", "site-b", "north \"2\""});
    n.ConfiguredEnabled = true;
    n.AdminState = "enabled";
    for (int i = 0; i < 9; ++i) ChangeNode(n, i);
    return n;
  }

  // Changes one thing of a node; `what` chooses which.
  void ChangeNode(model::Node& n, int what) {
    // `what` is expected in 0..8; 8 and anything above fall to the Kerberos case.
    switch (what) {
      case 0:
        // Up is listed twice, so it comes up in 2 of 8 picks; "strange" is a state outside the
        // known constants.
        n.State = std::string(Pick(std::vector<std::string_view>{
            model::kStateUp, model::kStateUp, model::kStatePartial, model::kStateDown,
            model::kStateDraining, model::kStateMaintenance, model::kStateOutOfService,
            "strange"}));
        // A reason carrying markup in 30% of changes; otherwise the reason is cleared.
        n.StateReason = Chance(0.3) ? std::optional<std::string>("check <failed>") : std::nullopt;
        break;
      case 1:
        n.SessionsCurrent = Count(5000);
        break;
      case 2:
        n.RequestsRate = Figure(900);
        n.RequestsTotal = Count(1 << 30);
        break;
      case 3:
        n.BytesInRate = Figure(5e7);
        break;
      case 4:
        n.LatencyMs = Figure(400);
        break;
      case 5:
        if (Chance(0.2)) {
          n.Agent.reset();
        } else {
          model::Agent a;
          a.LoadPct = Figure(100);
          a.Users = Count(900);
          n.Agent = a;
        }
        break;
      case 6:
        n.TotalBytes = Count(1 << 30);
        n.Weight = Chance(0.1) ? std::nullopt : std::optional<int>(Int(0, 256));
        break;
      case 7:
        n.ADEmergency = Chance(0.1);
        break;
      default:
        if (Chance(0.1)) {
          model::KerberosIssue k;
          k.State = "clock_skew";
          k.Principal = "HTTP/proxy <b>";
          n.Kerberos = k;
        } else {
          n.Kerberos.reset();
        }
        break;
    }
  }

  void Change(app::Snapshot& s) {
    model::Summary& sum = s.Summary.Edit();
    for (model::Node& n : sum.Nodes) {
      // Each node independently has a 60% chance of one change per step.
      if (Chance(0.6)) ChangeNode(n, Int(0, 8));
    }
    // nextID_ only grows, so a node added later never reuses the id of a removed one.
    if (Chance(0.1)) sum.Nodes.push_back(NewNode(nextID_++));
    // Removal and swap both require more than one node. Since First starts with at least two, the
    // summary never loses its last node.
    if (Chance(0.08) && sum.Nodes.size() > 1) {
      sum.Nodes.erase(sum.Nodes.begin() + Int(0, static_cast<int>(sum.Nodes.size()) - 1));
    }
    // Swapping the first and last nodes changes only their order, not the node set.
    if (Chance(0.05) && sum.Nodes.size() > 1) std::swap(sum.Nodes.front(), sum.Nodes.back());
    model::LoadBalancer& lb = sum.LoadBalancer;
    // The load balancer figures are redrawn at every step, so its region changes almost every
    // time.
    lb.CPUPct = Figure(100);
    lb.CurrentConnections = Count(90000);
    lb.BytesInRate = Figure(1e8);
    if (Chance(0.2)) lb.Health = Pick(std::vector<std::string>{"up", "partial", "down"});
    if (Chance(0.15)) s.Search = Pick(std::vector<std::string>{"", "proxy-1", "site-b", "<b>"});
    // Only there, so that the other views see the same run as before.
    if (s.View == "nodetable" && Chance(0.2)) {
      // -1 stands for the default NodeSort; any other value picks that column of kNodeColumns,
      // with a coin flip for its direction.
      const int column = Int(-1, static_cast<int>(app::kNodeColumns.size()) - 1);
      s.NodeSort = column < 0 ? app::NodeSort{}
                              : app::NodeSort{app::kNodeColumns[static_cast<size_t>(column)].Column,
                                              Chance(0.5)};
    }
    if (Chance(0.1)) {
      // Flips between fresh and stale, so freshness marks both appear and disappear over a run.
      s.SummaryFresh = s.SummaryFresh == live::kFresh ? live::kStale : live::kFresh;
    }
    s.Now += 5s;
    // Each step moves the clock 5s and records a sync at that moment, so clock texts change
    // between steps.
    s.LastSync = s.Now;
  }

  app::Snapshot First(std::string_view view) {
    app::Snapshot s;
    s.Now = kSync;
    s.Interval = 5s;
    s.Settings.RefreshSeconds = 5;
    s.Settings.Language = "en";
    s.Version = "9.9";
    s.View = std::string(view);
    s.Locked = false;
    s.Connected = true;
    s.Session.Edit().Cluster.Name = "Prod";
    s.Features.Edit() = {std::string(model::kFeatureActions)};
    model::Summary& sum = s.Summary.Edit();
    sum.LoadBalancer.Name = "lb-a";
    sum.LoadBalancer.VIP = "10.0.0.1";
    sum.LoadBalancer.Listen = "0.0.0.0:3128";
    sum.LoadBalancer.Algorithm = "source";
    sum.LoadBalancer.Health = "up";
    // Starts with 2 to 30 nodes whose ids count from 1. Actions is the only feature enabled.
    const int nodes = Int(2, 30);
    for (int i = 0; i < nodes; ++i) sum.Nodes.push_back(NewNode(nextID_++));
    s.HasSummary = true;
    s.SummaryFresh = live::kFresh;
    s.SummaryAge = 1s;
    s.LastSync = kSync;
    return s;
  }

 private:
  std::mt19937 rng_;
  int64_t nextID_ = 1;
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "refresh_fixture: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: refresh_fixture VIEW SEED STEPS");
  const std::string_view view = argv[1];
  // A SEED or STEPS that is not a number throws out of main. The seed is cut to 32 bits.
  Changes changes(static_cast<uint32_t>(std::stoul(argv[2])));
  const int steps = std::stoi(argv[3]);

  // `s` is mutated in place across all steps, so each step's changes build on the previous step's.
  app::Snapshot s = changes.First(view);
  const pages::Ctx first = pages::NewCtx(s);
  auto document =
      pages::RenderShell(pages::ChooseView(s.View, s.Locked), pages::ActionJournal{}, first);
  if (!document) return Fail(document.error().message());

  nlohmann::json out = {{"document", document->str()}, {"steps", nlohmann::json::array()}};
  // One mirror serves the whole run, so each step is encoded against what the earlier steps
  // already left on the page.
  tarvolin::ui::PageMirror mirror;
  for (int i = 0; i < steps; ++i) {
    changes.Change(s);
    const pages::Ctx ctx = pages::NewCtx(s);
    auto patches = pages::SummaryPatches(s.View, ctx);
    if (!patches) return Fail(patches.error().message());
    nlohmann::json regions = nlohmann::json::object();
    // Only in-place patches contribute a region, keyed by selector. A later patch with the same
    // selector overwrites the earlier one.
    for (const pages::Patch& p : *patches) {
      if (p.InPlace) regions[p.Selector] = p.HTML.str();
    }
    out["steps"].push_back({{"list", mirror.Encode(*patches)}, {"regions", std::move(regions)}});
  }
  // Compact output. The strict handler throws on invalid UTF-8 in any text rather than replacing
  // it.
  const std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
