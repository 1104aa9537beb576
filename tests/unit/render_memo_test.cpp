// The render memo: views drawn with it, kept from one refresh to the next,
// are the views drawn without it, whatever changed in between.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/types.h"
#include "app/node_sort.h"
#include "app/snapshot.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/render_memo.h"
#include "pages/topology_view.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// Node states that case 12 of Change picks from at random, so any of them can reach a card between
// two renders.
constexpr std::string_view kStates[] = {"up",          "partial",        "down",   "draining",
                                        "maintenance", "out_of_service", "unknown", "rebooting"};

// Builds a node whose name, address and site follow its id (site cycles over three values: id 1
// gives site-1, id 3 gives site-0). Only Users draws from rng; every other figure is fixed until
// Change overwrites it.
model::Node RandomNode(int64_t id, std::mt19937& rng) {
  model::Node n;
  n.ID = id;
  n.Name = "proxy-" + std::to_string(id);
  n.Address = "10.0.1." + std::to_string(id);
  n.Port = 3128;
  n.State = "up";
  n.Site = "site-" + std::to_string(id % 3);
  // Agent is always set here, and Change relies on that when it writes through n.Agent-> without a
  // check.
  n.Agent = model::Agent{.LoadPct = 40, .Users = static_cast<int64_t>(rng() % 100)};
  n.RequestsRate = 2.5;
  n.RequestsTotal = 1000;
  n.BytesInRate = 1e5;
  n.LatencyMs = 3;
  n.TotalBytes = 4096;
  n.Weight = 100;
  return n;
}

// Builds a connected, unlocked snapshot with the actions feature and a fresh summary of nodes with
// ids 1..nodes. The rng is consumed once per node, so the same seed yields the same cluster.
app::Snapshot Cluster(size_t nodes, std::mt19937& rng) {
  app::Snapshot s;
  // A fixed Now keeps any time-derived text the same for the plain and the memo render of one
  // round.
  s.Now = TimePoint{std::chrono::seconds(1709820189)};
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.Locked = false;
  s.Connected = true;
  s.Features.Edit().insert(std::string(model::kFeatureActions));
  model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
  lb.Name = "lb-a";
  lb.VIP = "10.0.0.100";
  lb.Health = "up";
  for (size_t i = 1; i <= nodes; ++i) {
    s.Summary.Edit().Nodes.push_back(RandomNode(static_cast<int64_t>(i), rng));
  }
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.SummaryAge = 2s;
  return s;
}

// One random change of the cluster or of the console's state: figures most
// often (what the memo writes again), and everything a card shows outside
// its figures.
void Change(app::Snapshot& s, std::mt19937& rng) {
  // Each change targets one node picked at random. Case 23 erases only while more than two nodes
  // remain, so the list is never empty and the modulo by size stays defined.
  std::vector<model::Node>& nodes = s.Summary.Edit().Nodes;
  model::Node& n = nodes[rng() % nodes.size()];
  // pick(n) yields a value in 0..n-1.
  const auto pick = [&rng](uint32_t n) { return rng() % n; };
  // Empty about one time in six; otherwise a non-integer value such as 700/7.0 = 100 or 12345/7.0
  // ≈ 1763.57. This covers both a missing figure and fractional figures.
  const auto figure = [&pick]() -> std::optional<double> {
    if (pick(6) == 0) return std::nullopt;
    return pick(100000) / 7.0;
  };
  // Cases 0 to 11 change figures and fill 12 of the 26 slots, so figures change most often.
  switch (pick(26)) {
    case 0: case 1: case 2: n.Agent->Users = pick(500); break;
    // Sets a session count and, one time in three, clears Users, so a node can carry sessions
    // without a user figure.
    case 3: n.SessionsCurrent = pick(50); if (pick(3) == 0) n.Agent->Users.reset(); break;
    case 4: case 5: n.Agent->LoadPct = figure(); break;
    case 6: n.RequestsRate = figure(); break;
    case 7: case 8: n.RequestsTotal = pick(1 << 30); break;
    case 9: n.BytesInRate = figure(); break;
    case 10: n.LatencyMs = figure(); break;
    case 11: n.TotalBytes = pick(6) == 0 ? std::nullopt : std::optional<int64_t>(pick(1 << 30)); break;
    case 12: n.State = std::string(kStates[pick(std::size(kStates))]); break;
    case 13: n.StateReason = pick(2) ? std::optional<std::string>("<b>check</b>") : std::nullopt; break;
    case 14: n.Weight = pick(3) ? std::optional<int64_t>(pick(256)) : std::nullopt; break;
    case 15: n.ADEmergency = !n.ADEmergency; break;
    case 16: n.Kerberos = n.Kerberos ? std::nullopt : std::optional<model::KerberosIssue>(model::KerberosIssue{}); break;
    // Changes identity text outside the figures; an empty Site is among the outcomes.
    case 17: n.Name = "proxy-" + std::to_string(pick(1000)); n.Site = pick(2) ? "site-9" : ""; break;
    // Appends a point to this node's trend series, keyed by node ID.
    case 18: s.Trends.Edit()[n.ID].push_back(pick(100)); break;
    case 19: {
      const std::string_view searches[] = {"", "proxy-1", "10.0.0.100", "site-2"};
      s.Search = std::string(searches[pick(std::size(searches))]);
      break;
    }
    case 20:
      // Toggles a busy phase: it removes the phase if present, otherwise it sets Sending or
      // Verifying at even odds.
      if (s.Busy.contains(n.ID)) {
        s.Busy.erase(n.ID);
      } else {
        s.Busy[n.ID] = pick(2) ? actions::Phase::Sending : actions::Phase::Verifying;
      }
      break;
    case 21: {
      const std::string_view langs[] = {"en", "de", "fr"};
      s.Settings.Language = std::string(langs[pick(std::size(langs))]);
      break;
    }
    case 22: {
      const live::Freshness f[] = {live::kFresh, live::kStale, live::kUnknown};
      s.SummaryFresh = f[pick(std::size(f))];
      break;
    }
    // Swaps the ends half the time, erases a random node a quarter of the time when more than two
    // remain, and otherwise appends a node with ID 1000..1999. Appended IDs can repeat, so
    // duplicate IDs are reachable.
    case 23:
      if (pick(2) == 0) {
        std::swap(nodes.front(), nodes.back());
      } else if (pick(2) == 0 && nodes.size() > 2) {
        nodes.erase(nodes.begin() + pick(nodes.size()));
      } else {
        nodes.push_back(RandomNode(1000 + pick(1000), rng));
      }
      break;
    case 24: {
      auto& features = s.Features.Edit();
      const std::string actions(model::kFeatureActions);
      // erase returns 0 when the feature is absent, and only then is it inserted, so this toggles
      // the feature.
      if (!features.erase(actions)) features.insert(actions);
      break;
    }
    case 25:
      // A random column from kNodeColumns, with the second field true half the time.
      s.NodeSort = app::NodeSort{app::kNodeColumns[pick(app::kNodeColumns.size())].Column,
                                 pick(2) == 0};
      break;
  }
}

// For each size, runs 300 rounds of zero to three random changes. Each round renders three views
// twice: once with a memo-free context, once through one memo shared across all rounds and views.
// The patches must match every time.
TEST(RenderMemoTest, ViewsDrawnWithTheMemoAreTheViewsDrawnWithoutIt) {
  for (const size_t size : {12u, 80u}) {  // a map of every node, and one of sites
    // Seeding with the size makes each run deterministic, so the size, round and view reported on
    // failure reproduce it.
    std::mt19937 rng(static_cast<uint32_t>(size));
    app::Snapshot s = Cluster(size, rng);
    RenderMemo memo;
    for (int round = 0; round < 300; ++round) {
      // Zero changes is possible, giving rounds where nothing changed since the previous render.
      const int changes = static_cast<int>(rng() % 4);
      for (int i = 0; i < changes; ++i) Change(s, rng);
      for (const std::string_view view : {"topology", "nodes", "nodetable"}) {
        s.View = std::string(view);
        // plain has no Memo and renders from scratch; kept reuses whatever earlier rounds stored.
        const Ctx plain = NewCtx(s);
        Ctx kept = NewCtx(s);
        kept.Memo = &memo;
        const auto want = SummaryPatches(view, plain);
        const auto got = SummaryPatches(view, kept);
        ASSERT_TRUE(want && got);
        ASSERT_EQ(*got, *want) << "size " << size << ", round " << round << ", view " << view;
      }
    }
    // Most cards, tiles and rows of each round came from the memo.
    EXPECT_GT(memo.Cards.hits(), 300 * size / 2);
    EXPECT_GT(memo.Tiles.hits(), 300 * size / 2);
    EXPECT_GT(memo.Rows.hits(), 300 * size / 4);
    // Bounds the memo's card entries by twice the final node count, so entries do not accumulate
    // with the rounds.
    EXPECT_LE(memo.Cards.size(), s.Summary->Nodes.size() * 2);
  }
}

}  // namespace
}  // namespace tarvolin::pages
