// The node action manager driving the simulated cluster over real mutual TLS
// on loopback: actions reach the cluster, its refusals reopen or end them,
// verification reads the cluster's state, and every action leaves one line in
// a real journal file. The cluster's clock moves one second per state read, so
// the cluster's action delays pass without waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/journal.h"
#include "actions/manager.h"
#include "base/mutex.h"
#include "client/client.h"
#include "issuer/issuer.h"
#include "sim/simulator.h"
#include "support/temp_dir.h"

namespace tarvolin::actions {
namespace {

using namespace std::chrono_literals;

// Upper bound for each wait on manager updates, on the steady clock, so moving the cluster's clock
// never shortens or lengthens it.
constexpr auto kPatience = 30s;

// The cluster's clock starts at the real time of construction and moves only through Advance. The
// simulator reads it through BaseClock and ClientBackend moves it, so both reads and moves are
// locked.
class TestClock {
 public:
  TimePoint Now() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return now_;
  }
  void Advance(std::chrono::seconds d) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    now_ += d;
  }

 private:
  Mutex mu_;
  TimePoint now_ GUARDED_BY(mu_) = SystemNow();
};

// The session's part, reduced to the client: every state read first moves
// the cluster's clock by a second.
class ClientBackend : public Backend {
 public:
  ClientBackend(std::shared_ptr<client::Client> client, TestClock* clusterClock)
      : client_(std::move(client)), clusterClock_(clusterClock) {}

  // Moving the clock before each read makes every verification poll see the cluster one second
  // later. With the default 3s action delay, a drain shows as draining after about three polls.
  Result<model::Summary> FetchSummary(const Context& ctx) override {
    clusterClock_->Advance(1s);
    return client_->GetSummary(ctx);
  }
  // Sending actions does not move the clock; only summary reads do.
  model::ActionOutcome LeaveADEmergency(const Context& ctx, int64_t nodeID) override {
    return client_->LeaveADEmergency(ctx, nodeID);
  }
  model::ActionOutcome NodeAction(const Context& ctx, int64_t nodeID,
                                  const model::ActionRequest& request) override {
    return client_->NodeAction(ctx, nodeID, request);
  }

 private:
  const std::shared_ptr<client::Client> client_;
  TestClock* const clusterClock_;
};

// Keeps every update the manager reports. WaitFor scans the whole history, so an update that
// arrived before the wait began still matches, and the first match in arrival order wins.
class Updates {
 public:
  void Add(const Update& u) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    seen_.push_back(u);
    cv_.SignalAll();
  }
  std::optional<Update> WaitFor(const std::function<bool(const Update&)>& match) EXCLUDES(mu_) {
    // The deadline is fixed once, so repeated wake-ups without a match cannot stretch the wait
    // past kPatience.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    MutexLock lock(&mu_);
    for (;;) {
      for (const Update& u : seen_) {
        if (match(u)) return u;
      }
      // WaitUntil returning false means the deadline passed. The nullopt then fails the caller's
      // ASSERT instead of hanging; any wake-up rescans from the start.
      if (!cv_.WaitUntil(until)) return std::nullopt;
    }
  }
  std::optional<Update> WaitForEnd(int64_t node) {
    // An update ends the action once its Outcome is anything but None.
    return WaitFor([node](const Update& u) { return u.NodeID == node && u.Outcome != Outcome::None; });
  }
  std::optional<Update> WaitForPhase(int64_t node, Phase phase) {
    return WaitFor([node, phase](const Update& u) { return u.NodeID == node && u.Phase == phase; });
  }

 private:
  Mutex mu_;
  CondVar cv_{&mu_};
  std::vector<Update> seen_ GUARDED_BY(mu_);
};

// A calm simulated cluster of `nodes` nodes, all up, with a client holding an
// access certificate of its authority and a manager over that client.
class ManagerSimTest : public ::testing::Test {
 protected:
  // No spontaneous changes, demo issues or request load, so node states change only through the
  // test's overrides and the manager's actions. ADLeaveDelay of 8s means roughly eight summary
  // reads before an emergency flag clears.
  void Boot(int nodes, std::chrono::milliseconds actionDelay = 3s) {
    sim::SimOptions options;
    options.StateDir = dir_ / "sim";
    options.Cluster.Nodes = nodes;
    options.Cluster.Sites = 1;
    options.Cluster.Spontaneous = false;
    options.Cluster.DemoIssues = false;
    options.Cluster.RequestRate = 0;
    options.Cluster.ActionDelay = actionDelay;
    options.Cluster.ADLeaveDelay = 8s;
    // Ties the simulator's time to clusterClock_, so the cluster's time advances only when
    // ClientBackend reads a summary.
    options.BaseClock = [this] { return clusterClock_.Now(); };
    auto started = sim::Simulator::Start(std::move(options));
    ASSERT_TRUE(started) << started.error().message();
    sim_ = std::move(*started);

    // The authority is loaded from the state folder the simulator just wrote. Its access
    // certificate names loopback and the port the simulator actually bound.
    auto authority = sim::Authority::Load(dir_ / "sim");
    ASSERT_TRUE(authority) << authority.error().message();
    const int port = sim_->Address().Port;
    sim::AccessSpec cert;
    cert.address = "127.0.0.1";
    cert.port = port;
    auto access = authority->IssueAccess(cert);
    ASSERT_TRUE(access) << access.error().message();

    client::Options o;
    o.Address = "127.0.0.1";
    o.Port = port;
    o.Certificate.Chain = {access->certDER};
    o.Certificate.KeyPEM = access->keyPEM;
    // Only the DER of the authority's certificate is filled in; the other fields stay empty.
    o.ClusterCA = certificates::Certificate{
        .DER = authority->CertDER(), .PEM = "", .Subject = "", .NotBefore = {}, .NotAfter = {}};
    o.Target = "127.0.0.1:" + std::to_string(port);
    auto c = client::Client::New(std::move(o));
    ASSERT_TRUE(c) << c.error().message();
    client_ = *c;

    backend_ = std::make_unique<ClientBackend>(client_, &clusterClock_);
    // The ClusterName matches the client's Target.
    manager_ = std::make_unique<Manager>(backend_.get(), &journal_, nullptr,
                                         Identity{.ProfileID = "p1",
                                                  .ClusterName = "127.0.0.1:" + std::to_string(port),
                                                  .CertUsername = "operator",
                                                  .WindowsUser = "alice"});
    // A 1ms verification interval lets polls run back to back, each one moving the cluster a
    // second.
    manager_->SetVerifyEvery(1ms);
    manager_->SetOnUpdate([this](const Update& u) { updates_.Add(u); });
  }

  // manager_ is null when Boot failed before creating it. Closing it here runs before the members
  // it points to are destroyed.
  void TearDown() override {
    if (manager_) manager_->Close();
  }

  model::Summary State() {
    // Reads through the client directly, not the backend, so checking state never moves the
    // cluster's clock.
    Result<model::Summary> s = client_->GetSummary(Context());
    EXPECT_TRUE(s) << s.error().message();
    // After recording the failure, an empty Summary is returned so the test can go on.
    return s.value_or(model::Summary{});
  }

  std::vector<Record> Journal() { return journal_.Read(0).Records; }

  // Puts node `id` into `state` on the cluster's side.
  void SetState(int64_t id, sim::NodeState state) {
    // Only ID and State are set in the override.
    sim::NodeOverride change;
    change.ID = id;
    change.State = state;
    ASSERT_TRUE(sim_->cluster().Override(change));
  }
  void SetEmergency(int64_t id) {
    sim::NodeOverride change;
    change.ID = id;
    change.ADEmergency = true;
    ASSERT_TRUE(sim_->cluster().Override(change));
  }

  // Declaration order matters: members are destroyed in reverse. manager_ goes before backend_,
  // journal_ and clusterClock_, which it reaches through raw pointers.
  testing::TempDir dir_;
  TestClock clusterClock_;
  Log journal_{dir_ / "actions.jsonl"};
  Updates updates_;
  std::unique_ptr<sim::Simulator> sim_;
  std::shared_ptr<client::Client> client_;
  std::unique_ptr<ClientBackend> backend_;
  std::unique_ptr<Manager> manager_;
};

TEST_F(ManagerSimTest, DrainIsConfirmedOnceTheClusterShowsIt) {
  Boot(3);
  Result<Prompt> p = manager_->Prepare(State(), true, 2, "drain");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->NeedsClusterStop);
  Result<bool> second = manager_->Confirm(2, false);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(*second);

  std::optional<Update> end = updates_.WaitForEnd(2);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Confirmed) << (end->Err ? end->Err->message() : "");
  EXPECT_EQ(State().FindNode(2)->State, "draining");
  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].PreviousState, "up");
  EXPECT_EQ(records[0].ObservedState, "draining");
  EXPECT_EQ(records[0].Outcome, "confirmed");
}

TEST_F(ManagerSimTest, ANodeThatChangedBeforeTheSendReopensTheConfirmation) {
  Boot(3);
  ASSERT_TRUE(manager_->Prepare(State(), true, 1, "disable"));
  // The node changes after Prepare, so the state captured in the prompt no longer matches when the
  // send is attempted.
  SetState(1, sim::NodeState::Partial);
  ASSERT_TRUE(manager_->Confirm(1, false));

  std::optional<Update> reopened = updates_.WaitForPhase(1, Phase::Confirming);
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(reopened->Prompt);
  EXPECT_TRUE(reopened->Prompt->StateChanged);
  EXPECT_EQ(reopened->Prompt->State, "partial");
  // Nothing was sent, so the reopened confirmation leaves no journal line.
  EXPECT_TRUE(Journal().empty());

  ASSERT_TRUE(manager_->Confirm(1, false));
  std::optional<Update> end = updates_.WaitForEnd(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Confirmed) << (end->Err ? end->Err->message() : "");
  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  // The record takes its previous state from the reopened prompt, not from the first Prepare.
  EXPECT_EQ(records[0].PreviousState, "partial");
  EXPECT_EQ(records[0].ObservedState, "maintenance");
}

TEST_F(ManagerSimTest, TheLastServingNodeReopensTheClusterStopConfirmation) {
  Boot(2);
  Result<Prompt> p = manager_->Prepare(State(), true, 1, "drain");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->NeedsClusterStop);
  // With two nodes and node 2 down, draining node 1 would leave no serving node, which the first
  // prompt did not show.
  SetState(2, sim::NodeState::Down);
  ASSERT_TRUE(manager_->Confirm(1, false));

  std::optional<Update> reopened = updates_.WaitForPhase(1, Phase::ConfirmingClusterStop);
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(reopened->Prompt);
  EXPECT_TRUE(reopened->Prompt->NeedsClusterStop);
  Result<bool> again = manager_->Confirm(1, false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  // Only an explicit true for the cluster-stop question lets the action proceed.
  again = manager_->Confirm(1, true);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  std::optional<Update> end = updates_.WaitForEnd(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Confirmed) << (end->Err ? end->Err->message() : "");
  EXPECT_EQ(State().FindNode(1)->State, "draining");
  EXPECT_EQ(Journal().size(), 1u);
}

TEST_F(ManagerSimTest, LeavingEmergencyModeIsConfirmedWhenTheFlagClears) {
  Boot(3);
  SetEmergency(3);
  ASSERT_TRUE(manager_->Prepare(State(), true, 3, "leave_ad_emergency"));
  ASSERT_TRUE(manager_->Confirm(3, false));
  std::optional<Update> end = updates_.WaitForEnd(3);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Confirmed) << (end->Err ? end->Err->message() : "");
  ASSERT_TRUE(end->Record);
  // For this action the record's states come from the emergency flag, not from the node state.
  EXPECT_EQ(end->Record->PreviousState, "ad_emergency");
  EXPECT_EQ(end->Record->ObservedState, "ad_normal");
  EXPECT_FALSE(State().FindNode(3)->ADEmergency);
}

TEST_F(ManagerSimTest, AClusterWithoutTheLeaveEndpointRefusesAsNotSupported) {
  Boot(3);
  SetEmergency(3);
  // An older cluster: the route is unknown, a bare 404 without envelope.
  sim::RouteFault missing;
  missing.Route = "leave_ad_emergency";
  missing.Status = 404;
  missing.Envelope = false;
  // The fault is installed before Prepare so that the send itself meets the bare 404.
  sim_->faults().Add(missing);
  ASSERT_TRUE(manager_->Prepare(State(), true, 3, "leave_ad_emergency"));
  ASSERT_TRUE(manager_->Confirm(3, false));
  std::optional<Update> end = updates_.WaitForEnd(3);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Outcome, Outcome::Refused);
  ASSERT_TRUE(end->Err);
  ASSERT_TRUE(AsClassified(*end->Err));
  EXPECT_EQ(AsClassified(*end->Err)->Code, "not_supported");
  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, "refused");
  // The refusal leaves the node as it was, so the observed state is still the emergency.
  EXPECT_EQ(records[0].ObservedState, "ad_emergency");
  EXPECT_EQ(records[0].Error, end->Err->message());
}

TEST_F(ManagerSimTest, ClosingDuringVerificationRecordsVerificationInterrupted) {
  // With an hour of action delay and an hour between polls, verification cannot confirm before
  // Close.
  Boot(3, std::chrono::hours(1));
  manager_->SetVerifyEvery(std::chrono::hours(1));
  ASSERT_TRUE(manager_->Prepare(State(), true, 1, "drain"));
  ASSERT_TRUE(manager_->Confirm(1, false));
  ASSERT_TRUE(updates_.WaitForPhase(1, Phase::Verifying));
  manager_->Close();
  // The journal is read right after Close without waiting, so Close has written the unconfirmed
  // record by the time it returns.
  std::vector<Record> records = Journal();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Outcome, "unconfirmed");
  EXPECT_EQ(records[0].Error, kErrVerificationInterrupted);
}

}  // namespace
}  // namespace tarvolin::actions
