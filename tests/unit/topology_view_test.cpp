/*
 * Checks the topology, node grid and node card pages. The rule helpers stateLabel, actionsFor and
 * ActionButton decide a node's class, label and buttons. BuildNode and BuildTopology turn the
 * snapshot into NodeVM and TopologyVM, and the Render functions draw those as HTML. SummaryPatches
 * comes last: it sends the chrome patches and then the regions of the shown view, and each region
 * refreshed in place must match the full page exactly. Each test builds its context from
 * Connected() plus at most one edit, so no case sees another's changes.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "actions/types.h"
#include "app/snapshot.h"
#include "base/error.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/node_table_view.h"
#include "pages/node_vm.h"
#include "pages/patch.h"
#include "pages/telemetry_view.h"
#include "pages/topology_view.h"
#include "support/scoped_time_zone.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// The clock; with SummaryAge at 2 s the data dates from 1709820187 s, which the age note shows as
// data-since 1709820187000 in milliseconds.
constexpr TimePoint kNow{std::chrono::seconds(1709820189)};
// Markup that must appear only in escaped form on every rendered page.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
constexpr std::string_view kHostileEscaped = "&lt;img src=x onerror=alert(1)&gt;";

model::Node MakeNode(int64_t id, std::string_view name, std::string_view state) {
  model::Node n;
  n.ID = id;
  n.Name = std::string(name);
  n.Address = "10.0.1." + std::to_string(id);
  n.Port = 3128;
  n.State = std::string(state);
  return n;
}

// A connected console offering node actions, with a fresh summary of a
// balancer and three nodes: a busy one with every figure, one without any,
// and one down.
app::Snapshot Connected() {
  app::Snapshot s;
  s.Now = kNow;
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.View = "topology";
  s.Locked = false;
  s.Connected = true;
  // Only the actions feature is offered; the tests that need history add it themselves.
  s.Features.Edit().insert(std::string(model::kFeatureActions));

  model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
  lb.Name = "lb-a";
  lb.Listen = "0.0.0.0:8080";
  lb.VIP = "10.0.0.100";
  lb.Health = "up";
  lb.Algorithm = "leastconn";
  // 93784 s is 1 day, 2 h, 3 min and 4 s, which the card shows as 1d 02h 03m.
  lb.UptimeS = 93784;
  lb.CurrentConnections = 12345;
  lb.BytesInRate = 1000;
  lb.BytesOutRate = 500;
  lb.CPUPct = 42;
  lb.MemUsedMB = 1536;
  lb.MemTotalMB = 16000;

  // Node 1 has every figure set, node 2 has none, and node 3 is down with four sessions and an
  // agent that reports no users.
  model::Node a = MakeNode(1, "proxy-a", "up");
  a.Site = "Lyon";
  a.Weight = 1500;
  a.Agent = model::Agent{.LoadPct = 42.4, .Users = 17};
  a.SessionsCurrent = 99;
  a.RequestsRate = 2.5;
  a.RequestsTotal = 1234567;
  a.BytesInRate = 1.2e6;
  a.LatencyMs = 3.456;
  a.TotalBytes = 1536;
  model::Node b = MakeNode(2, "proxy-b", "partial");
  model::Node c = MakeNode(3, "proxy-c", "down");
  c.SessionsCurrent = 4;
  c.Agent = model::Agent{};  // an agent that reports no users
  s.Summary.Edit().Nodes = {a, b, c};
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.SummaryAge = 2s;
  // Load trend of node 1, keyed by its id and drawn as its sparkline; no other node has a trend,
  // so their path data stays empty.
  s.Trends.Edit()[1] = {10, 40, 42.4};
  return s;
}

using Edit = std::function<void(app::Snapshot&)>;

// The default is an empty std::function, which the check below skips because calling it would
// throw std::bad_function_call.
Ctx CtxOf(const Edit& edit = {}) {
  app::Snapshot s = Connected();
  if (edit) edit(s);
  return NewCtx(std::move(s));
}

// Records a non-fatal failure with the error message when rendering fails, and returns an empty
// string so the later checks still run.
std::string Str(const Result<Trusted>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? r->str() : std::string();
}

bool Has(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

size_t Count(std::string_view s, std::string_view needle) {
  size_t n = 0;
  // Each search resumes one character after the previous match, so overlapping occurrences each
  // count.
  for (size_t p = s.find(needle); p != std::string_view::npos; p = s.find(needle, p + 1)) ++n;
  return n;
}

// The start tag of the element carrying `attr` ("id=\"node-1\"").
std::string StartTag(std::string_view html, std::string_view attr) {
  // Finds the first occurrence of the attribute, walks back to the "<" that opens its tag and
  // forward to the next ">", and returns the tag with both brackets; an absent attribute gives an
  // empty string.
  const size_t at = html.find(attr);
  if (at == std::string_view::npos) return std::string();
  const size_t open = html.rfind('<', at);
  return std::string(html.substr(open, html.find('>', at) - open + 1));
}

// What stands between the first `from` and the next `to`.
std::string Between(std::string_view s, std::string_view from, std::string_view to) {
  // The slice starts at from itself, not after it, and stops just before to; with no later to it
  // takes the rest of the string, and with no from it is empty.
  const size_t begin = s.find(from);
  if (begin == std::string_view::npos) return std::string();
  const size_t end = s.find(to, begin);
  return std::string(s.substr(begin, end == std::string_view::npos ? end : end - begin));
}

std::vector<std::string> ActionIDs(const NodeVM& n) {
  std::vector<std::string> out;
  for (const ActionBtn& b : n.Actions) out.push_back(b.Action);
  return out;
}

// Builds the view of the i-th summary node; at() stops the test with an exception for an index
// past the list.
NodeVM NodeOf(const Ctx& ctx, size_t i) { return BuildNode(ctx, ctx.S->Summary->Nodes.at(i)); }

// ---- Rules ----

TEST(StateLabelTest, KnownStatesUnderAKnownFreshnessKeepTheirClassAndLabel) {
  struct Case {
    std::string_view state, fresh, wantClass, wantLabel;
  };
  // Unknown freshness overrides a known state, and any state outside the known set, the empty one
  // included, reads as Unknown.
  constexpr Case cases[] = {
      {"up", "fresh", "st-up", "Up"},
      {"draining", "stale", "st-draining", "Draining"},
      {"out_of_service", "fresh", "st-out_of_service", "Out of service"},
      {"up", "unknown", "st-unknown", "Unknown"},
      {"starting", "fresh", "st-unknown", "Unknown"},
      {"", "fresh", "st-unknown", "Unknown"},
  };
  const Ctx ctx = CtxOf();
  for (const Case& c : cases) {
    const auto [cls, label] = stateLabel(c.state, c.fresh, ctx);
    EXPECT_EQ(cls, c.wantClass) << c.state << "/" << c.fresh;
    EXPECT_EQ(label, c.wantLabel) << c.state << "/" << c.fresh;
  }
}

TEST(ActionsForTest, OffersTheActionsOfEachStateInOrder) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string_view state;
    V want;
  };
  // The state must match exactly, case included, so unknown and UP offer nothing.
  const Case cases[] = {
      {"up", {"drain", "disable", "out_of_service"}},
      {"partial", {"drain", "disable", "out_of_service"}},
      {"draining", {"enable", "disable", "out_of_service"}},
      {"maintenance", {"enable", "out_of_service"}},
      {"down", {"disable", "out_of_service"}},
      {"out_of_service", {"enable"}},
      {"unknown", {}},
      {"UP", {}},
  };
  for (const Case& c : cases) {
    const auto got = actionsFor(c.state);
    EXPECT_EQ(V(got.begin(), got.end()), c.want) << c.state;
  }
}

TEST(ActionButtonTest, TakesClassIconAndLabelFromTheButtonTable) {
  struct Case {
    std::string_view action, cls, icon, label;
  };
  // disable has no class, so its button carries only the base classes.
  constexpr Case cases[] = {
      {"drain", "warning", "fa-arrow-down", "Drain"},
      {"disable", "", "fa-pause-circle", "Disable"},
      {"out_of_service", "danger", "fa-power-off", "Out of service"},
      {"enable", "primary", "fa-play-circle", "Enable"},
      {"leave_ad_emergency", "primary", "fa-user-shield", "Leave AD emergency"},
  };
  const Ctx ctx = CtxOf();
  for (const Case& c : cases) {
    const auto b = ActionButton(c.action, ctx);
    ASSERT_TRUE(b) << c.action;
    EXPECT_EQ(*b, (ActionBtn{std::string(c.action), std::string(c.label), std::string(c.cls),
                             std::string(c.icon)}));
  }
  // An action missing from the table yields no button.
  EXPECT_FALSE(ActionButton("reboot", ctx));
}

TEST(BuildNodeTest, FillsFiguresFromTheWireNode) {
  const Ctx ctx = CtxOf();
  const NodeVM a = NodeOf(ctx, 0);
  EXPECT_EQ(a.ID, 1);
  EXPECT_EQ(a.Name, "proxy-a");
  EXPECT_EQ(a.AddrPort, "10.0.1.1:3128");
  EXPECT_EQ(a.Site, "Lyon");
  EXPECT_EQ(a.StateClass, "st-up");
  EXPECT_EQ(a.StateLabel, "Up");
  EXPECT_EQ(a.Fresh, live::kFresh);
  EXPECT_EQ(a.Users, (Val{"17", false}));  // the agent's users win over sessions
  EXPECT_EQ(a.RPS, (Val{"3", false}));     // 2.5 rounds up
  EXPECT_EQ(a.RTotal, (Val{"1,234,567", false}));
  EXPECT_EQ(a.Throughput, (Val{"1.2 MB/s", false}));
  EXPECT_EQ(a.Latency, (Val{"3.46 ms", false}));
  EXPECT_EQ(a.Load, (Val{"42%", false}));
  EXPECT_EQ(a.Volume, (Val{"1.5 KB", false}));
  EXPECT_EQ(a.Weight, (Val{"1500", false}));  // plain, not grouped
  EXPECT_DOUBLE_EQ(a.LoadPct, 42.4);
  EXPECT_EQ(a.LoadClass, "");
  // The trend {10, 40, 42.4} spreads evenly over the 200-wide box at x 0, 100 and 200; y falls as
  // the value rises, from 25.4 for 10 to 17.0 for 42.4.
  EXPECT_EQ(a.Spark.str(),
            "<svg class=\"spark\" viewBox=\"0 0 200 30\" preserveAspectRatio=\"none\">"
            "<path d=\"M0.0 25.4 L100.0 17.6 L200.0 17.0\"></path></svg>");

  // Node 2 has no figures: every value reads not available with its na flag, the load percentage
  // is zero and the sparkline path is empty.
  const NodeVM b = NodeOf(ctx, 1);
  const Val na{"not available", true};
  for (const Val& v : {b.Users, b.RPS, b.RTotal, b.Throughput, b.Latency, b.Load, b.Volume,
                       b.Weight}) {
    EXPECT_EQ(v, na);
  }
  EXPECT_DOUBLE_EQ(b.LoadPct, 0);
  EXPECT_EQ(b.Spark.str(),
            "<svg class=\"spark\" viewBox=\"0 0 200 30\" preserveAspectRatio=\"none\">"
            "<path d=\"\"></path></svg>");
  // An agent without users leaves the count to the balancer's sessions.
  EXPECT_EQ(NodeOf(ctx, 2).Users, (Val{"4", false}));
}

TEST(BuildNodeTest, AHighLoadMarksTheNodeOverloadedOnlyWhileFresh) {
  struct Case {
    std::string_view name;
    double load;
    live::Freshness fresh;
    bool overloaded;
    std::string_view loadClass, sparkClass;
  };
  // The limit is strictly above 85; stale data keeps the warn load class but gets neither the
  // overloaded mark nor the warn sparkline.
  constexpr Case cases[] = {
      {"90 fresh", 90, live::kFresh, true, "warn", "spark warn"},
      {"90 stale", 90, live::kStale, false, "warn", "spark"},
      {"85 fresh", 85, live::kFresh, false, "", "spark"},
      {"85.5 fresh", 85.5, live::kFresh, true, "warn", "spark warn"},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) {
      s.Summary.Edit().Nodes[0].Agent->LoadPct = c.load;
      s.SummaryFresh = c.fresh;
    });
    const NodeVM n = NodeOf(ctx, 0);
    EXPECT_EQ(n.Overloaded, c.overloaded) << c.name;
    EXPECT_EQ(n.LoadClass, c.loadClass) << c.name;
    EXPECT_TRUE(n.Spark.str().starts_with("<svg class=\"" + std::string(c.sparkClass) + "\""))
        << c.name;
    // The card's own start tag carries the overloaded class exactly when the model does.
    const std::string card = Str(RenderNodecard(ctx, n));
    EXPECT_EQ(Has(StartTag(card, "id=\"node-1\""), "overloaded"), c.overloaded) << c.name;
  }
}

TEST(BuildNodeTest, OffersActionsByFreshnessFeatureAndEmergencyMode) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view name;
    Edit edit;
    V want;
  };
  // Actions need a summary that is fresh or stale and, once connected, the actions feature; before
  // connecting, an empty feature set does not remove them.
  const Case cases[] = {
      {"fresh", {}, {"drain", "disable", "out_of_service"}},
      {"stale summary keeps them", [](app::Snapshot& s) { s.SummaryFresh = live::kStale; },
       {"drain", "disable", "out_of_service"}},
      {"unknown freshness drops them",
       [](app::Snapshot& s) { s.SummaryFresh = live::kUnknown; }, {}},
      {"connected cluster without the feature",
       [](app::Snapshot& s) { s.Features.Edit().clear(); }, {}},
      {"not connected: the cluster decides",
       [](app::Snapshot& s) {
         s.Features.Edit().clear();
         s.Connected = false;
       },
       {"drain", "disable", "out_of_service"}},
      {"emergency mode appends leaving it",
       [](app::Snapshot& s) { s.Summary.Edit().Nodes[0].ADEmergency = true; },
       {"drain", "disable", "out_of_service", "leave_ad_emergency"}},
      {"an unknown state offers only leaving emergency mode",
       [](app::Snapshot& s) {
         // A state with no action list still offers leaving emergency mode, which otherwise comes
         // after the state's own actions.
         s.Summary.Edit().Nodes[0].State = "rebooting";
         s.Summary.Edit().Nodes[0].ADEmergency = true;
       },
       {"leave_ad_emergency"}},
  };
  for (const Case& c : cases) {
    const NodeVM n = NodeOf(CtxOf(c.edit), 0);
    EXPECT_EQ(ActionIDs(n), c.want) << c.name;
  }
}

TEST(BuildNodeTest, ASearchMarksMatchingNodesAndDimsTheOthers) {
  struct Case {
    std::string_view search;
    std::vector<bool> match, dim;
  };
  // The empty search marks nothing, while a search of spaces marks every node without dimming any;
  // the balancer's VIP matches all three nodes; the search is trimmed, ignores case, and also
  // matches address:port and site; non-matching nodes are dimmed.
  const Case cases[] = {
      {"", {false, false, false}, {false, false, false}},
      {"   ", {true, true, true}, {false, false, false}},
      {"10.0.0.100", {true, true, true}, {false, false, false}},
      {" PROXY-B ", {false, true, false}, {true, false, true}},
      {"10.0.1.3:3128", {false, false, true}, {true, true, false}},
      {"lyon", {true, false, false}, {false, true, true}},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) { s.Search = std::string(c.search); });
    for (size_t i = 0; i < 3; ++i) {
      const NodeVM n = NodeOf(ctx, i);
      EXPECT_EQ(n.Match, c.match[i]) << "'" << c.search << "' node " << i;
      EXPECT_EQ(n.Dim, c.dim[i]) << "'" << c.search << "' node " << i;
    }
  }
}

TEST(BuildNodeTest, ARunningActionShowsItsPhaseAndDisablesTheButtons) {
  struct Case {
    actions::Phase phase;
    std::string_view want;
  };
  constexpr Case cases[] = {
      {actions::Phase::Idle, ""},
      {actions::Phase::Sending, "Sending…"},
      {actions::Phase::Verifying, "Verifying…"},
  };
  for (const Case& c : cases) {
    // Busy is keyed by node id, so entry 1 is proxy-a.
    const Ctx ctx = CtxOf([&](app::Snapshot& s) { s.Busy[1] = c.phase; });
    const NodeVM n = NodeOf(ctx, 0);
    EXPECT_EQ(n.Busy, c.want) << c.want;
    const std::string card = Str(RenderNodecard(ctx, n));
    // While an action runs, all three of proxy-a's buttons are disabled and a spinner shows.
    EXPECT_EQ(Count(card, " disabled>"), c.want.empty() ? 0u : 3u) << card;
    EXPECT_EQ(Has(card, "fa-spinner"), !c.want.empty()) << card;
    // On the tile the busy line takes the place of the weight.
    const std::string grid = Str(RenderRNodegrid(BuildTopology(ctx)));
    // The slice from tile-1 up to tile-2 holds the first tile alone.
    const std::string tile = Between(grid, "id=\"tile-1\"", "id=\"tile-2\"");
    EXPECT_EQ(Has(tile, "Weight"), c.want.empty()) << tile;
    EXPECT_EQ(Has(tile, "fa-spinner"), !c.want.empty()) << tile;
  }
}

TEST(BuildTopologyTest, FillsTheLoadBalancerCard) {
  // 1000 + 500 B/s reads 1.5 KB/s, and 1536 of 16000 MB read 1.5 GB and 16.0 GB; no failover
  // record or Kerberos issue is set.
  const LBVM lb = BuildTopology(CtxOf()).LB;
  EXPECT_EQ(lb.Name, "lb-a");
  EXPECT_EQ(lb.Listen, "0.0.0.0:8080");
  EXPECT_EQ(lb.Algorithm, "leastconn");
  EXPECT_EQ(lb.StateClass, "st-up");
  EXPECT_EQ(lb.StateLabel, "Up");
  EXPECT_EQ(lb.Uptime, (Val{"1d 02h 03m", false}));
  EXPECT_EQ(lb.Throughput, (Val{"1.5 KB/s", false}));
  EXPECT_EQ(lb.Conns, (Val{"12,345", false}));
  EXPECT_EQ(lb.CPU, (Val{"42%", false}));
  EXPECT_EQ(lb.RAM, (Val{"1.5 GB", false}));
  EXPECT_EQ(lb.RAMTotal, (Val{"16.0 GB", false}));
  EXPECT_EQ(lb.Failover, "");
  EXPECT_FALSE(lb.Kerberos);
  EXPECT_FALSE(lb.KerberosAlert);
}

TEST(BuildTopologyTest, CPUClassTurnsWarnAbove70AndCritAbove85) {
  struct Case {
    std::optional<double> cpu;
    std::string_view want;
  };
  // Both limits are exclusive, so 70 stays plain and 85 stays warn; a missing CPU figure gets no
  // class.
  const Case cases[] = {{70, ""}, {70.5, "warn"}, {85, "warn"}, {85.1, "crit"}, {std::nullopt, ""}};
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.CPUPct = c.cpu; });
    const TopologyVM vm = BuildTopology(ctx);
    EXPECT_EQ(vm.LB.CPUClass, c.want) << c.cpu.value_or(-1);
    // No gauge for a CPU figure that is not available.
    EXPECT_EQ(Count(Str(RenderRLB(vm)), "class=\"gauge"), c.cpu ? 1u : 0u) << c.cpu.value_or(-1);
  }
}

TEST(BuildTopologyTest, MissingFiguresReadNotAvailableAndAMissingTotalIsLeftOut) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
    lb.BytesOutRate.reset();
    lb.UptimeS.reset();
    lb.MemUsedMB.reset();
    lb.MemTotalMB.reset();
  });
  const TopologyVM vm = BuildTopology(ctx);
  const Val na{"not available", true};
  EXPECT_EQ(vm.LB.Throughput, na);
  EXPECT_EQ(vm.LB.Uptime, na);
  EXPECT_EQ(vm.LB.RAM, na);
  // A missing total is an empty Val rather than not available, so the card leaves out the slash
  // and the total.
  EXPECT_EQ(vm.LB.RAMTotal, Val{});
  const std::string card = Str(RenderRLB(vm));
  EXPECT_FALSE(Has(card, " / ")) << card;
  EXPECT_TRUE(Has(card, "<span class=\"val na\">not available</span>")) << card;
  // With both figures present, the total follows the used memory after a slash.
  EXPECT_TRUE(Has(Str(RenderRLB(BuildTopology(CtxOf()))), "1.5 GB<small> / 16.0 GB</small>"));
}

TEST(BuildTopologyTest, FailoverLineOnlyForAnEnabledRecord) {
  struct Case {
    std::string_view name;
    std::optional<model::Failover> failover;
    std::string_view want;
  };
  // Only an enabled record draws a line; PeerReachable left at its default reads unreachable.
  const Case cases[] = {
      {"none", std::nullopt, ""},
      {"disabled", model::Failover{.Enabled = false, .ActiveOwner = "lb-a", .Peer = "lb-b"}, ""},
      {"peer reachable",
       model::Failover{.Enabled = true, .ActiveOwner = "lb-a", .Peer = "lb-b", .PeerReachable = true},
       "Failover: active lb-a, peer lb-b (reachable)"},
      {"peer down", model::Failover{.Enabled = true, .ActiveOwner = "lb-b", .Peer = "lb-a"},
       "Failover: active lb-b, peer lb-a (unreachable)"},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.Failover = c.failover; });
    const TopologyVM vm = BuildTopology(ctx);
    EXPECT_EQ(vm.LB.Failover, c.want) << c.name;
    // The failover icon appears exactly when there is a failover line.
    EXPECT_EQ(Has(Str(RenderRLB(vm)), "fa-random"), !c.want.empty()) << c.name;
  }
}

TEST(BuildTopologyTest, AKerberosIssueOnTheBalancerShowsItsBadgeAndAlert) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    // A Kerberos issue record on the balancer sets both the badge and the alert.
    s.Summary.Edit().LoadBalancer.Kerberos = model::KerberosIssue{.State = "kinit_failed"};
  });
  const TopologyVM vm = BuildTopology(ctx);
  EXPECT_TRUE(vm.LB.Kerberos);
  ASSERT_TRUE(vm.LB.KerberosAlert);
  const std::string card = Str(RenderRLB(vm));
  EXPECT_TRUE(Has(card, "<span class=\"badge plain st-down\" title=\"Kerberos authentication "
                        "fails on the load balancer\"><i class=\"fa fa-key\""))
      << card;
  // Exactly one alert block is drawn.
  EXPECT_EQ(Count(card, "class=\"krb-alert\""), 1u);
}

TEST(BuildTopologyTest, TheDrawingShowsRatesAndClassesOnlyWhileFresh) {
  struct Case {
    live::Freshness fresh;
    std::vector<std::string> classes;  // of the three nodes' dots
    size_t labels;
  };
  // Fresh data classes each dot by state and load (the partial proxy-b shows as overloaded) and
  // adds one rate label, proxy-a's 1.2 MB/s; stale or unknown data greys every dot and drops the
  // labels.
  const Case cases[] = {
      {live::kFresh, {"nominal", "overloaded", "down"}, 1},
      {live::kStale, {"unknown", "unknown", "unknown"}, 0},
      {live::kUnknown, {"unknown", "unknown", "unknown"}, 0},
  };
  for (const Case& c : cases) {
    const TopologyVM vm = BuildTopology(CtxOf([&](app::Snapshot& s) { s.SummaryFresh = c.fresh; }));
    const std::string svg = vm.Topo.str();
    for (size_t i = 0; i < c.classes.size(); ++i) {
      EXPECT_TRUE(Has(svg, "data-node=\"" + std::to_string(i + 1) + "\"><circle class=\"dot " +
                               c.classes[i] + "\""))
          << c.fresh << " node " << i;
    }
    EXPECT_EQ(Count(svg, "<g class=\"lbl "), c.labels) << c.fresh;
    EXPECT_EQ(Has(svg, ">1.2 MB/s</text>"), c.labels == 1) << c.fresh;
    // The balancer's name and VIP are drawn whatever the freshness.
    EXPECT_TRUE(Has(svg, ">lb-a</text>"));
    EXPECT_TRUE(Has(svg, ">VIP 10.0.0.100</text>"));
    // Cards keep their figures; the freshness class greys or hides them.
    EXPECT_EQ(vm.Nodes[0].Throughput.Text, "1.2 MB/s") << c.fresh;
    // The node card's start tag carries the freshness name as a class.
    EXPECT_TRUE(Has(StartTag(Str(RenderRNodes(vm)), "id=\"node-1\""), std::string(c.fresh)));
  }
}

TEST(BuildTopologyTest, WithoutASummaryOnlyTheHeadIsFilled) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.HasSummary = false;
    // A default Freshness with zero age must read as unknown in the view.
    s.SummaryFresh = live::Freshness();
    s.SummaryAge = 0s;
    s.SummaryErr = Error("connection refused");
  });
  const TopologyVM vm = BuildTopology(ctx);
  EXPECT_FALSE(vm.HasData);
  EXPECT_EQ(vm.Fresh, live::kUnknown);
  EXPECT_EQ(vm.Err, "connection refused");
  EXPECT_TRUE(vm.Nodes.empty());
  EXPECT_TRUE(vm.Topo.empty());
  // Without data the balancer view stays default-constructed.
  EXPECT_EQ(vm.LB, LBVM{});

  for (const std::string& page : {Str(RenderTopologyContent(ctx)), Str(RenderNodesContent(ctx))}) {
    EXPECT_TRUE(Has(page, "No data yet.")) << page;
    EXPECT_TRUE(Has(page, "State unknown")) << page;
    EXPECT_TRUE(Has(page, "<div class=\"banner crit\" role=\"alert\">")) << page;
    EXPECT_TRUE(Has(page, "connection refused")) << page;
    EXPECT_FALSE(Has(page, "id=\"r-lb\"")) << page;
  }
  // The nodes page keeps its grid region even without data, which the nodes patches before any
  // summary target.
  EXPECT_TRUE(Has(Str(RenderNodesContent(ctx)), "<div id=\"r-nodegrid\">"));
}

// ---- Markup ----

TEST(TopologyViewTest, ContentHoldsTheHeadLegendAndTheThreeRegions) {
  const std::string page = Str(RenderTopologyContent(CtxOf()));
  EXPECT_TRUE(Has(page, "<h1><i class=\"fa fa-project-diagram\" aria-hidden=\"true\"></i>Topology"))
      << page;
  // The note carries when the data was taken (two seconds before now) and
  // its text with the age left open, so the page counts on.
  EXPECT_TRUE(Has(page,
                  "<span class=\"age fresh\" data-since=\"1709820187000\" "
                  "data-tpl=\"Updated {age} ago\">Updated 2 s ago</span>"))
      << page;
  // No error is set, so no critical banner appears.
  EXPECT_FALSE(Has(page, "banner crit"));
  for (std::string_view swatch :
       {"<span class=\"swatch\" style=\"background:var(--info)\"></span> Nominal",
        "<span class=\"swatch\" style=\"background:var(--warning)\"></span> Overloaded",
        "<span class=\"swatch\" style=\"background:var(--danger)\"></span> Down"}) {
    EXPECT_TRUE(Has(page, swatch)) << swatch;
  }
  // The regions must come in order: balancer card, drawing, node cards, with one card per node.
  const size_t lb = page.find("<div id=\"r-lb\">");
  const size_t topo = page.find("<div id=\"r-topo\"><svg class=\"topo fit\"");
  const size_t nodes = page.find("<div id=\"r-nodes\"><div class=\"grid nodes\">");
  ASSERT_NE(lb, std::string::npos);
  ASSERT_NE(topo, std::string::npos);
  ASSERT_NE(nodes, std::string::npos);
  EXPECT_LT(lb, topo);
  EXPECT_LT(topo, nodes);
  EXPECT_EQ(Count(page, "class=\"card node "), 3u);
}

TEST(TopologyViewTest, NodeCardCarriesItsMarksFiguresAndActionButtons) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    // Search, a load of 90, emergency mode, a state reason and a Kerberos issue all show on
    // proxy-a's card at once.
    s.Search = "proxy-a";
    s.Summary.Edit().Nodes[0].Agent->LoadPct = 90;
    s.Summary.Edit().Nodes[0].ADEmergency = true;
    s.Summary.Edit().Nodes[0].StateReason = "agent slow";
    s.Summary.Edit().Nodes[0].Kerberos = model::KerberosIssue{.State = "kinit_failed"};
  });
  const std::string card = Str(RenderNodecard(ctx, NodeOf(ctx, 0)));
  EXPECT_EQ(StartTag(card, "id=\"node-1\""),
            "<div id=\"node-1\" class=\"card node fresh overloaded match\">");
  for (std::string_view want : {
           "<span class=\"name\">proxy-a</span>",
           "<span class=\"muted mono\">10.0.1.1:3128 · Lyon</span>",
           "<span class=\"badge st-up\">Up</span>",
           "<span class=\"badge plain st-down\" title=\"Active Directory emergency mode",
           "<i class=\"fa fa-exclamation-triangle\" aria-hidden=\"true\"></i> AD emergency",
           "<i class=\"fa fa-key\" aria-hidden=\"true\"></i> Kerberos",
           "<div class=\"errline\">agent slow</div>",
           "<span class=\"val\">3</span> <span class=\"val\">(1,234,567)</span>",
           "<div class=\"gauge warn\"><span style=\"width:90%\"></span></div>",
           "<svg class=\"spark warn\"",
           "<button type=\"button\" class=\"btn small warning\" data-act=\"hcAsk\" data-node=\"1\" "
           "data-action=\"drain\"><i class=\"fa fa-arrow-down\" aria-hidden=\"true\"></i> Drain",
           "<button type=\"button\" class=\"btn small\" data-act=\"hcAsk\" data-node=\"1\" "
           "data-action=\"disable\">",
           "class=\"btn small primary\" data-act=\"hcAsk\" data-node=\"1\" "
           "data-action=\"leave_ad_emergency\"><i class=\"fa fa-user-shield\"",
       }) {
    EXPECT_TRUE(Has(card, want)) << want << "\n" << card;
  }
  // Without a site, reason, load or actions those parts are left out.
  const Ctx bare = CtxOf([](app::Snapshot& s) { s.Search = "nothing"; });
  // proxy-b under a search that matches nothing is dimmed, shows no site after its address, no
  // gauge without a load and no reason line, and its total reads not available.
  const std::string b = Str(RenderNodecard(bare, NodeOf(bare, 1)));
  EXPECT_EQ(StartTag(b, "id=\"node-2\""), "<div id=\"node-2\" class=\"card node fresh dim\">");
  EXPECT_TRUE(Has(b, "<span class=\"muted mono\">10.0.1.2:3128</span>")) << b;
  EXPECT_FALSE(Has(b, "gauge")) << b;
  EXPECT_FALSE(Has(b, "errline")) << b;
  EXPECT_TRUE(Has(b, "<span class=\"val na\">(not available)</span>")) << b;
  const Ctx unknown = CtxOf([](app::Snapshot& s) { s.SummaryFresh = live::kUnknown; });
  // Unknown freshness draws the card without any button.
  EXPECT_FALSE(Has(Str(RenderNodecard(unknown, NodeOf(unknown, 0))), "<button")) << b;
}

TEST(NodesViewTest, TilesOpenTheNodeDialogAndKeepTheirMarks) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.View = "nodes";
    // proxy-b matches, so proxy-a is dimmed while its load of 95 keeps it overloaded.
    s.Search = "proxy-b";
    s.Summary.Edit().Nodes[0].Agent->LoadPct = 95;
  });
  const std::string page = Str(RenderNodesContent(ctx));
  EXPECT_TRUE(Has(page, "<h1><i class=\"fa fa-server\" aria-hidden=\"true\"></i>Nodes")) << page;
  EXPECT_TRUE(Has(page, "<div id=\"r-nodegrid\"><div class=\"grid tiles\">")) << page;
  // Tiles act as buttons that open the node dialog instead of carrying actions; here the class
  // order is freshness, dim or match, then overloaded.
  EXPECT_EQ(StartTag(page, "id=\"tile-1\""),
            "<div id=\"tile-1\" class=\"card tile fresh dim overloaded\" tabindex=\"0\" "
            "role=\"button\" title=\"Open the node details\" data-act=\"hcOpenNode\" "
            "data-node=\"1\">");
  EXPECT_EQ(StartTag(page, "id=\"tile-2\""),
            "<div id=\"tile-2\" class=\"card tile fresh match\" tabindex=\"0\" "
            "role=\"button\" title=\"Open the node details\" data-act=\"hcOpenNode\" "
            "data-node=\"2\">");
  EXPECT_FALSE(Has(page, "hcAsk")) << "tiles carry no action buttons";
  EXPECT_TRUE(Has(page, "<span class=\"val\">1500</span>")) << page;
  EXPECT_EQ(Count(page, "Details <i class=\"fa fa-chevron-right\""), 3u) << page;

  // An empty node list replaces the grid with the no-data card.
  const Ctx empty = CtxOf([](app::Snapshot& s) { s.Summary.Edit().Nodes.clear(); });
  EXPECT_EQ(Str(RenderRNodegrid(BuildTopology(empty))),
            "<div class=\"card muted\">No data yet.</div>");
}

TEST(TopologyViewTest, HostileClusterTextsComeOutEscaped) {
  const std::string bad(kHostile);
  const Ctx ctx = CtxOf([&](app::Snapshot& s) {
    model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
    // Every text field the pages draw from the summary, plus the error and the search, gets the
    // same markup.
    lb.Name = lb.Listen = lb.VIP = lb.Algorithm = bad;
    lb.HealthReason = bad;
    lb.Failover = model::Failover{.Enabled = true, .ActiveOwner = bad, .Peer = bad};
    for (model::Node& n : s.Summary.Edit().Nodes) {
      n.Name = n.Address = n.Site = n.State = bad;
      n.StateReason = bad;
    }
    s.SummaryErr = Error(bad);
    s.Search = bad;
  });
  for (const std::string& page : {Str(RenderTopologyContent(ctx)), Str(RenderNodesContent(ctx))}) {
    EXPECT_EQ(Count(page, "<img"), 0u) << page;
    // More than three escaped copies per page show that the text is still drawn, only escaped.
    EXPECT_GT(Count(page, kHostileEscaped), 3u) << page;
  }
}

// ---- Patches ----

TEST(SummaryPatchesTest, SendsTheChromeThenTheRegionsOfTheShownView) {
  using V = std::vector<std::string>;
  // Every expected list starts with these three chrome patches, even for other views and for a
  // locked console.
  const V chrome = {"#conn", "#kpi", "#statusbar"};
  struct Case {
    std::string_view name, view;
    Edit edit;
    V want;
  };
  const auto noSummary = [](app::Snapshot& s) {
    s.HasSummary = false;
    s.SummaryFresh = live::Freshness();
  };
  // Before any summary the topology view is redrawn whole through #content, while nodes and node
  // table keep patching their regions; telemetry takes only the alert and the tiles, and other
  // views or a locked console get only the chrome.
  const Case cases[] = {
      {"topology", "topology", {}, {"#r-age", "#r-alert", "#r-lb", "#r-topo", "#r-nodes"}},
      {"topology before any summary", "topology", noSummary, {"#content"}},
      {"nodes", "nodes", {}, {"#r-age", "#r-alert", "#r-nodegrid"}},
      {"nodes before any summary", "nodes", noSummary, {"#r-age", "#r-alert", "#r-nodegrid"}},
      {"node table", "nodetable", {}, {"#r-age", "#r-alert", "#r-nodetable"}},
      {"node table before any summary", "nodetable", noSummary,
       {"#r-age", "#r-alert", "#r-nodetable"}},
      {"telemetry tiles", "telemetry", {}, {"#r-alert", "#r-tiles"}},
      {"diagnostics", "diagnostics", {}, {"#r-diag"}},
      {"another view", "events", {}, {}},
      {"locked", "topology", [](app::Snapshot& s) { s.Locked = true; }, {}},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf(c.edit);
    const auto got = SummaryPatches(c.view, ctx);
    // gtest evaluates the streamed message only when the assertion fails, so error() is read only
    // for a failed result.
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    V selectors;
    for (const Patch& p : *got) {
      selectors.push_back(p.Selector);
      // No summary patch sets a Mode.
      EXPECT_EQ(p.Mode, "") << c.name;
    }
    V want = chrome;
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(selectors, want) << c.name;
  }
}

TEST(SummaryPatchesTest, AFailingRefreshShowsOnTheViewWithTheAgeOfTheData) {
  // The last poll failed after a summary two seconds old: the figures stay,
  // the note says how old they are and that refreshing fails, and the
  // error shows on the view; every summary event patches both.
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.SummaryFresh = live::kUnknown;
    s.SummaryErr = Error("connection refused");
  });
  // Unknown freshness together with an error switches the note to the failing template, while it
  // still dates the figures two seconds back.
  const std::string note =
      "<span id=\"r-age\"><span class=\"age unknown\" data-since=\"1709820187000\" "
      "data-tpl=\"Refresh failing: data from {age} ago\">Refresh failing: data from 2 s "
      "ago</span></span>";
  const std::string alert =
      "<div id=\"r-alert\"><div class=\"banner crit\" role=\"alert\"><i class=\"fa "
      "fa-exclamation-triangle\" aria-hidden=\"true\"></i><span>connection refused</span></div>"
      "</div>";
  for (const std::string& page : {Str(RenderTopologyContent(ctx)), Str(RenderNodesContent(ctx))}) {
    EXPECT_TRUE(Has(page, note)) << page;
    EXPECT_TRUE(Has(page, alert)) << page;
  }
  for (std::string_view view : {"topology", "nodes"}) {
    const auto got = SummaryPatches(view, ctx);
    ASSERT_TRUE(got);
    ASSERT_GE(got->size(), 5u);
    // After the three chrome patches, topology and nodes both send the age note and then the
    // alert; each patch holds the region's inner markup, which the checks find inside the wrapper.
    EXPECT_EQ((*got)[3].Selector, "#r-age");
    EXPECT_TRUE(Has(note, (*got)[3].HTML.str())) << (*got)[3].HTML.str();
    EXPECT_EQ((*got)[4].Selector, "#r-alert");
    EXPECT_TRUE(Has(alert, (*got)[4].HTML.str()));
    EXPECT_TRUE(Has((*got)[4].HTML.str(), "connection refused")) << view;
  }
}

TEST(SummaryPatchesTest, RegionsHoldWhatTheFullRenderHolds) {
  const Ctx ctx = CtxOf();
  const TopologyVM vm = BuildTopology(ctx);
  const auto got = SummaryPatches("topology", ctx);
  ASSERT_TRUE(got);
  // Three chrome patches plus age, alert, balancer, drawing and node cards.
  ASSERT_EQ(got->size(), 8u);
  EXPECT_EQ((*got)[5].HTML.str(), Str(RenderRLB(vm)));
  // The drawing patch is the view's SVG itself, compared as a whole value.
  EXPECT_EQ((*got)[6].HTML, vm.Topo);
  EXPECT_EQ((*got)[7].HTML.str(), Str(RenderRNodes(vm)));
  const std::string page = Str(RenderTopologyContent(ctx));
  // Every region patch must be found verbatim in the full page.
  for (size_t i = 3; i < 8; ++i) EXPECT_TRUE(Has(page, (*got)[i].HTML.str())) << i;
  EXPECT_TRUE(Has((*got)[3].HTML.str(), "class=\"age fresh\""));
  EXPECT_EQ((*got)[4].HTML.str(), "") << "no alert while refreshing works";

  // Before the first summary, the last patch is the whole page content.
  const Ctx first = CtxOf([](app::Snapshot& s) { s.HasSummary = false; });
  const auto whole = SummaryPatches("topology", first);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->back().HTML.str(), Str(RenderTopologyContent(first)));
}

// The console takes the regions refreshed in place as known from the view's
// markup (ui/page_mirror.h Adopt) and edits them from there: each must be in
// the view exactly as its patch draws it.
TEST(SummaryPatchesTest, RegionsRefreshedInPlaceAreInTheViewExactlyAsTheirPatchDrawsThem) {
  struct Case {
    std::string_view view;
    Result<Trusted> (*content)(const Ctx&);
    // How many in-place patches the view must send.
    size_t regions;
  };
  const Case cases[] = {
      {"topology", RenderTopologyContent, 3},
      {"nodes", RenderNodesContent, 1},
      {"nodetable", RenderNodeTableContent, 1},
      {"telemetry", RenderTelemetryContent, 1},
  };
  const auto withHistory = [](app::Snapshot& s) {
    s.Features.Edit().insert(std::string(model::kFeatureHistory));
  };
  const auto searched = [&withHistory](app::Snapshot& s) {
    withHistory(s);
    s.Search = "proxy-1";
  };
  // Runs once without a search and once with one, so the match and dim marks must agree between
  // page and patch.
  for (const Edit& edit : {Edit(withHistory), Edit(searched)}) {
    const Ctx ctx = CtxOf(edit);
    for (const Case& c : cases) {
      const std::string page = Str(c.content(ctx));
      const auto patches = SummaryPatches(c.view, ctx);
      ASSERT_TRUE(patches) << c.view;
      size_t seen = 0;
      for (const Patch& p : *patches) {
        if (!p.InPlace) continue;
        ++seen;
        // The selector without its leading "#" is the element id to look for.
        const std::string attr = "id=\"" + p.Selector.substr(1) + "\"";
        const size_t at = page.find(attr);
        ASSERT_NE(at, std::string::npos) << c.view << " " << p.Selector;
        // The region's content starts right after the ">" that ends its start tag.
        const size_t inner = page.find('>', at) + 1;
        EXPECT_EQ(page.compare(inner, p.HTML.str().size(), p.HTML.str()), 0) << c.view << " " << p.Selector;
        // The patch must fill the element right up to a closing tag, with nothing after it.
        EXPECT_EQ(page.compare(inner + p.HTML.str().size(), 2, "</"), 0) << c.view << " " << p.Selector;
      }
      // Each view must send exactly its expected number of in-place regions.
      EXPECT_EQ(seen, c.regions) << c.view;
    }
  }
}

}  // namespace
}  // namespace tarvolin::pages
