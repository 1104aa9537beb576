// The session alone, against a fake cluster and a fake host: which polls
// call the cluster, what each stores and announces, and when the profile is
// given up. The polls are called directly, so nothing here waits on a timer.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/snapshot.h"
#include "base/mutex.h"
#include "client/kinds.h"

namespace tarvolin::app {
namespace {

using namespace std::chrono_literals;

// Fixed instant that FakeHost::Now returns and every fake snapshot carries, so a stored refresh
// time can be compared to it exactly.
const TimePoint kNow = TimePoint(std::chrono::seconds(1'800'000'000));

// A cluster that answers from fields the test sets and counts every call.
class FakeCluster final : public client::Api {
 public:
  // Feature names that GetSession puts into the identity. Build sets them before the session
  // exists, and the poll cases depend on them to decide whether a poll reaches the cluster.
  std::vector<std::string> features;
  std::optional<Error> summaryErr;  // the summary's answer when set
  // Number of nodes in each summary answer, named proxy-1 up to proxy-N. The default of 3 is what
  // the first test counts.
  int summaryNodes = 3;

  // Returns how many calls were counted under name, or 0 for a name never called. It takes mu_
  // just as count does.
  int Calls(const std::string& name) const EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    auto it = calls_.find(name);
    return it == calls_.end() ? 0 : it->second;
  }

  void Close() override {}
  // Counts "session" and returns the identity with the current feature list, so a test can tell
  // how many times the identity was read.
  Result<client::TimedSession> GetSession(const Context&) const override {
    count("session");
    client::TimedSession s;
    s.Session.Username = "operator";
    s.Session.Cluster.Name = "lab";
    s.Session.Features = features;
    s.Duration = 3ms;
    return s;
  }
  // Counts the call before it checks summaryErr, so a failing summary still counts once.
  Result<model::Summary> GetSummary(const Context&) const override {
    count("summary");
    if (summaryErr) return Fail(*summaryErr);
    model::Summary s;
    for (int i = 1; i <= summaryNodes; ++i) {
      model::Node n;
      n.ID = i;
      n.Name = "proxy-" + std::to_string(i);
      s.Nodes.push_back(n);
    }
    return s;
  }
  Result<model::EventsPage> GetEvents(const Context&, int64_t, int) const override {
    count("events");
    model::EventsPage page;
    page.Events.push_back(model::ClusterEvent{.ID = "e1", .TsMs = 5, .Message = "started"});
    return page;
  }
  Result<model::RequestsPage> GetRequests(const Context&, int64_t, int,
                                          const model::RequestFilters&) const override {
    count("requests");
    return model::RequestsPage{};
  }
  Result<model::History> GetHistory(const Context&, std::string_view) const override {
    count("history");
    return model::History{};
  }
  Result<model::Settings> GetSettings(const Context&) const override {
    count("settings");
    return model::Settings{};
  }
  Result<model::NodeMetricsPage> GetNodeMetrics(const Context&, int64_t) const override {
    count("node_metrics");
    return model::NodeMetricsPage{};
  }
  Result<model::DistributionPage> GetDistribution(const Context&) const override {
    count("distribution");
    return model::DistributionPage{};
  }
  // Write and action calls return a failure and count nothing, so no count in these tests comes
  // from them.
  Result<int64_t> SaveRule(const Context&, int64_t, const model::DistRuleInput&) const override {
    return Fail(Error("not in this test"));
  }
  Result<void> DeleteRule(const Context&, int64_t) const override {
    return Fail(Error("not in this test"));
  }
  Result<void> MoveRule(const Context&, int64_t, client::MoveDirection) const override {
    return Fail(Error("not in this test"));
  }
  Result<model::ApplyResult> ApplyDistribution(const Context&) const override {
    return Fail(Error("not in this test"));
  }
  Result<model::ITCharterPage> GetITCharter(const Context&) const override {
    count("itcharter");
    return model::ITCharterPage{};
  }
  Result<model::KerberosRecheck> RecheckKerberos(const Context&) const override {
    return Fail(Error("not in this test"));
  }
  model::ActionOutcome NodeAction(const Context&, int64_t,
                                  const model::ActionRequest&) const override {
    return {std::unexpected(Error("not in this test")), std::nullopt};
  }
  model::ActionOutcome LeaveADEmergency(const Context&, int64_t) const override {
    return {std::unexpected(Error("not in this test")), std::nullopt};
  }

 private:
  void count(const std::string& name) const EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    ++calls_[name];
  }
  // Both members are mutable because count is called from the const overrides.
  mutable Mutex mu_;
  mutable std::map<std::string, int> calls_ GUARDED_BY(mu_);
};

// A host with a fixed view and clock that keeps what the session tells it.
// Its snapshots hold only the session's part, as the App's would.
class FakeHost final : public SessionHost {
 public:
  // Reported through CurrentView. The cases change it after Build and before the poll, and the
  // call counts follow the new view.
  std::string view = "topology";
  certificates::Status status = certificates::Status::kOK;
  // Until this is set, Emit builds snapshots that hold only Now and Interval.
  Session* session = nullptr;  // set once the session is built

  // One announcement: the event name and the snapshot built at that moment.
  struct Heard {
    std::string name;
    std::shared_ptr<const Snapshot> snap;
  };
  // One LockProfile call: whether it was a refusal, and the reason given.
  struct Lock {
    bool refused;
    std::string reason;
  };
  std::vector<Heard> heard;
  std::vector<Lock> locks;

  TimePoint Now() const override { return kNow; }
  std::chrono::milliseconds RefreshInterval() const override { return 5s; }
  std::string HistoryRange() const override { return "1h"; }
  std::string CurrentView() const override { return view; }
  // 0 stands for no open node dialog, so the node metrics case expects no call.
  int64_t CurrentOpenNode() const override { return 0; }
  std::chrono::milliseconds KerberosFollowUp() const override { return 10ms; }
  std::chrono::milliseconds NodeSweepSlice() const override { return 1s; }
  // Returns the status field, so a case can make the certificate check fail before any summary is
  // asked for.
  std::pair<certificates::Status, std::string> EvaluateProfile(const Session&) override {
    return {status, "as the test says"};
  }
  void LockProfile(Session*, bool refused, const std::string& reason) override {
    locks.push_back({refused, reason});
  }
  // The snapshot is filled when the event is emitted. Each Heard therefore keeps the session's
  // state at that announcement, not its state at the end of the test.
  void Emit(EventBody body) override {
    auto snap = std::make_shared<Snapshot>();
    snap->Now = kNow;
    snap->Interval = 5s;
    if (session != nullptr) session->fillSnapshot(*snap);
    heard.push_back({std::string(EventName(body)), std::move(snap)});
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Heard& h : heard) names.push_back(h.name);
    return names;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  // The host is passed as a raw pointer to host_, so host_ must outlive the session, which
  // TearDown stops. host_.session can only be set once newSession has returned.
  void Build(std::vector<std::string> features) {
    cluster_->features = std::move(features);
    Profile profile;
    profile.Entry.ID = "p1";
    profile.Serial = 1;
    profile.Bundle.Meta.ServerAddress = "127.0.0.1";
    profile.Bundle.Meta.ServerPort = 8443;
    profile.Bundle.Meta.Username = "operator";
    SessionParts parts;
    parts.Host = &host_;
    parts.Client = cluster_;
    session_ = Session::newSession(profile, std::move(parts));
    host_.session = session_.get();
  }

  // Stops the last session built, including one a table test has already stopped.
  void TearDown() override {
    if (session_) session_->stop();
  }

  // Shared with the session through parts.Client, so the test can still read the call counts.
  std::shared_ptr<FakeCluster> cluster_ = std::make_shared<FakeCluster>();
  FakeHost host_;
  std::shared_ptr<Session> session_;
};

// Two summary polls in a row must read the identity only on the first. After that, each poll
// stores and announces its own summary.
TEST_F(SessionTest, TheSummaryPollReadsTheIdentityOnceAndAnnouncesWhatItStored) {
  Build({"events"});
  session_->pollSummary(Context());
  session_->pollSummary(Context());
  EXPECT_EQ(cluster_->Calls("session"), 1) << "the identity is read once";
  EXPECT_EQ(cluster_->Calls("summary"), 2);
  // One "shell" announcement comes before the two "summary" ones, matching the single identity
  // read.
  EXPECT_EQ(host_.Names(), (std::vector<std::string>{"shell", "summary", "summary"}));

  // The last announcement must show the identity, the features and a fresh three-node summary,
  // refreshed at kNow.
  const Snapshot& s = *host_.heard.back().snap;
  EXPECT_TRUE(s.Connected);
  EXPECT_EQ(s.Session->Username, "operator");
  EXPECT_TRUE(s.Features->contains("events"));
  ASSERT_TRUE(s.HasSummary);
  EXPECT_EQ(s.Summary->Nodes.size(), 3u);
  EXPECT_EQ(s.SummaryFresh, live::kFresh);
  EXPECT_EQ(s.LastRefreshOf(Source::Summary), kNow);
  // The first announcement keeps the summary it was taken with.
  EXPECT_NE(host_.heard[1].snap->Summary.Pointer(), s.Summary.Pointer());
}

TEST_F(SessionTest, PollsCallTheClusterOnlyForOfferedFeaturesAndShownViews) {
  // poll is a pointer to a Session member, so one loop can drive any of the poll functions.
  struct Case {
    const char* name;
    std::vector<std::string> features;
    std::string view;
    void (Session::*poll)(const Context&);
    const char* call;
    int want;
  };
  // Events are polled in any view when they are offered. Distribution, settings, IT charter and
  // requests also need their own view. Node metrics need an open node, which the host never has.
  const Case cases[] = {
      {"events offered", {"events"}, "topology", &Session::pollEvents, "events", 1},
      {"events not offered", {}, "events", &Session::pollEvents, "events", 0},
      {"rules in their view", {"distribution"}, "distribution", &Session::pollDistribution,
       "distribution", 1},
      {"rules in another view", {"distribution"}, "topology", &Session::pollDistribution,
       "distribution", 0},
      {"settings in their view", {"settings"}, "settings", &Session::pollSettings, "settings", 1},
      {"settings not offered", {}, "settings", &Session::pollSettings, "settings", 0},
      {"charter in its view", {"itcharter"}, "itcharter", &Session::pollITCharter, "itcharter",
       1},
      {"requests elsewhere", {"requests"}, "nodes", &Session::pollRequests, "requests", 0},
      {"requests in their view", {"requests"}, "requests", &Session::pollRequests, "requests", 1},
      {"no dialog, no node metrics", {"node_metrics"}, "nodes", &Session::pollNodeMetrics,
       "node_metrics", 0},
  };
  // Each case gets a new cluster and host so the counts start at zero. Assigning host_ clears its
  // session pointer until Build sets it again.
  for (const Case& c : cases) {
    cluster_ = std::make_shared<FakeCluster>();
    host_ = FakeHost();
    Build(c.features);
    host_.view = c.view;
    // The identity is read first, so the feature list is known and the poll under test is judged
    // only by its own conditions.
    ASSERT_TRUE(session_->ensureInfo(Context()).has_value()) << c.name;
    (session_.get()->*c.poll)(Context());
    EXPECT_EQ(cluster_->Calls(c.call), c.want) << c.name;
    // Stopped here before the next case replaces session_.
    session_->stop();
  }
}

// A refusal from the cluster locks the profile as refused. An unreachable cluster does not lock
// it. An expired certificate locks it without a refusal and before any summary call.
TEST_F(SessionTest, TheProfileIsGivenUpWhenTheClusterRefusesOrTheCertificateLapses) {
  struct Case {
    const char* name;
    certificates::Status status;
    std::optional<std::string> failure;  // the summary's failure kind
    int wantLocks;
    bool wantRefused;
    int wantSummaryCalls;
  };
  // The three cases, traced: rejected gives 1 lock, refused, 1 call. Unreachable gives 0 locks, 1
  // call. Expired gives 1 lock, not refused, 0 calls.
  const Case cases[] = {
      {"refused by the cluster", certificates::Status::kOK,
       std::string(client::kKindClientRejected), 1, true, 1},
      {"unreachable", certificates::Status::kOK, std::string(client::kKindUnreachable), 0, false,
       1},
      {"expired before the poll", certificates::Status::kExpired, std::nullopt, 1, false, 0},
  };
  for (const Case& c : cases) {
    cluster_ = std::make_shared<FakeCluster>();
    host_ = FakeHost();
    Build({});
    host_.status = c.status;
    // Only the failure cases set an error. The summary then answers with a ClassifiedError of that
    // kind.
    if (c.failure) {
      ClassifiedError failure;
      failure.Kind = *c.failure;
      failure.Cause = "as the test says";
      cluster_->summaryErr = Error(failure);
    }
    ASSERT_TRUE(session_->ensureInfo(Context()).has_value()) << c.name;
    session_->pollSummary(Context());
    // Checked with ASSERT so that locks[0] below is read only when a lock was expected and
    // recorded.
    ASSERT_EQ(static_cast<int>(host_.locks.size()), c.wantLocks) << c.name;
    if (c.wantLocks > 0) {
      EXPECT_EQ(host_.locks[0].refused, c.wantRefused) << c.name;
    }
    EXPECT_EQ(cluster_->Calls("summary"), c.wantSummaryCalls) << c.name;
    // After a failed summary, the last announcement must hold no summary and report its freshness
    // as unknown.
    if (c.failure) {
      const Snapshot& s = *host_.heard.back().snap;
      EXPECT_FALSE(s.HasSummary) << c.name;
      EXPECT_EQ(s.SummaryFresh, live::kUnknown) << c.name;
    }
    session_->stop();
  }
}

}  // namespace
}  // namespace tarvolin::app
