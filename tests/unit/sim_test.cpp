/*
 * Unit tests for the simulator: a Cluster driven by a clock the test holds, checked first through
 * its own methods (node actions, distribution rules, the request stream, history, events, Kerberos
 * rechecks), then through Routes for the JSON envelope and injected faults, and finally through
 * the parsers for control commands, scenarios and the command line. Fixture builds a cluster that
 * changes only on request and whose clock lambda reads Fixture::now, so Pass moves time and the
 * cluster sees it on its next call. RouteFixture puts Faults and Routes on the same cluster and
 * calls Handle directly, with no sockets. Most tests build a fresh fixture per case; the
 * rule-input and request-filter tests share one across their loop.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/wire.h"
#include "sim/cli.h"
#include "sim/cluster.h"
#include "sim/control.h"
#include "sim/faults.h"
#include "sim/routes.h"
#include "sim/scenario.h"
#include "sim/sim_clock.h"

namespace tarvolin::sim {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// 2025-01-01T00:00:00Z.
const TimePoint kStart = TimePoint(milliseconds(1'735'689'600'000));

// A cluster that changes only on request, with a clock the test moves.
struct Fixture {
  // ActionDelay of 3000 ms and ADLeaveDelay of 8000 ms are the waits later tests step across, for
  // example 2900 ms then 200 more. The clock lambda captures this, so the cluster always reads the
  // now of this very Fixture.
  explicit Fixture(int nodes = 3, double rate = 0) {
    config.Nodes = nodes;
    config.Sites = 1;
    config.Spontaneous = false;
    config.DemoIssues = false;
    config.RequestRate = rate;
    config.ActionDelay = milliseconds(3000);
    config.ADLeaveDelay = milliseconds(8000);
    cluster = std::make_unique<Cluster>(config, [this] { return now; });
  }
  // Pass only advances now; the cluster observes the new time through its clock lambda the next
  // time it is asked.
  void Pass(milliseconds d) { now += d; }
  // Node reads the node from a fresh Summary, so the state shown is the one at the current clock,
  // after any delay that has run out.
  model::Node Node(int64_t id) { return *cluster->Summary().FindNode(id); }
  // Set forces a state through Override and fails the test if the cluster refuses the override.
  void Set(int64_t id, NodeState state) {
    NodeOverride n;
    n.ID = id;
    n.State = state;
    ASSERT_TRUE(cluster->Override(n).has_value());
  }

  TimePoint now = kStart;
  ClusterConfig config;
  std::unique_ptr<Cluster> cluster;
};

// A change of node `id`; the caller sets the fields it needs.
NodeOverride Change(int64_t id) {
  NodeOverride n;
  n.ID = id;
  return n;
}

// confirm defaults to false, so a request built without it never confirms a cluster stop.
model::ActionRequest Req(std::string action, std::string expected, bool confirm = false) {
  return model::ActionRequest{.Action = std::move(action), .ExpectedState = std::move(expected),
                              .ConfirmClusterStop = confirm};
}

// ---- Node actions -----------------------------------------------------------

TEST(SimClusterTest, NodeActionsAreRefusedWithTheCodesTheConsoleActsOn) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, NodeState>> setup;
    int64_t node;
    model::ActionRequest req;
    int status;
    std::string code;
    std::string nodeState;  // state of the node sent in "data"; empty: none sent
  };
  // In "stale expected state" node 2 is up but the request expects partial, giving 409 with the
  // node's real state in data. In both "last serving node" cases no other node is serving, so the
  // action is refused even when the target itself is down. Refusals that name no existing node or
  // carry malformed input send no node.
  const Case cases[] = {
      {"stale expected state", {}, 2, Req("drain", "partial"), 409, "state_changed", "up"},
      {"last serving node",
       {{2, NodeState::Down}, {3, NodeState::Maintenance}}, 1, Req("disable", "up"), 409,
       "last_serving_node", "up"},
      {"last serving node even when it is itself down",
       {{1, NodeState::Down}, {2, NodeState::Draining}, {3, NodeState::OutOfService}}, 1,
       Req("out_of_service", "down"), 409, "last_serving_node", "down"},
      {"unknown node", {}, 9, Req("drain", "up"), 404, "unknown_node", ""},
      {"unknown action", {}, 1, Req("reboot", "up"), 400, "bad_request", ""},
      {"missing expected state", {}, 1, Req("drain", ""), 400, "bad_request", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Fixture per case keeps one case's overrides out of the next.
    Fixture f;
    for (auto [id, state] : c.setup) f.Set(id, state);
    auto got = f.cluster->NodeAction(c.node, c.req, "alice");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Status, c.status);
    EXPECT_EQ(got.error().Code, c.code);
    EXPECT_EQ(got.error().Node.has_value(), !c.nodeState.empty());
    if (got.error().Node) {
      EXPECT_EQ(got.error().Node->State, c.nodeState);
    }
  }
}

// With node 2 down and node 3 in maintenance, draining node 1 would leave nothing serving;
// confirm=true lets it through, and enabling node 3 afterwards is accepted without any
// confirmation.
TEST(SimClusterTest, ClusterStopIsAcceptedOnceConfirmedAndEnableNeverAsks) {
  Fixture f;
  f.Set(2, NodeState::Down);
  f.Set(3, NodeState::Maintenance);
  auto stop = f.cluster->NodeAction(1, Req("drain", "up", /*confirm=*/true), "alice");
  ASSERT_TRUE(stop.has_value()) << stop.error().Message;
  EXPECT_TRUE(stop->Applied);
  auto enable = f.cluster->NodeAction(3, Req("enable", "maintenance"), "alice");
  EXPECT_TRUE(enable.has_value());
}

TEST(SimClusterTest, AcceptedActionsReachTheirTargetStateAfterTheDelay) {
  struct Case {
    const char* action;
    NodeState from;
    std::string target;
    bool persistent;
  };
  const Case cases[] = {
      {"drain", NodeState::Up, "draining", false},
      {"disable", NodeState::Partial, "maintenance", false},
      {"out_of_service", NodeState::Up, "out_of_service", true},
      {"enable", NodeState::Maintenance, "up", false},
      {"enable", NodeState::OutOfService, "up", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " from " + std::string(StateName(c.from)));
    Fixture f;
    f.Set(1, c.from);
    // since is the event cursor taken before the action, so the later read sees only events from
    // the action onward.
    const int64_t since = f.cluster->Events(0, 500).NextSinceMs;
    // The expected state sent is the from-state's own name, so the state check passes and only the
    // action's rules decide.
    auto got = f.cluster->NodeAction(1, Req(c.action, std::string(StateName(c.from))), "alice");
    ASSERT_TRUE(got.has_value()) << got.error().Message;
    EXPECT_EQ(got->Persistent, c.persistent);
    EXPECT_EQ(got->Action, c.action);

    // At 2900 ms of the 3000 ms delay the node still shows its old state, and a second action on
    // it is refused with action_in_progress.
    f.Pass(milliseconds(2900));
    EXPECT_EQ(f.Node(1).State, StateName(c.from)) << "shown before the delay";
    auto busy = f.cluster->NodeAction(1, Req("drain", std::string(StateName(c.from))), "bob");
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().Code, "action_in_progress");

    // 200 ms more puts the clock at 3100 ms, past the delay; the target state now shows and the
    // newest event reads, for example, "node_state [up -> draining]" for proxy-01.
    f.Pass(milliseconds(200));
    EXPECT_EQ(f.Node(1).State, c.target);
    const model::EventsPage events = f.cluster->Events(since, 500);
    ASSERT_FALSE(events.Events.empty());
    EXPECT_EQ(events.Events.back().Code,
              "node_state [" + std::string(StateName(c.from)) + " -> " + c.target + "]");
    EXPECT_EQ(events.Events.back().Node, "proxy-01");
  }
}

TEST(SimClusterTest, LeavingADEmergencyAnswersItsCodesAndClearsTheFlagLater) {
  Fixture f;
  // A node not in emergency is refused with state_changed and carries a node whose ADEmergency is
  // false, so the console can see why.
  auto notInEmergency = f.cluster->LeaveADEmergency(1, "alice");
  ASSERT_FALSE(notInEmergency.has_value());
  EXPECT_EQ(notInEmergency.error().Code, "state_changed");
  ASSERT_TRUE(notInEmergency.error().Node.has_value());
  EXPECT_FALSE(notInEmergency.error().Node->ADEmergency);
  EXPECT_EQ(f.cluster->LeaveADEmergency(7, "alice").error().Code, "unknown_node");

  NodeOverride downInEmergency = Change(2);
  downInEmergency.State = NodeState::Down;
  downInEmergency.ADEmergency = true;
  ASSERT_TRUE(f.cluster->Override(downInEmergency));
  // A node that is down while in emergency cannot be reached: node_unreachable with status 502.
  EXPECT_EQ(f.cluster->LeaveADEmergency(2, "alice").error().Code, "node_unreachable");
  EXPECT_EQ(f.cluster->LeaveADEmergency(2, "alice").error().Status, 502);

  NodeOverride inEmergency = Change(1);
  inEmergency.ADEmergency = true;
  ASSERT_TRUE(f.cluster->Override(inEmergency));
  f.cluster->SetBalancerAvailable(false);
  EXPECT_EQ(f.cluster->LeaveADEmergency(1, "alice").error().Code, "haproxy_unavailable");
  // The balancer is made available again, or the accepted call below would be refused too.
  f.cluster->SetBalancerAvailable(true);

  auto accepted = f.cluster->LeaveADEmergency(1, "alice");
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->Action, "leave_ad_emergency");
  // A second leave while the first is pending is refused; the flag is still set at 7900 ms and
  // gone at 8100 ms, past the 8000 ms ADLeaveDelay.
  EXPECT_EQ(f.cluster->LeaveADEmergency(1, "alice").error().Code, "action_in_progress");
  f.Pass(milliseconds(7900));
  EXPECT_TRUE(f.Node(1).ADEmergency);
  f.Pass(milliseconds(200));
  EXPECT_FALSE(f.Node(1).ADEmergency);
}

// ---- Distribution rules -----------------------------------------------------

model::DistRuleInput Rule(std::string name, std::vector<std::string> sources, std::vector<int64_t> nodes,
                          int order = 0) {
  return model::DistRuleInput{.Name = std::move(name), .Enabled = true, .Sources = std::move(sources),
                              .NodeIDs = std::move(nodes), .SortOrder = order};
}

// NamesAndActive keeps the order in which Distribution lists the rules, paired with each rule's
// Active flag.
std::vector<std::pair<std::string, bool>> NamesAndActive(Cluster& c) {
  std::vector<std::pair<std::string, bool>> out;
  for (const model::DistRule& r : c.Distribution().Rules) out.emplace_back(r.Name, r.Active);
  return out;
}

TEST(SimClusterTest, RuleChangesStayInactiveUntilApplied) {
  using V = std::vector<std::pair<std::string, bool>>;
  Fixture f;
  // seeded counts the rules the cluster starts with; applying once clears anything pending, so the
  // second apply reports no change and later Changed values reflect only this test's edits.
  const size_t seeded = f.cluster->Distribution().Rules.size();
  ASSERT_TRUE(f.cluster->ApplyDistribution("alice").has_value());
  EXPECT_FALSE(f.cluster->ApplyDistribution("alice")->Changed) << "nothing left to apply";

  auto a = f.cluster->CreateRule(Rule("A", {"10.1.0.0/16"}, {1}));
  auto b = f.cluster->CreateRule(Rule("B", {" 10.2.0.1-10.2.0.9 ", "fd00::/8"}, {2, 3}));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_TRUE(f.cluster->ApplyDistribution("alice")->Changed);

  // Moving B above A puts it at index seeded and leaves both inactive, even though both were
  // applied a moment before.
  ASSERT_TRUE(f.cluster->MoveRule(*b, /*up=*/true));
  V order = NamesAndActive(*f.cluster);
  ASSERT_EQ(order.size(), seeded + 2);
  EXPECT_EQ(order[seeded], std::make_pair(std::string("B"), false));
  EXPECT_EQ(order[seeded + 1], std::make_pair(std::string("A"), false));
  // Moving B back restores the applied order, yet the apply still reports Changed, and B comes
  // back active at seeded + 1 with its source trimmed of spaces.
  ASSERT_TRUE(f.cluster->MoveRule(*b, /*up=*/false));
  ASSERT_TRUE(f.cluster->ApplyDistribution("alice")->Changed);
  EXPECT_EQ(NamesAndActive(*f.cluster)[seeded + 1], std::make_pair(std::string("B"), true));
  EXPECT_EQ(f.cluster->Distribution().Rules[seeded + 1].Sources[0], "10.2.0.1-10.2.0.9") << "trimmed";

  // An update renames A to A2 in place and leaves it inactive until the next apply.
  ASSERT_TRUE(f.cluster->UpdateRule(*a, Rule("A2", {"10.9.0.0/16"}, {3})));
  EXPECT_EQ(NamesAndActive(*f.cluster)[seeded], std::make_pair(std::string("A2"), false));
  ASSERT_TRUE(f.cluster->DeleteRule(*a));
  ASSERT_TRUE(f.cluster->ApplyDistribution("alice")->Changed) << "a deletion is a change";
  EXPECT_EQ(f.cluster->Distribution().Rules.size(), seeded + 1);
}

TEST(SimClusterTest, RuleInputIsCheckedAndUnknownRulesAreReported) {
  struct Case {
    const char* name;
    model::DistRuleInput in;
  };
  // "prefix too long" uses /33 on an IPv4 address, "mixed range" joins an IPv4 start to an IPv6
  // end, and "unknown node" names node 4 in a three-node cluster; every case must come back 400
  // bad_request.
  const Case cases[] = {
      {"blank name", Rule("   ", {"10.0.0.1"}, {1})},
      {"name with a tab", Rule("a\tb", {"10.0.0.1"}, {1})},
      {"no source", Rule("x", {}, {1})},
      {"source that is no address", Rule("x", {"10.0.0.1; rm -rf"}, {1})},
      {"prefix too long", Rule("x", {"10.0.0.0/33"}, {1})},
      {"mixed range", Rule("x", {"10.0.0.1-fd00::1"}, {1})},
      {"unknown node", Rule("x", {"10.0.0.1"}, {4})},
      {"negative order", Rule("x", {"10.0.0.1"}, {1}, -1)},
  };
  // One fixture serves all cases; since every create is refused, no rule is added between them.
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = f.cluster->CreateRule(c.in);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Status, 400);
    EXPECT_EQ(got.error().Code, "bad_request");
  }
  // An unknown rule ID gives unknown_rule on delete and status 404 on move.
  EXPECT_EQ(f.cluster->DeleteRule(999).error().Code, "unknown_rule");
  EXPECT_EQ(f.cluster->MoveRule(999, true).error().Status, 404);
}

// ---- Request stream ---------------------------------------------------------

TEST(SimClusterTest, RequestStreamFollowsTheCursorNewestFirstAndTruncates) {
  // At rate 100 for 5 s far more than 10 lines exist, so a first page capped at 10 is truncated
  // and reports more than 10 scanned.
  Fixture f(/*nodes=*/3, /*rate=*/100);
  f.Pass(seconds(5));
  auto first = f.cluster->Requests(std::nullopt, 10, {});
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->Lines.size(), 10u);
  EXPECT_TRUE(first->Truncated) << "far more than 10 lines matched";
  EXPECT_GT(first->Scanned, 10);
  for (size_t i = 1; i < first->Lines.size(); ++i) {
    EXPECT_GE(first->Lines[i - 1].TsMs, first->Lines[i].TsMs) << "newest first";
  }
  // NextAfterMs is at least the newest line's time, so passing it back skips every line already
  // returned.
  EXPECT_GE(first->NextAfterMs, first->Lines.front().TsMs);

  f.Pass(seconds(1));
  auto next = f.cluster->Requests(first->NextAfterMs, 1000, {});
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(next->Truncated);
  // One more second at rate 100 yields exactly 100 lines across the three nodes, so the rate is
  // for the whole cluster; each line lies strictly after the cursor.
  EXPECT_EQ(next->Lines.size(), 100u) << "exactly the second that passed";
  for (const model::RequestLine& l : next->Lines) EXPECT_GT(l.TsMs, first->NextAfterMs);
}

TEST(SimClusterTest, RequestFiltersApplyOnTheServer) {
  Fixture f(/*nodes=*/3, /*rate=*/200);
  f.Pass(seconds(5));
  struct Case {
    const char* name;
    model::RequestFilters filters;
    std::function<bool(const model::RequestLine&)> holds;
  };
  // Each filter must match at least one line, and every line returned must satisfy it. The node
  // filter ignores case and the site filter matches a substring.
  const Case cases[] = {
      {"status class", {.Status = "5xx"}, [](auto& l) { return l.Status >= 500 && l.Status < 600; }},
      {"exact status", {.Status = "404"}, [](auto& l) { return l.Status == 404; }},
      {"node, any case", {.Node = "PROXY-02"}, [](auto& l) { return l.Node == "proxy-02"; }},
      {"site substring", {.Site = "corp"}, [](auto& l) { return l.Site.find("corp") != std::string::npos; }},
      {"two filters", {.Node = "proxy-03", .Status = "2xx"},
       [](auto& l) { return l.Node == "proxy-03" && l.Status / 100 == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = f.cluster->Requests(std::nullopt, 1000, c.filters);
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(page->Lines.empty());
    for (const model::RequestLine& l : page->Lines) EXPECT_TRUE(c.holds(l)) << l.Node << " " << l.Status;
  }
  // "5XX" is refused for its case, "600" for its range and "40" for having two digits.
  for (const char* bad : {"5XX", "600", "40"}) {
    auto refused = f.cluster->Requests(std::nullopt, 10, {.Status = bad});
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error().Status, 400);
  }
  // 129 characters is one over the 128-character limit named in the message.
  auto tooLong = f.cluster->Requests(std::nullopt, 10, {.User = std::string(129, 'u')});
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().Message, "user filter longer than 128 characters");
}

TEST(SimClusterTest, RequestRingStaysBoundedAndReportsLostLines) {
  Fixture f(/*nodes=*/2, /*rate=*/1000);
  // The cursor is taken before any time passes.
  const int64_t cursor = f.cluster->Requests(std::nullopt, 1, {})->NextAfterMs;
  // 200 s at rate 1000 generates 200,000 lines; 200 s more leave the count unchanged, so the ring
  // is full and drops old lines as new ones arrive.
  f.Pass(seconds(200));
  const size_t held = f.cluster->RequestLineCount();
  f.Pass(seconds(200));
  EXPECT_EQ(f.cluster->RequestLineCount(), held) << "the ring is full and stays full";
  EXPECT_LE(held, 200'000u);
  // Lines just after the old cursor have left the ring, so the page is marked truncated.
  auto late = f.cluster->Requests(cursor, 1000, {});
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(late->Truncated) << "lines after the cursor left the ring";
}

// ---- History, events, determinism -------------------------------------------

TEST(SimClusterTest, HistoryHasTheStepsOfItsRange) {
  struct Case {
    const char* range;
    int64_t step;
    size_t points;
  };
  // Each range's step times its point count gives its span: 60 s × 60 = 1 h, 300 s × 72 = 6 h, 900
  // s × 96 = 24 h.
  const Case cases[] = {{"1h", 60, 60}, {"6h", 300, 72}, {"24h", 900, 96}};
  Fixture f;
  // Only 10,000 s have passed, less than 24 h, yet the 24h range still returns its full 96 points.
  f.Pass(seconds(10'000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    auto h = f.cluster->History(c.range);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->StepS, c.step);
    EXPECT_EQ(h->ToMs - h->FromMs, c.step * static_cast<int64_t>(c.points) * 1000);
    ASSERT_EQ(h->Nodes.size(), 3u);
    ASSERT_EQ(h->Nodes[0].Points.size(), c.points);
    ASSERT_EQ(h->LoadBalancer.Points.size(), c.points);
    EXPECT_EQ(h->Nodes[0].Points.back().TsMs, h->ToMs);
    EXPECT_EQ(h->Nodes[0].Points[1].TsMs - h->Nodes[0].Points[0].TsMs, c.step * 1000);
  }
  // "12h" is not a known range and is refused with 400.
  EXPECT_EQ(f.cluster->History("12h").error().Status, 400);
}

TEST(SimClusterTest, HistoryRemembersWhenANodeWentDown) {
  Fixture f;
  // Node 2 (index 1 in Nodes) goes down at start + 1800 s, and the 1h history read at start + 3600
  // s spans both halves.
  f.Pass(seconds(1800));
  f.Set(2, NodeState::Down);
  f.Pass(seconds(1800));
  auto h = f.cluster->History("1h");
  ASSERT_TRUE(h.has_value());
  const auto& points = h->Nodes[1].Points;
  const int64_t downAt = std::chrono::duration_cast<milliseconds>(kStart.time_since_epoch()).count() + 1'800'000;
  // Points at or after the moment it went down have no load percentage and zero active
  // connections; earlier points still carry a load.
  for (const model::NodePoint& p : points) {
    const bool down = p.TsMs >= downAt;
    EXPECT_EQ(p.LoadPct.has_value(), !down) << p.TsMs;
    if (down) {
      EXPECT_EQ(p.ActiveConns, 0);
    }
  }
}

TEST(SimClusterTest, EventCursorYieldsOnlyNewerEventsWithUniqueIDs) {
  Fixture f;
  // A fresh cluster holds a single start event.
  const model::EventsPage start = f.cluster->Events(0, 200);
  ASSERT_EQ(start.Events.size(), 1u) << "the start event";
  for (int i = 0; i < 5; ++i) {
    // Five alternating state changes, one second apart, add five events.
    f.Set(1, i % 2 == 0 ? NodeState::Down : NodeState::Up);
    f.Pass(seconds(1));
  }
  // A page capped at 3 and then the rest from its cursor split the five as 3 + 2, all newer than
  // the start cursor and with IDs never seen before.
  const model::EventsPage page = f.cluster->Events(start.NextSinceMs, 3);
  ASSERT_EQ(page.Events.size(), 3u);
  const model::EventsPage rest = f.cluster->Events(page.NextSinceMs, 200);
  ASSERT_EQ(rest.Events.size(), 2u);
  std::set<std::string> ids{start.Events[0].ID};
  for (const auto* p : {&page, &rest}) {
    for (const model::ClusterEvent& e : p->Events) {
      EXPECT_GT(e.TsMs, start.NextSinceMs);
      EXPECT_TRUE(ids.insert(e.ID).second) << "duplicate " << e.ID;
    }
  }
  EXPECT_TRUE(f.cluster->Events(rest.NextSinceMs, 200).Events.empty());
}

TEST(SimClusterTest, EventJournalStaysBounded) {
  Fixture f;
  // 2500 state flips add at least 2500 events, but the journal holds 2000.
  for (int i = 0; i < 2500; ++i) f.Set(1, i % 2 == 0 ? NodeState::Down : NodeState::Up);
  EXPECT_EQ(f.cluster->EventCount(), 2000u);
}

TEST(SimClusterTest, TheSameSeedAndClockGiveTheSameCluster) {
  // run leaves every setting but seed and node count at its default, takes 30 summaries one minute
  // apart, then the request stream and the events, and joins their encodings into one string.
  auto run = [](uint64_t seed) {
    ClusterConfig config;
    config.Seed = seed;
    config.Nodes = 8;
    TimePoint now = kStart;
    Cluster c(config, [&now] { return now; });
    std::string out;
    for (int i = 0; i < 30; ++i) {
      now += seconds(60);
      out += model::Encode(c.Summary());
    }
    out += model::Encode(*c.Requests(std::nullopt, 1000, {}));
    out += model::Encode(c.Events(0, 500));
    return out;
  };
  // The same seed must reproduce the string exactly, and a different seed must change it.
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

// With steady figures a later summary differs from the first, node by node,
// in the request counter alone; without, the figures move.
TEST(SimClusterTest, SteadyFiguresChangeOnlyTheRequestCounterOfEachNode) {
  for (bool steady : {true, false}) {
    Fixture f(4);
    // The Fixture constructor already built a cluster from the old config, so a new one is built
    // after SteadyFigures is set.
    f.config.SteadyFigures = steady;
    f.cluster = std::make_unique<Cluster>(f.config, [&f] { return f.now; });
    const model::Summary first = f.cluster->Summary();
    f.Pass(seconds(47));
    const model::Summary later = f.cluster->Summary();
    ASSERT_EQ(first.Nodes.size(), later.Nodes.size());
    bool figuresMoved = false;
    for (size_t i = 0; i < first.Nodes.size(); ++i) {
      model::Node a = first.Nodes[i];
      model::Node b = later.Nodes[i];
      // Every node's request counter grows over the 47 s whether figures are steady or not.
      EXPECT_GT(*b.RequestsTotal, *a.RequestsTotal) << "node " << a.ID;
      // Copying the counter and the agent's report time from the first summary leaves operator==
      // comparing only the remaining figures.
      b.RequestsTotal = a.RequestsTotal;
      // The agent's report time is a clock reading, not a figure.
      if (a.Agent && b.Agent) b.Agent->ReportedAtMs = a.Agent->ReportedAtMs;
      figuresMoved = figuresMoved || !(a == b);
    }
    EXPECT_EQ(figuresMoved, !steady) << (steady ? "steady" : "moving");
  }
}

TEST(SimClusterTest, KerberosRecheckAsksReachableNodesAndClearsFixableIssues) {
  Fixture f;
  // Node 1 gets an issue that clears on recheck, node 2 one that lasts, node 3 is down and the
  // balancer has a lasting issue.
  NodeOverride fixable = Change(1);
  fixable.Kerberos = "kinit_failed";
  fixable.KerberosClearsOnRecheck = true;
  NodeOverride lasting = Change(2);
  lasting.Kerberos = "spn_other_account";
  ASSERT_TRUE(f.cluster->Override(fixable));
  ASSERT_TRUE(f.cluster->Override(lasting));
  f.Set(3, NodeState::Down);
  f.cluster->SetBalancerKerberos("spn_not_registered", /*clearsOnRecheck=*/false);

  const model::KerberosRecheck r = f.cluster->RecheckKerberos("alice");
  // The balancer is checked and still reports its issue; node 1 is asked, while down node 3 is not
  // and reports "node unreachable".
  EXPECT_TRUE(r.LBChecked);
  ASSERT_TRUE(r.LoadBalancer.has_value());
  EXPECT_EQ(r.LoadBalancer->State, "spn_not_registered");
  ASSERT_EQ(r.Nodes.size(), 3u);
  EXPECT_TRUE(r.Nodes[0].Requested);
  EXPECT_FALSE(r.Nodes[2].Requested);
  EXPECT_EQ(r.Nodes[2].Error, "node unreachable");

  // Node 1's fixable issue stays until 4 s have passed, while node 2's lasting issue survives.
  EXPECT_TRUE(f.Node(1).Kerberos.has_value()) << "the node reports after its check";
  f.Pass(seconds(4));
  EXPECT_FALSE(f.Node(1).Kerberos.has_value());
  EXPECT_TRUE(f.Node(2).Kerberos.has_value());

  // A fixable balancer issue clears in the recheck reply itself and at once in the summary, unlike
  // the nodes, which report later.
  f.cluster->SetBalancerKerberos("kinit_failed", /*clearsOnRecheck=*/true);
  EXPECT_FALSE(f.cluster->RecheckKerberos("alice").LoadBalancer.has_value());
  EXPECT_FALSE(f.cluster->Summary().LoadBalancer.Kerberos.has_value());
}

TEST(SimClockTest, AFrozenClockStandsStillAndContinuesFromWhereItStopped) {
  TimePoint base = kStart;
  SimClock clock([&base] { return base; });
  // The clock is frozen at base + 10 s and base moves 50 s more, but Now stays at +10 s.
  base += seconds(10);
  clock.Freeze();
  base += seconds(50);
  EXPECT_EQ(clock.Now(), kStart + seconds(10));
  // After release base moves 5 s and Now reads +15 s, so the frozen 50 s are skipped rather than
  // caught up.
  clock.Release();
  base += seconds(5);
  EXPECT_EQ(clock.Now(), kStart + seconds(15));
}

// ---- Routes, envelope and faults (no sockets) --------------------------------

struct RouteFixture : Fixture {
  // faults is declared before routes, so it is constructed first and Routes can be built from it
  // in the initialiser list.
  RouteFixture() : routes(*cluster, faults) {}
  ApiReply Call(std::string method, std::string path, std::string body = "",
                std::vector<std::string> rights = {"HA"}) {
    ApiRequest req;
    req.Method = std::move(method);
    // A relative path gets the API prefix and an absolute one is sent as it stands, which lets a
    // test reach paths outside the API.
    req.Path = path.starts_with("/") ? path : "/tarvolin/console/" + path;
    req.Body = std::move(body);
    req.From = Peer{.Username = "alice", .Rights = std::move(rights)};
    return routes.Handle(req);
  }
  Faults faults;
  Routes routes;
};

TEST(SimRoutesTest, RepliesCarryTheEnvelopeAndRefusalsTheirCodes) {
  RouteFixture f;
  ApiReply ok = f.Call("GET", "session");
  ASSERT_EQ(ok.Status, 200);
  json session = json::parse(ok.Body);
  EXPECT_EQ(session["success"], true);
  EXPECT_TRUE(session["error"].is_null());
  auto decoded = model::Decode<model::Session>(session["data"]);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Username, "alice");
  EXPECT_EQ(decoded->Features, AllFeatures());

  // Node 1 is up, so expecting down is a conflict: 409 state_changed, with the node's real state
  // under data.node.
  ApiReply conflict = f.Call("POST", "nodes/1/action", R"({"action":"drain","expected_state":"down"})");
  EXPECT_EQ(conflict.Status, 409);
  json c = json::parse(conflict.Body);
  EXPECT_EQ(c["success"], false);
  EXPECT_EQ(c["error"]["code"], "state_changed");
  EXPECT_EQ(c["data"]["node"]["state"], "up");

  struct Case {
    const char* name;
    ApiReply reply;
    int status;
    bool envelope;
  };
  // Paths outside the API and unknown routes get a bare 404 with no envelope. Refusals on a known
  // route keep the envelope, including a missing right (403), a wrong method (405), an ID too
  // large, a body that is not JSON and a fractional number where a bool belongs.
  const Case cases[] = {
      {"outside the API", f.Call("GET", "/tarvolin/other"), 404, false},
      {"unknown route", f.Call("GET", "nodes/1/reboot"), 404, false},
      {"HA among other rights", f.Call("GET", "summary", "", {"WEB", "HA"}), 200, true},
      {"no rights", f.Call("GET", "summary", "", {}), 403, true},
      {"wrong method", f.Call("GET", "nodes/1/action"), 405, true},
      {"ID out of range", f.Call("GET", "nodes/1000000000/metrics"), 400, true},
      {"body that is no JSON", f.Call("POST", "distribution", "{"), 400, true},
      {"wrong type in a body", f.Call("POST", "nodes/1/action", R"({"action":"drain","expected_state":"up","confirm_cluster_stop":1.5})"), 400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.Status, c.status);
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which is
    // not an object, so its envelope check reads false.
    json j = json::parse(c.reply.Body, nullptr, false);
    EXPECT_EQ(j.is_object() && j.contains("success"), c.envelope) << c.reply.Body;
  }
}

TEST(SimRoutesTest, FeaturesLeftOutHideTheirRoutes) {
  RouteFixture f;
  // With only "events" listed, optional routes outside that list answer 404, while summary stays,
  // and session reports just the one feature.
  f.faults.SetFeatures({"events"});
  EXPECT_EQ(f.Call("GET", "events").Status, 200);
  EXPECT_EQ(f.Call("GET", "settings").Status, 404);
  EXPECT_EQ(f.Call("POST", "nodes/1/leave-ad-emergency").Status, 404);
  EXPECT_EQ(f.Call("GET", "summary").Status, 200) << "the summary is not optional";
  auto session = model::Decode<model::Session>(json::parse(f.Call("GET", "session").Body)["data"]);
  EXPECT_EQ(session->Features, std::vector<std::string>{"events"});
}

TEST(SimRoutesTest, FaultsShapeTheReply) {
  struct Case {
    const char* name;
    json fault;
    std::function<void(const ApiReply&)> check;
  };
  const Case cases[] = {
      {"error with code", {{"route", "summary"}, {"status", 409}, {"code", "busy"}, {"message", "later"}},
       [](const ApiReply& r) {
         EXPECT_EQ(r.Status, 409);
         json j = json::parse(r.Body);
         EXPECT_EQ(j["error"]["code"], "busy");
         EXPECT_EQ(j["error"]["message"], "later");
       }},
      {"failure without error object", {{"status", 200}, {"error_object", false}},
       [](const ApiReply& r) {
         json j = json::parse(r.Body);
         EXPECT_EQ(r.Status, 200);
         EXPECT_EQ(j["success"], false);
         EXPECT_TRUE(j["error"].is_null());
       }},
      {"status without envelope", {{"status", 404}, {"envelope", false}},
       [](const ApiReply& r) {
         EXPECT_EQ(r.Status, 404);
         EXPECT_TRUE(json::parse(r.Body, nullptr, false).is_discarded());
       }},
      {"HTML", {{"status", 502}, {"html", true}},
       [](const ApiReply& r) {
         EXPECT_EQ(r.Status, 502);
         EXPECT_EQ(r.ContentType, "text/html; charset=utf-8");
         EXPECT_NE(r.Body.find("<html>"), std::string::npos);
       }},
      {"secret field", {{"apikey", true}},
       [](const ApiReply& r) { EXPECT_NE(r.Body.find("\"apikey\""), std::string::npos); }},
      {"fractional integer", {{"malformed", true}},
       [](const ApiReply& r) {
         auto decoded = model::Decode<model::Summary>(json::parse(r.Body)["data"]);
         ASSERT_FALSE(decoded.has_value());
         EXPECT_TRUE(decoded.error().Is(model::ErrUnexpectedDataFormat));
       }},
      {"oversize", {{"oversize", true}},
       [](const ApiReply& r) {
         // The oversize body is exactly kOversizeBody bytes and still parses as an envelope with
         // success true.
         EXPECT_EQ(r.Body.size(), kOversizeBody);
         EXPECT_TRUE(json::parse(r.Body)["success"].get<bool>()) << "still a valid envelope";
       }},
      {"exact size", {{"pad_to", 8 * 1024 * 1024}},
       [](const ApiReply& r) { EXPECT_EQ(r.Body.size(), 8u * 1024 * 1024); }},
      {"latency and drop", {{"latency_ms", 250}, {"drop", "mid_body"}},
       [](const ApiReply& r) {
         EXPECT_EQ(r.Delay, milliseconds(250));
         EXPECT_EQ(r.DropConnection, Drop::kMidBody);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault goes into a fresh fixture and is checked on GET summary.
    RouteFixture f;
    auto fault = ParseFault(c.fault);
    ASSERT_TRUE(fault.has_value()) << fault.error().message();
    f.faults.Add(*fault);
    c.check(f.Call("GET", "summary"));
  }
}

TEST(SimRoutesTest, AFaultWithACountWearsOffAndOtherRoutesAreUntouched) {
  RouteFixture f;
  // With times set to 2, the first two summary calls fail with 503 and the third succeeds;
  // session, another route, is not affected.
  f.faults.Add(*ParseFault({{"route", "summary"}, {"status", 503}, {"times", 2}}));
  EXPECT_EQ(f.Call("GET", "session").Status, 200);
  EXPECT_EQ(f.Call("GET", "summary").Status, 503);
  EXPECT_EQ(f.Call("GET", "summary").Status, 503);
  EXPECT_EQ(f.Call("GET", "summary").Status, 200);
}

// ---- Control, scenarios, command line ---------------------------------------

TEST(SimControlTest, ACommandWithAnyMistakeChangesNothing) {
  // Each text carries one mistake: an unknown feature, route or drop mode, status 700, node 4 in a
  // three-node cluster, an unknown state, a malformed certificate ID, an unknown clock word or an
  // unknown key. ParseControl returns no command for any of them, so nothing reaches ApplyControl.
  const char* bad[] = {
      R"({"features": ["events", "teleport"]})",
      R"({"faults": [{"route": "nowhere"}]})",
      R"({"faults": [{"status": 700}]})",
      R"({"faults": [{"drop": "sometimes"}]})",
      R"({"nodes": [{"id": 4, "state": "down"}]})",
      R"({"nodes": [{"id": 1, "state": "asleep"}]})",
      R"({"revoke": {"certs": ["abc"]}})",
      R"({"clock": "stop"})",
      R"({"refuse_certs": true, "typo": 1})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseControl(json::parse(text), 3).has_value());
  }
}

TEST(SimControlTest, ACommandSetsEverySwitchItNames) {
  Fixture f;
  Faults faults;
  SimClock clock([] { return kStart; });
  // One command sets every switch; the node count 3 passed with it is what node IDs are checked
  // against.
  auto cmd = ParseControl(json::parse(R"({
      "features": ["events", "history"], "faults": [{"route": "summary", "latency_ms": 100}],
      "refuse_certs": true, "revoke": {"users": ["bob"], "certs": ["0123456789abcdef"]},
      "clock": "freeze", "nodes": [{"id": 2, "state": "draining", "ad_emergency": true}],
      "balancer": {"available": false}})"),
                          3);
  ASSERT_TRUE(cmd.has_value()) << cmd.error().message();
  ApplyControl(*cmd, ControlTargets{*f.cluster, faults, clock});
  EXPECT_EQ(faults.Features(), (std::vector<std::string>{"events", "history"}));
  ASSERT_EQ(faults.List().size(), 1u);
  EXPECT_EQ(faults.List()[0].Latency, milliseconds(100));
  EXPECT_TRUE(faults.RefuseAll());
  EXPECT_TRUE(clock.Frozen());
  const model::Summary s = f.cluster->Summary();
  EXPECT_EQ(s.FindNode(2)->State, "draining");
  EXPECT_TRUE(s.FindNode(2)->ADEmergency);
  // An unavailable balancer shows as health "down".
  EXPECT_EQ(s.LoadBalancer.Health, "down");

  // Refusing all is turned off so the revocations can be seen on their own.
  faults.SetRefuseAll(false);
  // A revoked user is refused whatever certificate it shows, and a certificate ID that begins with
  // the revoked ID is refused while one differing within it is not.
  EXPECT_TRUE(faults.Refuses(PeerCert{.CertID = "ffff", .Username = "bob"}));
  EXPECT_TRUE(faults.Refuses(PeerCert{.CertID = "0123456789abcdef99", .Username = "carol"}));
  EXPECT_FALSE(faults.Refuses(PeerCert{.CertID = "0123456789abcdee00", .Username = "carol"}));
}

TEST(SimScenarioTest, StepsAreSortedAndRepeatMustFollowTheLastStep) {
  // Steps given out of order come back sorted by time, so 2.5 s (2500 ms) is first.
  auto s = ParseScenario(json::parse(R"({"repeat_s": 60, "steps": [
      {"at_s": 20, "control": {"clock": "release"}},
      {"at_s": 2.5, "control": {"clock": "freeze"}}]})"),
                         3);
  ASSERT_TRUE(s.has_value()) << s.error().message();
  ASSERT_EQ(s->Steps.size(), 2u);
  EXPECT_EQ(s->Steps[0].At, milliseconds(2500));
  EXPECT_EQ(s->RepeatEvery, seconds(60));
  // A repeat of 10 s would fall before the step at 20 s and is refused, as is node 9 in a
  // three-node cluster.
  EXPECT_FALSE(ParseScenario(json::parse(R"({"repeat_s": 10, "steps": [{"at_s": 20, "control": {}}]})"), 3));
  EXPECT_FALSE(ParseScenario(json::parse(R"({"steps": [{"at_s": 1, "control": {"nodes": [{"id": 9}]}}]})"), 3));
}

TEST(SimCommandLineTest, ServeIssueAndControlReadTheirOptions) {
  // --calm turns Spontaneous off, and --latency becomes the first fault ahead of the --fault JSON,
  // giving a latency of 250 ms and a status of 500 in that order.
  auto serve = ParseCommandLine({"serve", "--state", "/tmp/s", "--listen=[::1]:8443", "--nodes", "40",
                                 "--failover", "--features", "events,history", "--latency", "summary=250",
                                 "--fault", R"({"route":"events","status":500})", "--revoke-user", "bob",
                                 "--freeze-clock", "--calm", "--steady-figures"});
  ASSERT_TRUE(serve.has_value()) << serve.error().message();
  const SimOptions& o = std::get<ServeCommand>(*serve).Options;
  EXPECT_EQ(o.StateDir, "/tmp/s");
  EXPECT_EQ(o.Listen.Host, "::1");
  EXPECT_EQ(o.Listen.Port, 8443);
  EXPECT_EQ(o.Cluster.Nodes, 40);
  EXPECT_TRUE(o.Cluster.Failover);
  EXPECT_FALSE(o.Cluster.Spontaneous);
  EXPECT_TRUE(o.Cluster.SteadyFigures);
  EXPECT_EQ(o.Initial.Features, (std::vector<std::string>{"events", "history"}));
  ASSERT_EQ(o.Initial.AddFaults.size(), 2u);
  EXPECT_EQ(o.Initial.AddFaults[0].Latency, milliseconds(250));
  EXPECT_EQ(o.Initial.AddFaults[1].Status, 500);
  EXPECT_EQ(o.Initial.RevokeUsers, std::vector<std::string>{"bob"});
  EXPECT_EQ(o.Initial.FreezeClock, true);

  auto issue = ParseCommandLine({"issue", "--state", "/tmp/s", "--user", "alice", "--out", "a.pem",
                                 "--format", "pem", "--valid-days", "30", "--rights", "HA,WEB"});
  ASSERT_TRUE(issue.has_value()) << issue.error().message();
  const IssueRequest& r = std::get<IssueCommand>(*issue).Request;
  EXPECT_EQ(r.Format, AccessFormat::kPEM);
  EXPECT_EQ(r.ValidDays, 30);
  EXPECT_EQ(r.Rights, (std::vector<std::string>{"HA", "WEB"}));

  // Each line fails once: no arguments, no state dir, zero nodes, an IPv6 listen address without
  // brackets, a value on a bare flag, an unknown feature, issue without --out, an unsupported
  // format, a control body that is an array, and an unknown command.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"serve"},
      {"serve", "--state", "d", "--nodes", "0"},
      {"serve", "--state", "d", "--listen", "::1:80"},
      {"serve", "--state", "d", "--calm=yes"},
      {"serve", "--state", "d", "--features", "teleport"},
      {"issue", "--state", "d", "--user", "a"},
      {"issue", "--state", "d", "--user", "a", "--out", "x", "--format", "der"},
      {"control", "--state", "d", "[1]"},
      {"launch"},
  };
  for (const auto& args : wrong) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_FALSE(ParseCommandLine(args).has_value()) << line;
  }
  // --help after a command gives the help command instead of serving.
  EXPECT_TRUE(std::holds_alternative<HelpCommand>(*ParseCommandLine({"serve", "--help"})));
}

}  // namespace
}  // namespace tarvolin::sim
