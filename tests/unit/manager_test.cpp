// The node action manager against a scripted backend: confirmations, the
// cluster-stop guard, send errors, verification against a clock that the
// backend moves, cancellation, Close, and the one journal record per action.
#include "actions/manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/journal.h"
#include "actions/rules.h"
#include "base/mutex.h"
#include "logs/logger.h"
#include "support/temp_dir.h"

namespace tarvolin::actions {
namespace {

using namespace std::chrono_literals;
using testing::ReadAll;
using testing::TempDir;

// Long enough for any test step on a loaded machine; never a measured time.
constexpr auto kPatience = 20s;

// One node as a test wants it: an id, a state string, and `ad`, which sets the node's ADEmergency
// flag; everything else is derived from the id.
struct NodeRow {
  int64_t id;
  std::string state;
  bool ad = false;
};

// Name and address are built from the id, so id 4 gives the name "proxy-4"; the prompt test checks
// exactly these derived fields.
model::Node MakeNode(const NodeRow& row) {
  model::Node n;
  n.ID = row.id;
  n.Name = "proxy-" + std::to_string(row.id);
  n.Address = "10.0.0." + std::to_string(row.id);
  n.Port = 3128;
  n.State = row.state;
  n.ADEmergency = row.ad;
  return n;
}

// Keeps the row order, so Nodes[0] is the first row; the rules tests pass s.Nodes[0] as the node
// acted on.
model::Summary MakeSummary(const std::vector<NodeRow>& nodes) {
  model::Summary s;
  for (const NodeRow& row : nodes) s.Nodes.push_back(MakeNode(row));
  return s;
}

// Only kind, code and status vary between tests; the rest is fixed text. Tests compare errors
// through message(), so two errors built with the same arguments compare equal. Status defaults to
// 409 for conflicts.
Error Classified(std::string kind, std::string code = "", int status = 409) {
  return Error(ClassifiedError{.Kind = std::move(kind),
                               .What = "drain of node 1",
                               .Target = "127.0.0.1:8443",
                               .Code = std::move(code),
                               .Cause = "refused by the test",
                               .Status = status});
}

// An applied reply carrying the node as the reply reports it. When a later read no longer lists
// the node, the "node missing" case expects the observed state to come from this node.
model::ActionOutcome Accepted(const NodeRow& node) {
  model::ActionOutcome out;
  out.Result = model::ActionResult{.Action = "",
                                   .Applied = true,
                                   .Persistent = false,
                                   .Node = MakeNode(node),
                                   .ObservedAtMs = 0};
  return out;
}

// A failed send. The optional conflict node is what the server reported for the node; the
// state-changed tests expect the manager to use it as the node's current state.
model::ActionOutcome Refused(Error err, std::optional<NodeRow> conflict = std::nullopt) {
  model::ActionOutcome out;
  out.Result = std::unexpected(std::move(err));
  if (conflict) out.ConflictNode = MakeNode(*conflict);
  return out;
}

// A clock that only the test and the backend move.
class FakeClock {
 public:
  // Locked because the manager's tasks, the backend and the test all read and move the clock from
  // different threads.
  TimePoint Now() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return now_;
  }
  void Advance(std::chrono::milliseconds d) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    now_ += d;
  }
  // Captures `this`, so the clock must outlive any manager using it; in the fixture clock_ is
  // declared before manager_ and so is destroyed after it.
  Clock AsClock() {
    return [this] { return Now(); };
  }

 private:
  Mutex mu_;
  // A fixed start instant, so StartedAt and EndedAt can be compared exactly with values taken from
  // Now().
  TimePoint now_ GUARDED_BY(mu_) = TimePoint(std::chrono::seconds(1700000000));
};

// The session side, scripted: replies to sends in order, the cluster state of
// each read, and gates that hold a call until the test releases it (or the
// manager cancels it).
class FakeBackend : public Backend {
 public:
  // What one send received: `ad` is true for LeaveADEmergency, whose request stays default;
  // NodeAction records the request as given.
  struct Sent {
    int64_t node = 0;
    bool ad = false;
    model::ActionRequest request{};
  };
  using SummaryFunc = std::function<Result<model::Summary>(int call)>;

  explicit FakeBackend(FakeClock* clock) : clock_(clock) {}

  // Replies are used first in, first out, one per send; a send that finds the queue empty answers
  // with a plain "no reply scripted" error.
  void QueueReply(model::ActionOutcome reply) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    replies_.push_back(std::move(reply));
  }
  // `f` answers the n-th read (from 1). Each read moves the clock by `step`.
  void SetSummaries(SummaryFunc f, std::chrono::milliseconds step = 1s) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    summaries_ = std::move(f);
    step_ = step;
  }
  // SignalAll wakes WaitForSends waiters; held sends also recheck on their own every 2ms.
  void HoldSends(bool hold) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    holdSends_ = hold;
    cv_.SignalAll();
  }
  // Returns a copy, so callers inspect it without holding the lock while sends continue.
  std::vector<Sent> SentSoFar() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return sent_;
  }
  // Counts every FetchSummary call, failing ones included; tests subtract an earlier count to get
  // the reads of one case.
  int Fetches() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return fetches_;
  }
  // True once `n` sends have started.
  bool WaitForSends(size_t n) EXCLUDES(mu_) {
    // The deadline is fixed before taking the lock, so time spent waiting for the lock counts
    // against kPatience.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    MutexLock lock(&mu_);
    while (sent_.size() < n) {
      // On timeout the count is checked once more, so a send that landed at the deadline still
      // counts.
      if (!cv_.WaitUntil(until)) return sent_.size() >= n;
    }
    return true;
  }

  // The script and step are copied under the lock and run outside it, so a script may be replaced
  // while a read is in flight. The clock moves after the answer is computed: with a 1s step, the
  // third read leaves the clock 3s past where it started, which is how EndedAt becomes opened +
  // 3s.
  Result<model::Summary> FetchSummary(const Context&) override EXCLUDES(mu_) {
    SummaryFunc f;
    int call;
    std::chrono::milliseconds step;
    {
      MutexLock lock(&mu_);
      call = ++fetches_;
      f = summaries_;
      step = step_;
    }
    // With no script every read fails.
    Result<model::Summary> s = f ? f(call) : Fail("no cluster state scripted");
    clock_->Advance(step);
    return s;
  }
  // Both send paths go through send(); only `ad` tells them apart in SentSoFar.
  model::ActionOutcome LeaveADEmergency(const Context& ctx, int64_t nodeID) override
      EXCLUDES(mu_) {
    return send(ctx, Sent{.node = nodeID, .ad = true, .request = {}});
  }
  model::ActionOutcome NodeAction(const Context& ctx, int64_t nodeID,
                                  const model::ActionRequest& request) override EXCLUDES(mu_) {
    return send(ctx, Sent{.node = nodeID, .ad = false, .request = request});
  }

 private:
  // The send is recorded before any holding, so WaitForSends sees it as started while it is still
  // held. Nothing outside this class signals cv_, so cancellation is noticed by polling in 2ms
  // slices.
  model::ActionOutcome send(const Context& ctx, Sent sent) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    sent_.push_back(std::move(sent));
    cv_.SignalAll();
    while (holdSends_ && !ctx.Cancelled()) {
      cv_.WaitUntil(std::chrono::steady_clock::now() + 2ms);
    }
    // A cancelled send answers as unreachable with status 0; the send-error test expects that kind
    // to end as Failed, which is what Close during a send records. Cancellation is checked before
    // the reply queue, so no scripted reply is needed for that path.
    if (ctx.Cancelled()) return Refused(Classified("unreachable", "", 0));
    if (replies_.empty()) return Refused(Error("no reply scripted"));
    model::ActionOutcome reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

  // Not owned; the clock must outlive the backend.
  FakeClock* const clock_;
  Mutex mu_;
  CondVar cv_{&mu_};
  std::deque<model::ActionOutcome> replies_ GUARDED_BY(mu_);
  SummaryFunc summaries_ GUARDED_BY(mu_);
  // Default step of one second per read, matching the arithmetic in the verification tests.
  std::chrono::milliseconds step_ GUARDED_BY(mu_) = 1s;
  bool holdSends_ GUARDED_BY(mu_) = false;
  std::vector<Sent> sent_ GUARDED_BY(mu_);
  // 1-based: the first read passes call == 1 to the script.
  int fetches_ GUARDED_BY(mu_) = 0;
};

// Every update, with the phase the manager reported for the node from inside
// the callback (which shows the callback runs without the manager's lock).
class Recorder {
 public:
  // phaseInCallback is what Manager::Phase returned from inside the callback; a test compares it
  // with the update's own phase.
  struct Seen {
    Update update;
    Phase phaseInCallback;
  };

  // The callback captures `this` and `m`, so the recorder must outlive every callback the manager
  // can still make. The manager is queried before mu_ is taken, so the recorder never holds its
  // own lock while calling into the manager.
  void Attach(Manager* m) {
    m->SetOnUpdate([this, m](const Update& u) {
      const Phase now = m->Phase(u.NodeID);
      MutexLock lock(&mu_);
      seen_.push_back({u, now});
      cv_.SignalAll();
    });
  }
  // A copy, safe to iterate while updates keep arriving.
  std::vector<Seen> All() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return seen_;
  }
  // The `nth` update of `node` with an outcome, waiting for it.
  std::optional<Update> WaitForEnd(int64_t node, int nth = 1) EXCLUDES(mu_) {
    // An "end" is any update whose Outcome is not None. nth counts ends of the same node, for
    // tests that run several actions on one node in turn.
    return WaitFor(
        [node](const Update& u) { return u.NodeID == node && u.Outcome != Outcome::None; }, nth);
  }
  std::optional<Update> WaitForPhase(int64_t node, Phase phase) EXCLUDES(mu_) {
    return WaitFor([node, phase](const Update& u) { return u.NodeID == node && u.Phase == phase; });
  }
  // Each wake rescans every update from the start, so matches that arrived before the call count
  // too: with nth == 2 it returns the second match in arrival order. Gives nullopt once kPatience
  // passes without enough matches.
  std::optional<Update> WaitFor(const std::function<bool(const Update&)>& match, int nth = 1)
      EXCLUDES(mu_) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    MutexLock lock(&mu_);
    for (;;) {
      int found = 0;
      for (const Seen& s : seen_) {
        if (match(s.update) && ++found == nth) return s.update;
      }
      if (!cv_.WaitUntil(until)) return std::nullopt;
    }
  }
  // The phases of one node in the order their updates arrived.
  std::vector<Phase> Phases(int64_t node) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    std::vector<Phase> phases;
    for (const Seen& s : seen_) {
      if (s.update.NodeID == node) phases.push_back(s.update.Phase);
    }
    return phases;
  }

 private:
  Mutex mu_;
  CondVar cv_{&mu_};
  std::vector<Seen> seen_ GUARDED_BY(mu_);
};

// The identity the manager stamps into each record; the confirmed-action test checks that each
// field is copied unchanged.
const Identity kWho{.ProfileID = "prof-7",
                   .ClusterName = "127.0.0.1:8443",
                   .CertUsername = "ops",
                   .WindowsUser = "CORP\\alice"};

// A manager over the fake backend, a real journal and a real log file, with
// verification reading the state every millisecond.
class ManagerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_, clock_, backend_ and journal_ exist before
  // the manager that points at them and are destroyed after it.
  ManagerTest() : backend_(&clock_), journal_(dir_ / "actions.jsonl") {
    // The logger writes under dir_/logs; LogText reads console.log from there.
    logger_ = *logs::Logger::New(dir_ / "logs");
    manager_ = std::make_unique<Manager>(&backend_, &journal_, logger_, kWho);
    // The clock is set before any Prepare, so StartedAt and EndedAt use fake time.
    manager_->SetClock(clock_.AsClock());
    // Reads one real millisecond apart keep the tests fast; the verification window itself is
    // measured on the fake clock, which only reads move.
    manager_->SetVerifyEvery(1ms);
    recorder_.Attach(manager_.get());
  }
  // Close ends any action still running before the members it uses go away. Some tests call Close
  // themselves first, so this second call has to be accepted.
  ~ManagerTest() override { manager_->Close(); }

  // Reads the whole journal from offset 0; the error message is only built when the check fails.
  std::vector<Record> Journal() {
    Log::ReadResult r = journal_.Read(0);
    EXPECT_FALSE(r.Err) << r.Err->message();
    return r.Records;
  }
  std::string LogText() { return ReadAll(dir_ / "logs" / "console.log"); }

  // Prepares and confirms (with the cluster-stop flag) `action` on `node`.
  void Start(const model::Summary& summary, int64_t node, std::string_view action) {
    ASSERT_TRUE(manager_->Prepare(summary, true, node, action).has_value());
    Result<bool> second = manager_->Confirm(node, true);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    ASSERT_FALSE(*second);
  }

  TempDir dir_;
  FakeClock clock_;
  FakeBackend backend_;
  Log journal_;
  std::shared_ptr<logs::Logger> logger_;
  Recorder recorder_;
  std::unique_ptr<Manager> manager_;
};

// ---- Rules --------------------------------------------------------------------

TEST(ActionRulesTest, TargetReachedFollowsEachActionsTargetState) {
  // Each case pairs an action with an observed state and whether that counts as reached.
  struct Case {
    std::string_view action, observed;
    bool want;
  };
  // "enable" accepts "partial" as reached while ExpectedState("enable") is "up"; an unknown action
  // such as "reboot" never reaches anything.
  const Case cases[] = {
      {"drain", "draining", true},       {"drain", "maintenance", false},
      {"disable", "maintenance", true},  {"disable", "draining", false},
      {"enable", "up", true},            {"enable", "partial", true},
      {"enable", "draining", false},     {"out_of_service", "out_of_service", true},
      {"out_of_service", "maintenance", false},
      {"leave_ad_emergency", "ad_normal", true},
      {"leave_ad_emergency", "ad_emergency", false},
      {"reboot", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetReached(c.action, c.observed), c.want) << c.action << " / " << c.observed;
  }
  EXPECT_EQ(ExpectedState("leave_ad_emergency"), "ad_normal");
  EXPECT_EQ(ExpectedState("enable"), "up");
}

TEST(ActionRulesTest, ClusterStopIsAskedWhenNoOtherNodeServesOrTheStateIsNotFresh) {
  struct Case {
    std::string name;
    std::string action;
    bool fresh;
    std::string otherState;  // state of node 2; node 1 is acted on
    bool want;
  };
  // The stop is asked for drain, disable and out_of_service when node 2 is down or draining, or
  // when the state is not fresh; never for enable or leaving emergency mode, even on a stale
  // state.
  const Case cases[] = {
      {"drain of the only serving node", "drain", true, "down", true},
      {"drain with another node partial", "drain", true, "partial", false},
      {"disable with the other draining", "disable", true, "draining", true},
      {"out of service with the other up", "out_of_service", true, "up", false},
      {"drain on a stale state", "drain", false, "up", true},
      {"disable on a stale state", "disable", false, "up", true},
      {"out of service on a stale state", "out_of_service", false, "up", true},
      {"enable never", "enable", false, "down", false},
      {"leaving emergency never", "leave_ad_emergency", false, "down", false},
  };
  for (const Case& c : cases) {
    const model::Summary s = MakeSummary({{1, "up"}, {2, c.otherState}});
    const Prompt p = BuildPrompt(c.action, c.fresh, s.Nodes[0], s);
    EXPECT_EQ(p.NeedsClusterStop, c.want) << c.name;
    // Only out_of_service is expected to be marked persistent.
    EXPECT_EQ(p.Persistent, c.action == "out_of_service") << c.name;
    EXPECT_FALSE(p.StateChanged) << c.name;
  }
}

TEST(ActionRulesTest, PromptTakesUsersFromTheAgentThenFromSessions) {
  struct Case {
    std::string name;
    std::optional<int64_t> agentUsers;
    bool hasAgent;
    std::optional<int64_t> sessions;
    std::optional<int64_t> want;
  };
  // Agent users take precedence; without them the current session count is used; with neither,
  // Users stays empty.
  const Case cases[] = {
      {"agent users win", 12, true, 40, 12},
      {"agent without users falls back to sessions", std::nullopt, true, 40, 40},
      {"no agent falls back to sessions", std::nullopt, false, 7, 7},
      {"nothing known stays absent", std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    model::Summary s = MakeSummary({{4, "partial"}});
    model::Node& n = s.Nodes[0];
    if (c.hasAgent) n.Agent = model::Agent{.Reply = "ok", .Users = c.agentUsers};
    n.SessionsCurrent = c.sessions;
    const Prompt p = BuildPrompt("disable", true, n, s);
    EXPECT_EQ(p.Users, c.want) << c.name;
    EXPECT_EQ(p.NodeID, 4) << c.name;
    EXPECT_EQ(p.NodeName, "proxy-4") << c.name;
    EXPECT_EQ(p.Address, "10.0.0.4") << c.name;
    EXPECT_EQ(p.Port, 3128) << c.name;
    EXPECT_EQ(p.State, "partial") << c.name;
    EXPECT_EQ(p.Action, "disable") << c.name;
  }
}

// ---- Prepare, Confirm, Cancel ---------------------------------------------------

TEST_F(ManagerTest, PrepareRefusesWhatCannotBeActedOn) {
  // Node 2 is in emergency mode, so only it may leave; node 3 is prepared first so the busy case
  // has a node in Confirming.
  const model::Summary s = MakeSummary({{1, "up"}, {2, "up", true}, {3, "up"}});
  ASSERT_TRUE(manager_->Prepare(s, true, 3, "drain").has_value());
  struct Case {
    std::string name;
    int64_t node;
    std::string action;
    std::string_view want;
  };
  // Each refusal carries one of the manager's fixed error messages, compared as text.
  const Case cases[] = {
      {"unknown action", 1, "reboot", kErrUnknownAction},
      {"node not in the state", 9, "drain", kErrNodeNotInState},
      {"leaving emergency of a normal node", 1, "leave_ad_emergency", kErrNotInADEmergency},
      {"busy node", 3, "disable", kErrInProgress},
  };
  for (const Case& c : cases) {
    Result<Prompt> p = manager_->Prepare(s, true, c.node, c.action);
    ASSERT_FALSE(p.has_value()) << c.name;
    EXPECT_EQ(p.error().message(), c.want) << c.name;
  }
  // A busy node 3 does not stop another node from being prepared.
  EXPECT_TRUE(manager_->Prepare(s, true, 2, "leave_ad_emergency").has_value());
  // A refused Prepare leaves the node Idle, while the accepted one leaves node 3 Confirming and
  // busy.
  EXPECT_EQ(manager_->Phase(1), Phase::Idle);
  EXPECT_FALSE(manager_->Busy(1));
  EXPECT_EQ(manager_->Phase(3), Phase::Confirming);
  EXPECT_TRUE(manager_->Busy(3));
  EXPECT_TRUE(recorder_.All().empty()) << "Prepare emits nothing";
  EXPECT_TRUE(Journal().empty()) << "refusals are not recorded";
}

// Node 2 is down, so node 1 is the only serving node and drain needs the cluster-stop
// confirmation.
TEST_F(ManagerTest, DrainOfTheOnlyServingNodeAsksForTheSecondConfirmation) {
  const model::Summary s = MakeSummary({{1, "up"}, {2, "down"}});
  backend_.QueueReply(Accepted({1, "up"}));
  backend_.SetSummaries([](int) -> Result<model::Summary> {
    return MakeSummary({{1, "draining"}, {2, "down"}});
  });

  Result<Prompt> p = manager_->Prepare(s, true, 1, "drain");
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->NeedsClusterStop);
  // Confirming without the flag returns true, meaning a second confirmation is needed; each
  // attempt keeps the phase and emits one update with the same prompt, two in all.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<bool> second = manager_->Confirm(1, false);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(*second) << "attempt " << attempt;
    EXPECT_EQ(manager_->Phase(1), Phase::ConfirmingClusterStop);
  }
  std::vector<Recorder::Seen> seen = recorder_.All();
  ASSERT_EQ(seen.size(), 2u);
  for (const Recorder::Seen& s2 : seen) {
    EXPECT_EQ(s2.update.Phase, Phase::ConfirmingClusterStop);
    ASSERT_TRUE(s2.update.Prompt);
    EXPECT_EQ(*s2.update.Prompt, *p);
  }
  EXPECT_TRUE(backend_.SentSoFar().empty()) << "nothing is sent before the second confirmation";

  // With the flag the action starts. The request's ExpectedState is the state seen at Prepare
  // ("up"), not the target "draining" that the record holds.
  Result<bool> second = manager_->Confirm(1, true);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*second);
  std::optional<Update> end = recorder_.WaitForEnd(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Confirmed);
  std::vector<FakeBackend::Sent> sent = backend_.SentSoFar();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request, (model::ActionRequest{.Action = "drain",
                                                   .ExpectedState = "up",
                                                   .ConfirmClusterStop = true}));
}

TEST_F(ManagerTest, ConfirmSendsTheClusterStopFlagOnlyWhenTheStopIsNeeded) {
  struct Case {
    std::string name;
    std::string otherState;
    bool flag;
    bool wantSent;
  };
  // Node 100 is the other node; only a first confirmation that needs the stop sends the flag, even
  // when the caller passes it.
  const Case cases[] = {
      {"flag on a first confirmation that needs the stop", "down", true, true},
      {"flag ignored when another node serves", "up", true, false},
      {"no flag, another node serves", "up", false, false},
  };
  // Each case uses a new node id, so earlier cases never leave the node busy, and sends pile up:
  // after case n there are n sends.
  int64_t node = 0;
  for (const Case& c : cases) {
    ++node;
    const model::Summary s = MakeSummary({{node, "up"}, {100, c.otherState}});
    // A server error ends the action as Failed at once, with no verification reads, so each case
    // finishes quickly.
    backend_.QueueReply(Refused(Classified("server_error", "", 500)));
    ASSERT_TRUE(manager_->Prepare(s, true, node, "disable").has_value()) << c.name;
    Result<bool> second = manager_->Confirm(node, c.flag);
    ASSERT_TRUE(second.has_value()) << c.name;
    EXPECT_FALSE(*second) << c.name;
    ASSERT_TRUE(recorder_.WaitForEnd(node)) << c.name;
    std::vector<FakeBackend::Sent> sent = backend_.SentSoFar();
    ASSERT_EQ(sent.size(), static_cast<size_t>(node)) << c.name;
    EXPECT_EQ(sent.back().request.ConfirmClusterStop, c.wantSent) << c.name;
    EXPECT_EQ(sent.back().node, node) << c.name;
  }
}

TEST_F(ManagerTest, ConfirmWithoutAnOpenConfirmationFails) {
  Result<bool> r = manager_->Confirm(5, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), kErrNoConfirmation);
}

// Cancel in Confirming ends the action with a record whose observed state is the prepared "up";
// once the send has started, Cancel is ignored.
TEST_F(ManagerTest, CancelClosesAConfirmationButNotARunningAction) {
  const model::Summary s = MakeSummary({{1, "up"}, {2, "up"}});
  ASSERT_TRUE(manager_->Prepare(s, true, 1, "disable").has_value());
  manager_->Cancel(1);
  EXPECT_EQ(manager_->Phase(1), Phase::Idle);
  std::optional<Update> end = recorder_.WaitForEnd(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Cancelled);
  EXPECT_FALSE(end->Err);
  ASSERT_TRUE(end->Record);
  EXPECT_EQ(end->Record->ObservedState, "up");
  EXPECT_EQ(end->Record->Outcome, "cancelled");

  backend_.HoldSends(true);
  backend_.QueueReply(Accepted({1, "up"}));
  backend_.SetSummaries([](int) -> Result<model::Summary> {
    return MakeSummary({{1, "maintenance"}, {2, "up"}});
  });
  Start(s, 1, "disable");
  ASSERT_TRUE(backend_.WaitForSends(1));
  manager_->Cancel(1);
  // Still Sending after Cancel: the held send keeps running.
  EXPECT_EQ(manager_->Phase(1), Phase::Sending);
  backend_.HoldSends(false);
  ASSERT_TRUE(recorder_.WaitFor([](const Update& u) { return u.Outcome == Outcome::Confirmed; }));

  // The journal lists the newer record first: the confirmed action ended after the cancelled one.
  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Outcome, "confirmed");
  EXPECT_EQ(records[1].Outcome, "cancelled");
}

// ---- Running an action ------------------------------------------------------------

TEST_F(ManagerTest, AConfirmedActionLeavesOneRecordAndReturnsToIdle) {
  const model::Summary s = MakeSummary({{1, "up"}, {2, "up"}});
  const TimePoint opened = clock_.Now();
  backend_.QueueReply(Accepted({1, "up"}));
  // The node reads "up" twice before it shows "draining".
  backend_.SetSummaries([](int call) -> Result<model::Summary> {
    // Reads 1 and 2 show "up", read 3 shows "draining"; with one second per read that is three
    // reads and EndedAt = opened + 3s.
    return MakeSummary({{1, call < 3 ? "up" : "draining"}, {2, "up"}});
  });
  Start(s, 1, "drain");
  std::optional<Update> end = recorder_.WaitForEnd(1);
  ASSERT_TRUE(end);
  // Closed before the checks so the journal and log are complete.
  manager_->Close();

  EXPECT_EQ(end->Outcome, Outcome::Confirmed);
  EXPECT_EQ(end->Phase, Phase::Idle);
  EXPECT_FALSE(end->Err);
  EXPECT_EQ(backend_.Fetches(), 3);
  // Three updates: Sending, Verifying, Idle. Prepare emits nothing, and the flagged confirmation
  // needs no stop, so no Confirming update appears.
  EXPECT_EQ(recorder_.Phases(1),
            (std::vector<Phase>{Phase::Sending, Phase::Verifying, Phase::Idle}));
  for (const Recorder::Seen& seen : recorder_.All()) {
    EXPECT_EQ(seen.phaseInCallback, seen.update.Phase) << PhaseName(seen.update.Phase);
  }

  ASSERT_TRUE(end->Record);
  const Record& r = *end->Record;
  EXPECT_EQ(r.ID.size(), 36u);
  EXPECT_EQ(r.ProfileID, "prof-7");
  EXPECT_EQ(r.ClusterName, "127.0.0.1:8443");
  EXPECT_EQ(r.CertUsername, "ops");
  EXPECT_EQ(r.WindowsUser, "CORP\\alice");
  EXPECT_EQ(r.NodeID, 1);
  EXPECT_EQ(r.NodeName, "proxy-1");
  EXPECT_EQ(r.Action, "drain");
  EXPECT_EQ(r.PreviousState, "up");
  // The record's ExpectedState is the action's target, unlike the request's ExpectedState.
  EXPECT_EQ(r.ExpectedState, "draining");
  EXPECT_EQ(r.ObservedState, "draining");
  EXPECT_EQ(r.Outcome, "confirmed");
  EXPECT_EQ(r.Error, "");
  // Start does not move the clock, so the start is the instant taken before Prepare.
  EXPECT_EQ(r.StartedAt, opened);
  EXPECT_EQ(r.EndedAt, opened + 3s);

  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  // The record sent in the update is the one written to the journal.
  EXPECT_EQ(records[0], r);
  const std::string log = LogText();
  EXPECT_NE(log.find("node action"), std::string::npos) << log;
  EXPECT_NE(log.find("outcome=confirmed"), std::string::npos) << log;
  EXPECT_NE(log.find("node=proxy-1"), std::string::npos) << log;
}

TEST_F(ManagerTest, AnActionThatNeverReachesItsStateEndsUnconfirmed) {
  struct Case {
    std::string name;
    // The n-th read: the state of node 1, absent when the node is missing,
    // or an error.
    std::function<Result<model::Summary>(int)> read;
    std::string wantObserved;
    std::string wantError;
  };
  const Case cases[] = {
      {"node stays up",
       [](int) -> Result<model::Summary> { return MakeSummary({{1, "up"}, {2, "up"}}); }, "up",
       ""},
      {"node missing keeps the reply's state",
       [](int) -> Result<model::Summary> { return MakeSummary({{2, "up"}}); }, "partial", ""},
      {"last read failed",
       [](int call) -> Result<model::Summary> {
         // Reads 14 and 15 fail; read 13 still says "up", so that stays the observed state and the
         // last error is kept.
         if (call >= 14) return Fail("summary unavailable");
         return MakeSummary({{1, "up"}, {2, "up"}});
       },
       "up", "summary unavailable"},
      {"an earlier failure is forgotten",
       [](int call) -> Result<model::Summary> {
         // Only read 2 fails; later reads succeed, so no error is kept, and "down" is not the
         // drain target.
         if (call == 2) return Fail("summary unavailable");
         return MakeSummary({{1, "down"}, {2, "up"}});
       },
       "down", ""},
  };
  // A 15s window with one second per read gives exactly fifteen reads per case.
  manager_->SetVerifyFor(15s);
  const int64_t node = 1;
  int ended = 0;
  for (const Case& c : cases) {
    const int before = backend_.Fetches();
    // `c` is captured by reference, which holds because the cases array outlives the loop.
    // Subtracting `before` makes each case see its own reads numbered from 1, although the
    // backend's count keeps growing.
    backend_.SetSummaries([&c, before](int call) { return c.read(call - before); });
    backend_.QueueReply(Accepted({node, "partial"}));
    Start(MakeSummary({{node, "up"}, {2, "up"}}), node, "drain");
    // Every case acts on node 1, so the n-th end of node 1 belongs to the n-th case.
    std::optional<Update> end = recorder_.WaitForEnd(node, ++ended);
    ASSERT_TRUE(end) << c.name;
    ASSERT_TRUE(end->Record) << c.name;
    EXPECT_EQ(end->Record->ObservedState, c.wantObserved) << c.name;
    EXPECT_EQ(end->Outcome, Outcome::Unconfirmed) << c.name;
    EXPECT_EQ(end->Record->Error, c.wantError) << c.name;
    EXPECT_EQ(end->Err.has_value(), !c.wantError.empty()) << c.name;
    // The clock moves one second per read: fifteen reads fill the window.
    EXPECT_EQ(backend_.Fetches() - before, 15) << c.name;
    EXPECT_EQ(manager_->Phase(node), Phase::Idle) << c.name;
  }
  // One record for each case.
  EXPECT_EQ(Journal().size(), std::size(cases));
}

TEST_F(ManagerTest, LeavingEmergencyModeIsVerifiedInItsOwnLongerWindow) {
  // The normal window is 2s and the emergency window 60s, so reading past the second mark proves
  // the longer window applies.
  manager_->SetVerifyFor(2s);
  manager_->SetVerifyADFor(60s);
  // The reply already says normal; only the reads count, and they show the
  // flag set for thirty seconds.
  backend_.QueueReply(Accepted({3, "up", false}));
  backend_.SetSummaries([](int call) -> Result<model::Summary> {
    // Reads 1 to 30 show the flag set; read 31 shows it cleared and confirms, hence 31 reads.
    return MakeSummary({{3, "up", call <= 30}, {4, "up"}});
  });
  Start(MakeSummary({{3, "up", true}, {4, "up"}}), 3, "leave_ad_emergency");
  std::optional<Update> end = recorder_.WaitForEnd(3);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Confirmed);
  EXPECT_EQ(backend_.Fetches(), 31);
  ASSERT_TRUE(end->Record);
  // For leaving emergency mode the states come from the flag, "ad_emergency" and "ad_normal", not
  // from the node's "up".
  EXPECT_EQ(end->Record->PreviousState, "ad_emergency");
  EXPECT_EQ(end->Record->ExpectedState, "ad_normal");
  EXPECT_EQ(end->Record->ObservedState, "ad_normal");
  std::vector<FakeBackend::Sent> sent = backend_.SentSoFar();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].ad);
}

TEST_F(ManagerTest, ClosingDuringVerificationRecordsVerificationInterrupted) {
  // Reads an hour apart in a two-hour window keep verification waiting, so only Close can end it.
  manager_->SetVerifyEvery(std::chrono::hours(1));
  manager_->SetVerifyFor(std::chrono::hours(2));
  backend_.QueueReply(Accepted({1, "up"}));
  backend_.SetSummaries(
      [](int) -> Result<model::Summary> { return MakeSummary({{1, "up"}, {2, "up"}}); });
  Start(MakeSummary({{1, "up"}, {2, "up"}}), 1, "disable");
  ASSERT_TRUE(recorder_.WaitForPhase(1, Phase::Verifying));

  manager_->Close();
  // Close returns only once the action has its record.
  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, "unconfirmed");
  EXPECT_EQ(records[0].Error, kErrVerificationInterrupted);
  EXPECT_EQ(records[0].ObservedState, "up");
  EXPECT_EQ(manager_->Phase(1), Phase::Idle);

  // After Close, Prepare refuses with the closed error.
  Result<Prompt> later = manager_->Prepare(MakeSummary({{1, "up"}}), true, 1, "drain");
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().message(), kErrClosed);
}

// No reply is queued: Close cancels the held send, which answers as unreachable, so the record is
// "failed" with the prepared state.
TEST_F(ManagerTest, ClosingDuringASendEndsTheActionWithItsRecord) {
  backend_.HoldSends(true);
  Start(MakeSummary({{1, "up"}, {2, "up"}}), 1, "drain");
  ASSERT_TRUE(backend_.WaitForSends(1));
  manager_->Close();
  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, "failed");
  EXPECT_EQ(records[0].ObservedState, "up");
}

// Start returns while the first send is still held, so sends run off the caller's thread and two
// nodes can be in Sending at once.
TEST_F(ManagerTest, ActionsOnDifferentNodesRunSideBySide) {
  const model::Summary s = MakeSummary({{1, "up"}, {2, "up"}, {3, "up"}});
  backend_.HoldSends(true);
  backend_.QueueReply(Accepted({1, "up"}));
  backend_.QueueReply(Accepted({2, "up"}));
  backend_.SetSummaries([](int) -> Result<model::Summary> {
    return MakeSummary({{1, "maintenance"}, {2, "maintenance"}, {3, "up"}});
  });
  Start(s, 1, "disable");
  Start(s, 2, "disable");
  ASSERT_TRUE(backend_.WaitForSends(2));
  EXPECT_EQ(manager_->Phase(1), Phase::Sending);
  EXPECT_EQ(manager_->Phase(2), Phase::Sending);
  backend_.HoldSends(false);
  ASSERT_TRUE(recorder_.WaitForEnd(1));
  ASSERT_TRUE(recorder_.WaitForEnd(2));
  EXPECT_EQ(Journal().size(), 2u);
}

// ---- Send errors --------------------------------------------------------------------

TEST_F(ManagerTest, SendErrorsOfNodeActionsEndTheActionByKind) {
  struct Case {
    std::string name;
    Error err;
    Outcome want;
  };
  // Conflicts other than state changes, entitlement and bad responses end as Refused; unreachable,
  // server, client and unclassified errors end as Failed.
  const Case cases[] = {
      {"other conflict", Classified("conflict", "action_in_progress"), Outcome::Refused},
      {"not entitled", Classified("not_entitled", "", 403), Outcome::Refused},
      {"bad response", Classified("bad_response", "bad_request", 400), Outcome::Refused},
      {"unreachable", Classified("unreachable", "", 0), Outcome::Failed},
      {"server error", Classified("server_error", "haproxy_unavailable", 503), Outcome::Failed},
      {"client rejected", Classified("client_rejected", "", 0), Outcome::Failed},
      {"unclassified", Error("socket closed"), Outcome::Failed},
  };
  int64_t node = 0;
  for (const Case& c : cases) {
    ++node;
    // The conflict node says "down", yet the record keeps the prepared "partial": for these errors
    // the conflict node is not used.
    backend_.QueueReply(Refused(c.err, NodeRow{node, "down"}));
    Start(MakeSummary({{node, "partial"}, {100, "up"}}), node, "disable");
    std::optional<Update> end = recorder_.WaitForEnd(node);
    ASSERT_TRUE(end) << c.name;
    EXPECT_EQ(end->Outcome, c.want) << c.name;
    ASSERT_TRUE(end->Err) << c.name;
    EXPECT_EQ(end->Err->message(), c.err.message()) << c.name;
    ASSERT_TRUE(end->Record) << c.name;
    EXPECT_EQ(end->Record->ObservedState, "partial") << c.name;
    EXPECT_EQ(end->Record->Error, c.err.message()) << c.name;
    EXPECT_EQ(manager_->Phase(node), Phase::Idle) << c.name;
  }
  // Zero reads in all: no case reaches verification.
  EXPECT_EQ(backend_.Fetches(), 0) << "a refused action is not verified";
  EXPECT_EQ(Journal().size(), std::size(cases));
}

TEST_F(ManagerTest, StateChangedReopensTheConfirmationWithTheNewState) {
  struct Case {
    std::string name;
    std::optional<NodeRow> conflict;
    std::optional<model::Summary> fresh;  // the read after the refusal; error when absent
    std::string wantState;
    bool wantClusterStop;
    int wantFetches;
  };
  // A conflict node gives the new state "partial"; a read happens only then. The cluster stop is
  // asked only when that read succeeds, lists the node, and shows node 2 down. Without a conflict
  // node there is no read and the state stays "up".
  const Case cases[] = {
      {"conflict node and a fresh state", NodeRow{1, "partial"},
       MakeSummary({{1, "partial"}, {2, "down"}}), "partial", true, 1},
      {"conflict node, the read fails", NodeRow{1, "partial"}, std::nullopt, "partial", false, 1},
      {"conflict node, missing from the fresh state", NodeRow{1, "partial"},
       MakeSummary({{2, "down"}}), "partial", false, 1},
      {"no conflict node", std::nullopt, MakeSummary({{1, "partial"}}), "up", false, 0},
  };
  // Each case gets its own clock, backend, journal and manager, so counts and records start from
  // zero.
  for (const Case& c : cases) {
    // The prepared state: node 1 up, node 2 up.
    FakeClock clock;
    FakeBackend backend(&clock);
    Log journal(dir_ / (c.name + ".jsonl"));
    Recorder rec;  // declared first: it must outlive the manager's tasks
    Manager m(&backend, &journal, logger_, kWho);
    m.SetClock(clock.AsClock());
    m.SetVerifyEvery(1ms);
    rec.Attach(&m);
    const std::optional<model::Summary> fresh = c.fresh;
    // The step is 0ms so reads do not move the clock.
    backend.SetSummaries([fresh](int) -> Result<model::Summary> {
      if (fresh) return *fresh;
      return Fail("summary unavailable");
    }, 0ms);
    backend.QueueReply(Refused(Classified("conflict", "state_changed"), c.conflict));
    const TimePoint opened = clock.Now();
    Result<Prompt> first = m.Prepare(MakeSummary({{1, "up"}, {2, "up"}}), true, 1, "drain");
    ASSERT_TRUE(first.has_value()) << c.name;
    // Five seconds pass between Prepare and Confirm; the record must still start at `opened`.
    clock.Advance(5s);
    ASSERT_TRUE(m.Confirm(1, false).has_value()) << c.name;

    std::optional<Update> reopened = rec.WaitForPhase(1, Phase::Confirming);
    ASSERT_TRUE(reopened) << c.name;
    ASSERT_TRUE(reopened->Prompt) << c.name;
    EXPECT_TRUE(reopened->Prompt->StateChanged) << c.name;
    EXPECT_EQ(reopened->Prompt->State, c.wantState) << c.name;
    EXPECT_EQ(reopened->Prompt->NeedsClusterStop, c.wantClusterStop) << c.name;
    EXPECT_EQ(reopened->Outcome, Outcome::None) << c.name;
    EXPECT_EQ(backend.Fetches(), c.wantFetches) << c.name;
    EXPECT_EQ(m.Phase(1), Phase::Confirming) << c.name;
    // A reopened action has not ended, so nothing is written yet.
    EXPECT_TRUE(journal.Read(0).Records.empty()) << c.name << ": a reopened action has no record";

    // Confirming again sends the new state; the action keeps its start.
    backend.QueueReply(Refused(Classified("server_error", "", 500)));
    ASSERT_TRUE(m.Confirm(1, true).has_value()) << c.name;
    std::optional<Update> end = rec.WaitForEnd(1);
    ASSERT_TRUE(end) << c.name;
    std::vector<FakeBackend::Sent> sent = backend.SentSoFar();
    ASSERT_EQ(sent.size(), 2u) << c.name;
    EXPECT_EQ(sent[1].request.ExpectedState, c.wantState) << c.name;
    EXPECT_EQ(sent[1].request.ConfirmClusterStop, c.wantClusterStop) << c.name;
    m.Close();
    std::vector<Record> records = journal.Read(0).Records;
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].StartedAt, opened) << c.name;
    EXPECT_EQ(records[0].PreviousState, c.wantState) << c.name;
  }
}

TEST_F(ManagerTest, LastServingNodeReopensTheClusterStopConfirmation) {
  // Node 2 is up at Prepare, so the first send goes without the flag; the server's
  // last_serving_node reply reopens the cluster-stop confirmation instead of a state change.
  backend_.QueueReply(Refused(Classified("conflict", "last_serving_node"), NodeRow{1, "up"}));
  backend_.QueueReply(Accepted({1, "up"}));
  backend_.SetSummaries(
      [](int) -> Result<model::Summary> { return MakeSummary({{1, "maintenance"}, {2, "down"}}); });
  Start(MakeSummary({{1, "up"}, {2, "up"}}), 1, "disable");
  std::optional<Update> reopened = recorder_.WaitForPhase(1, Phase::ConfirmingClusterStop);
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(reopened->Prompt);
  EXPECT_TRUE(reopened->Prompt->NeedsClusterStop);
  EXPECT_FALSE(reopened->Prompt->StateChanged);
  EXPECT_EQ(manager_->Phase(1), Phase::ConfirmingClusterStop);

  // Without the flag the manager still asks for it; with it, the second queued reply is sent.
  Result<bool> again = manager_->Confirm(1, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again) << "the flag is still needed";
  again = manager_->Confirm(1, true);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  std::optional<Update> end = recorder_.WaitForEnd(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Confirmed);
  std::vector<FakeBackend::Sent> sent = backend_.SentSoFar();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].request.ConfirmClusterStop);
  EXPECT_TRUE(sent[1].request.ConfirmClusterStop);
  // Two sends, one record: the reopened attempt writes nothing.
  EXPECT_EQ(Journal().size(), 1u);
}

TEST_F(ManagerTest, SendErrorsOfLeavingEmergencyModeAreNeverReopened) {
  struct Case {
    std::string name;
    Error err;
    std::optional<NodeRow> conflict;
    std::optional<model::Summary> fresh;  // the read after a state change; error when absent
    Outcome want;
    std::string wantObserved;
    int wantFetches;
  };
  // Built directly to carry its own What and Target; the check compares messages and codes, so
  // both must survive unchanged.
  ClassifiedError notSupported{.Kind = "bad_response",
                               .What = "leave",
                               .Target = "t",
                               .Code = "not_supported",
                               .Cause = "this cluster version cannot do it",
                               .Status = 404};
  // Only state_changed conflicts read the state once: a read that lists the node wins over the
  // conflict node, otherwise the conflict node's flag decides. Every other error keeps
  // "ad_emergency" and reads nothing; node_unreachable ends as Failed.
  const Case cases[] = {
      {"state changed, node says normal", Classified("conflict", "state_changed"),
       NodeRow{1, "up", false}, std::nullopt, Outcome::Refused, "ad_normal", 1},
      {"state changed, fresh state wins over the node", Classified("conflict", "state_changed"),
       NodeRow{1, "up", false}, MakeSummary({{1, "up", true}}), Outcome::Refused,
       "ad_emergency", 1},
      {"state changed without node, fresh state", Classified("conflict", "state_changed"),
       std::nullopt, MakeSummary({{1, "up", false}}), Outcome::Refused, "ad_normal", 1},
      {"not supported", Error(notSupported), std::nullopt, std::nullopt, Outcome::Refused,
       "ad_emergency", 0},
      {"other conflict", Classified("conflict", "action_in_progress"), NodeRow{1, "up", false},
       std::nullopt, Outcome::Refused, "ad_emergency", 0},
      {"not entitled", Classified("not_entitled", "", 403), std::nullopt, std::nullopt,
       Outcome::Refused, "ad_emergency", 0},
      {"node unreachable", Classified("server_error", "node_unreachable", 502), std::nullopt,
       std::nullopt, Outcome::Failed, "ad_emergency", 0},
  };
  int64_t node = 0;
  for (const Case& c : cases) {
    ++node;
    const int before = backend_.Fetches();
    std::optional<model::Summary> fresh = c.fresh;
    if (fresh) {
      // The fresh state is rewritten to the case's node id, so the manager finds its node in it.
      for (model::Node& n : fresh->Nodes) n.ID = node;
    }
    backend_.SetSummaries([fresh](int) -> Result<model::Summary> {
      if (fresh) return *fresh;
      return Fail("summary unavailable");
    });
    std::optional<NodeRow> conflict = c.conflict;
    // The conflict node gets the case's id as well.
    if (conflict) conflict->id = node;
    backend_.QueueReply(Refused(c.err, conflict));
    Start(MakeSummary({{node, "up", true}}), node, "leave_ad_emergency");
    std::optional<Update> end = recorder_.WaitForEnd(node);
    ASSERT_TRUE(end) << c.name;
    EXPECT_EQ(end->Outcome, c.want) << c.name;
    ASSERT_TRUE(end->Err) << c.name;
    EXPECT_EQ(end->Err->message(), c.err.message()) << c.name;
    // The error keeps its classification and code.
    ASSERT_TRUE(AsClassified(*end->Err)) << c.name;
    EXPECT_EQ(AsClassified(*end->Err)->Code, AsClassified(c.err)->Code) << c.name;
    ASSERT_TRUE(end->Record) << c.name;
    EXPECT_EQ(end->Record->ObservedState, c.wantObserved) << c.name;
    EXPECT_EQ(end->Record->PreviousState, "ad_emergency") << c.name;
    EXPECT_EQ(backend_.Fetches() - before, c.wantFetches) << c.name;
    EXPECT_EQ(manager_->Phase(node), Phase::Idle) << c.name;
    // Leaving emergency mode never goes back to either confirmation phase.
    for (Phase p : recorder_.Phases(node)) {
      EXPECT_NE(p, Phase::Confirming) << c.name;
      EXPECT_NE(p, Phase::ConfirmingClusterStop) << c.name;
    }
  }
  EXPECT_EQ(Journal().size(), std::size(cases));
}

// ---- Journal failures -----------------------------------------------------------------

TEST_F(ManagerTest, AJournalWriteFailureIsLoggedAndKeepsTheOutcome) {
  // The journal's folder cannot be made: a file stands where it would go.
  testing::WriteAll(dir_ / "blocked", "x");
  // Writes to this journal fail because its folder cannot be created.
  Log broken(dir_ / "blocked" / "actions.jsonl");
  Recorder rec;
  // A separate manager over the shared backend and logger; with the clock left unset it uses its
  // own default clock, which this cancel does not depend on.
  Manager m(&backend_, &broken, logger_, kWho);
  rec.Attach(&m);
  ASSERT_TRUE(m.Prepare(MakeSummary({{1, "up"}}), true, 1, "enable").has_value());
  // The cancel's record write fails; the outcome stays Cancelled with no error, and the failure
  // shows up only in the log.
  m.Cancel(1);
  std::optional<Update> end = rec.WaitForEnd(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Cancelled);
  EXPECT_FALSE(end->Err);
  const std::string log = LogText();
  EXPECT_NE(log.find("action log write failed"), std::string::npos) << log;
  EXPECT_NE(log.find("outcome=cancelled"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvolin::actions
