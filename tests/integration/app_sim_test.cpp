// The App with its real session, pollers, client and action manager against
// the simulated cluster over real TLS on 127.0.0.1. Which requests reached
// the cluster, and in which order, is read from the client's "call" records
// in the log; what the user interface heard, from the notifications.

#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "base/mutex.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "sim/simulator.h"
#include "support/temp_dir.h"
#include "vault/store.h"

namespace tarvolin::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 20s;  // how long a test waits for what must happen
constexpr std::string_view kPassword = "secret";
constexpr std::string_view kAPI = "/tarvolin/console/";

// Test time is the system time plus a shift in seconds. The App reads it through the Now option,
// so Advance lets a test make a certificate expire or a sweep fall due without sleeping. The shift
// is atomic because the App's threads read it while the test thread moves it.
class TestClock {
 public:
  // Advance(61s) moves every later Now by 61 seconds; nothing else in the App's timing, such as
  // real sleeps or latencies, changes.
  TimePoint Now() const { return SystemNow() + std::chrono::seconds(offset_.load()); }
  void Advance(std::chrono::seconds by) { offset_ += by.count(); }

 private:
  // Whole seconds, so Advance keeps only the count of the duration it is given.
  std::atomic<int64_t> offset_{0};
};

// What the user interface was told.
struct Heard {
  // One Heard per notification. Only the fields that match the event's body are filled: lines for
  // SourceChanged, action and nodeBusy for ActionChanged, key and args for Toast.
  std::string kind;
  // Copied from a SourceChanged body, otherwise absent. The request tests read an absent list as a
  // full table redraw and an empty list as a quiet poll that changed nothing.
  std::optional<std::vector<model::RequestLine>> lines;
  std::optional<actions::Update> action;
  std::string key;
  std::vector<std::string> args;
  bool nodeBusy = false;  // action only: its snapshot shows the node busy
};

// Called from the App's Notify callback on whichever thread raises the event, and read from the
// test thread. Every access goes through mu_, and every Add wakes the waiters in WaitCount.
class Recorder {
 public:
  void Add(const Event& e) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    // The kind is the event's name, such as "summary", "shell", "toast" or "node_metrics"; the
    // other fields start empty and nodeBusy starts false.
    Heard h{std::string(EventName(e.Body)), std::nullopt, std::nullopt, {}, {}};
    if (const auto* changed = std::get_if<SourceChanged>(&e.Body)) h.lines = changed->NewLines;
    if (const auto* action = std::get_if<ActionChanged>(&e.Body)) {
      h.action = action->Update;
      // Taken from the snapshot that came with this event, not from a later one, so a test can see
      // whether the node was still busy at the moment the action ended.
      h.nodeBusy = e.Snap->Busy.contains(action->Update.NodeID);
    }
    if (const auto* toast = std::get_if<Toast>(&e.Body)) {
      h.key = toast->Key;
      h.args = toast->Args;
    }
    heard_.push_back(std::move(h));
    // SignalAll and not a single signal: several waiters may wait on different kinds, and each one
    // must re-count its own.
    changed_.SignalAll();
  }
  std::vector<Heard> All() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    // A copy, so callers can scan and index it without holding the lock while more events arrive.
    return heard_;
  }
  int Count(std::string_view kind) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return static_cast<int>(std::count_if(heard_.begin(), heard_.end(),
                                          [&](const Heard& h) { return h.kind == kind; }));
  }
  // Waits until `kind` was heard at least `n` times.
  bool WaitCount(std::string_view kind, int n) EXCLUDES(mu_) {
    // The deadline is fixed before taking the lock, so time spent waiting for mu_ also counts
    // against kPatience.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    MutexLock lock(&mu_);
    // The count is taken again after every wake, because a wake may come from an event of another
    // kind. Add needs mu_ to append, so the wait must give the lock up until it is signalled or
    // the deadline passes.
    for (;;) {
      const auto count = std::count_if(heard_.begin(), heard_.end(),
                                       [&](const Heard& h) { return h.kind == kind; });
      if (count >= n) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed_.WaitUntil(deadline);
    }
  }

 private:
  Mutex mu_;
  CondVar changed_{&mu_};
  std::vector<Heard> heard_ GUARDED_BY(mu_);
};

// The value of `key` in one log line, unquoted (escapes are not undone).
std::optional<std::string> Field(const std::string& line, std::string_view key) {
  // The leading space keeps a key from matching at the end of a longer key. For example, in `x
  // msg=call route="/tarvolin/console/summary?a=1"`, Field(line, "route") gives
  // `/tarvolin/console/summary?a=1`.
  const std::string needle = " " + std::string(key) + "=";
  const size_t at = line.find(needle);
  if (at == std::string::npos) return std::nullopt;
  size_t i = at + needle.size();
  // A quoted value runs to the next quote, or to the end of the line when there is none.
  if (i < line.size() && line[i] == '"') {
    const size_t end = line.find('"', i + 1);
    return line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  // An unquoted value runs to the next space, or to the end of the line.
  const size_t end = line.find(' ', i);
  return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// Each test gets a new temporary directory holding the simulator state, the logs, the profile
// config, the protector's keys and the issued .p12 files. The simulated cluster has five nodes,
// and several tests assert that count.
class AppSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions so;
    // The simulator writes its state here, and Authority::Load reads its signing authority back
    // from the same directory.
    so.StateDir = dir_ / "sim";
    so.Cluster.Nodes = 5;
    so.Cluster.Spontaneous = false;
    so.Cluster.RequestRate = 200;
    // No action delay, so node actions finish within the tests' patience.
    so.Cluster.ActionDelay = 0ms;
    auto s = sim::Simulator::Start(std::move(so));
    ASSERT_TRUE(s.has_value()) << s.error().message();
    sim_ = std::move(*s);
    // The authority that signs the client certificates made by Issue, so the cluster accepts them
    // over TLS.
    auto ca = sim::Authority::Load(dir_ / "sim");
    ASSERT_TRUE(ca.has_value()) << ca.error().message();
    ca_ = *ca;
    // The logger writes under dir_/logs. LogLines reads console.log back from there, and every
    // call count and record count in these tests comes from that file.
    auto log = logs::Logger::New(dir_ / "logs", logs::Level::Debug);
    ASSERT_TRUE(log.has_value());
    log_ = *log;
    // A long refresh period: every summary beyond the first comes from a kick.
    ASSERT_TRUE(SaveSettings(Config(), Settings{60, "1h", "en"}).has_value());
  }

  void TearDown() override {
    // The App goes first, so its pollers stop while the cluster they talk to is still up.
    app_.reset();
    sim_.reset();
  }

  std::filesystem::path Config() const { return dir_ / "config"; }

  // Issues a certificate for `user` bound to the simulator's loopback address and port, then
  // writes it as a PKCS#12 file protected by kPassword. It returns the file's path. EXPECT is used
  // and not ASSERT because gtest's ASSERT macros only work in functions that return void.
  std::filesystem::path Issue(const std::string& user, sim::Validity validity = {}) {
    sim::AccessSpec certReq;
    certReq.address = "127.0.0.1";
    certReq.port = sim_->Address().Port;
    certReq.username = user;
    certReq.validity = validity;
    auto issued = ca_->IssueAccess(certReq);
    EXPECT_TRUE(issued.has_value());
    sim::PKCS12Options p12;
    p12.password = std::string(kPassword);
    auto der = sim::ExportPKCS12(*issued, p12);
    EXPECT_TRUE(der.has_value());
    const auto path = dir_ / (user + ".p12");
    EXPECT_TRUE(sim::WriteFile(path, *der).has_value());
    return path;
  }

  App& NewApp() {
    // Any earlier App is destroyed first, so at most one App uses the config and log directories
    // at a time.
    app_.reset();
    Options o;
    o.Dirs = {Config(), dir_ / "logs"};
    o.Logger = log_;
    o.Protector = protector_;
    // Every notification goes to heard_. The captured this stays valid because app_ is declared
    // after heard_ and is destroyed before it.
    o.Notify = [this](const Event& e) { heard_.Add(e); };
    o.Version = "test";
    o.Now = [this] { return clock_.Now(); };
    // The Kerberos test sleeps for twice this delay to prove that no third summary follows.
    o.KerberosFollowUp = 300ms;
    // Read when the App is built, so a test must set sweepSlice_ before calling Connected or
    // NewApp.
    o.NodeSweepSlice = sweepSlice_;
    app_ = App::New(std::move(o));
    return *app_;
  }

  // A new App connected through a freshly imported certificate, with the
  // first summary received.
  App& Connected(const std::string& user = "operator", sim::Validity validity = {}) {
    // When the import fails, the message is streamed only on that failure path, where r.Err holds
    // a value.
    App& app = NewApp();
    ImportResult r = app.Import(Issue(user, validity), kPassword);
    EXPECT_FALSE(r.Err.has_value()) << r.Err->message();
    // The App's first notification of kind "summary" after the import; the fixture sets a
    // 60-second period, so only the import itself can have caused it.
    EXPECT_TRUE(heard_.WaitCount("summary", 1));
    EXPECT_TRUE(app.Snapshot().Connected);
    return app;
  }

  // Waits until the simulator has taken every fault added, that is until
  // the requests they slow down have arrived.
  bool FaultsTaken() const {
    // This is only used after adding faults limited by Times, which leave the list once they are
    // used up. It polls every 5 ms and gives up after kPatience.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!sim_->faults().List().empty()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // A second view of the stores the App writes, opened with the same config directory and
  // protector, so a test can check what was saved to disk.
  vault::Store Vault() const { return vault::Store(Config(), protector_, nullptr); }

  std::vector<std::string> LogLines() const {
    // The file is opened again on each call, so each result holds every line written so far; when
    // the file is missing, the result is empty.
    std::ifstream in(dir_ / "logs" / "console.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The API paths called so far, in order, without the prefix and query.
  std::vector<std::string> Calls() const {
    // For example, a "call" record whose route is "/tarvolin/console/nodes/2/metrics?x=1" gives
    // "nodes/2/metrics". Records with any other msg are skipped.
    std::vector<std::string> calls;
    for (const std::string& line : LogLines()) {
      if (Field(line, "msg") != "call") continue;
      std::string route = Field(line, "route").value_or("");
      if (route.starts_with(kAPI)) route.erase(0, kAPI.size());
      // When there is no '?', find returns npos and substr keeps the whole route.
      route = route.substr(0, route.find('?'));
      calls.push_back(route);
    }
    return calls;
  }
  // The node metrics calls from the `mark`th call on.
  std::vector<std::string> NodeCalls(size_t mark) const {
    // `mark` is an index into Calls(), usually its size taken just before the step under test, so
    // only the calls that step caused are returned.
    std::vector<std::string> got;
    const auto calls = Calls();
    for (size_t i = mark; i < calls.size(); ++i) {
      if (calls[i].starts_with("nodes/")) got.push_back(calls[i]);
    }
    return got;
  }
  // Waits until `done` holds for the node metrics calls from `mark` on.
  bool WaitNodeCalls(size_t mark,
                     const std::function<bool(const std::vector<std::string>&)>& done) const {
    // The log is read again every 20 ms until `done` holds or kPatience runs out.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done(NodeCalls(mark))) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  int CallCount(std::string_view route) const {
    const auto calls = Calls();
    // Counts exact matches of the stripped route, so "summary" does not count "summary/x".
    return static_cast<int>(std::count(calls.begin(), calls.end(), route));
  }
  // Log records with message `msg` and, when given, view `view`.
  int Records(std::string_view msg, std::string_view view = {}) const {
    // An empty `view` matches records with any view, or with none.
    int n = 0;
    for (const std::string& line : LogLines()) {
      if (Field(line, "msg") == msg && (view.empty() || Field(line, "view") == view)) ++n;
    }
    return n;
  }

  // Declared first, because protector_'s initializer below uses it and members are built in
  // declaration order.
  tarvolin::testing::TempDir dir_;
  std::shared_ptr<const platform::Protector> protector_ =
      platform::UserProtector(dir_ / "keys");
  std::unique_ptr<sim::Simulator> sim_;
  std::optional<sim::Authority> ca_;
  std::shared_ptr<logs::Logger> log_;
  TestClock clock_;
  // Defaults to the App's own slice; the slice test shortens it so that a sweep stops part way
  // through.
  std::chrono::milliseconds sweepSlice_ = kNodeSweepSlice;
  Recorder heard_;
  // Declared last, so the App is destroyed before heard_, clock_ and log_, which its callbacks and
  // options refer to.
  std::unique_ptr<App> app_;
};

TEST_F(AppSimTest, StartOpensTheLastProfileAndReadsIdentityThenSummaryAtOnce) {
  // The first profile is imported, the second is imported a minute later, and the first is
  // activated a minute after that. The test clock gives each step its own time, and the first
  // profile must then be the one a new App reopens.
  std::string first;
  {
    App& app = NewApp();
    first = app.Import(Issue("first"), kPassword).View.ID;
    clock_.Advance(1min);
    ASSERT_FALSE(app.Import(Issue("second"), kPassword).Err.has_value());
    clock_.Advance(1min);
    ASSERT_TRUE(app.Activate(first).has_value());
    app.Close();
  }
  // The call count before the new App starts, so calls[before] is the new App's first logged call.
  const size_t before = Calls().size();
  // The index of the new App's first notification in heard_.
  const size_t mark = heard_.All().size();
  const int summaries = heard_.Count("summary");
  App& app = NewApp();
  app.Start();
  ASSERT_TRUE(heard_.WaitCount("summary", summaries + 1))
      << "the summary came only after a period";
  // Calls are logged as they end; the kicked pollers may end theirs before
  // the summary, but nothing comes before the identity.
  const auto calls = Calls();
  ASSERT_GE(calls.size(), before + 2);
  // "session" is the route of the identity read.
  EXPECT_EQ(calls[before], "session");
  EXPECT_NE(std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), "summary"),
            calls.end());

  const Snapshot s = app.Snapshot();
  ASSERT_TRUE(s.Active.has_value());
  EXPECT_EQ(s.Active->ID, first);
  EXPECT_EQ(s.Active->Username, "first");
  EXPECT_TRUE(s.Connected);
  EXPECT_EQ(s.Session->Username, "first");
  EXPECT_TRUE(s.Features->contains("requests"));
  ASSERT_TRUE(s.HasSummary);
  EXPECT_EQ(s.SummaryFresh, live::kFresh);
  EXPECT_FALSE(s.SummaryErr.has_value());
  ASSERT_EQ(s.Summary->Nodes.size(), 5u);
  EXPECT_TRUE(s.LastRefreshOf(Source::Summary).has_value());
  const auto all = heard_.All();
  const auto from = all.begin() + static_cast<std::ptrdiff_t>(mark);
  // Builds a predicate that matches one kind of notification.
  const auto is = [](std::string_view kind) { return [kind](const Heard& h) { return h.kind == kind; }; };
  // "shell" on activation, "shell" when the identity is known, then "summary".
  const auto shell = std::find_if(std::find_if(from, all.end(), is("shell")) + 1, all.end(),
                                  is("shell"));
  EXPECT_LT(shell, std::find_if(from, all.end(), is("summary")))
      << "the shell learns the identity before the first summary";
}

TEST_F(AppSimTest, ChangingTheRefreshPollsOnceAtOnce) {
  App& app = Connected();
  // Counted after the connect summary, so exactly one more call is expected.
  const int summaries = CallCount("summary");
  ASSERT_TRUE(app.SetRefresh(30).has_value());
  ASSERT_TRUE(heard_.WaitCount("summary", 2));
  // With a 30-second period, any summary call within these 300 ms would be a second immediate
  // poll.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(CallCount("summary"), summaries + 1);
  EXPECT_EQ(app.Settings().RefreshSeconds, 30);
}

TEST_F(AppSimTest, KicksDuringASlowFetchCauseOneExtraFetch) {
  // There are three summaries in all: the connect, the slow fetch, and one fetch that absorbs the
  // three kicks made while the slow fetch is in flight.
  App& app = Connected();
  sim::RouteFault slow;
  slow.Route = "summary";
  slow.Latency = 800ms;
  slow.Times = 1;
  sim_->faults().Add(slow);
  // This fetch takes the 800 ms latency; the three kicks below all arrive before it ends.
  app.RefreshNow();
  ASSERT_TRUE(FaultsTaken());  // the slow fetch is in flight
  for (int i = 0; i < 3; ++i) app.RefreshNow();
  ASSERT_TRUE(heard_.WaitCount("summary", 3));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(heard_.Count("summary"), 3);
  EXPECT_EQ(CallCount("summary"), 3);
}

TEST_F(AppSimTest, FailuresAreLoggedOncePerKindAndRecoveryOnce) {
  App& app = Connected();
  // Starts at one, counting the connect summary. Each poll kicks a refresh and waits for the next
  // "summary" notification, which failed polls raise too.
  int summaries = 1;
  const auto poll = [&] {
    app.RefreshNow();
    ASSERT_TRUE(heard_.WaitCount("summary", ++summaries));
  };
  sim::RouteFault down;
  down.Route = "summary";
  down.Status = 503;
  sim_->faults().Add(down);
  poll();
  poll();
  Snapshot s = app.Snapshot();
  EXPECT_TRUE(s.HasSummary) << "the last value stays";
  // After a failed poll the last summary stays, but its freshness becomes unknown and the error is
  // kept.
  EXPECT_EQ(s.SummaryFresh, live::kUnknown);
  ASSERT_TRUE(s.SummaryErr.has_value());
  ASSERT_TRUE(AsClassified(*s.SummaryErr).has_value());
  EXPECT_EQ(AsClassified(*s.SummaryErr)->Kind, "server_error");

  // The fault is switched from a 503 to an HTML reply. Two failing kinds in a row give two
  // "refresh failing" records, and the two successful polls after Clear give one "recovered"
  // record.
  sim_->faults().Clear();
  sim::RouteFault html;
  html.Route = "summary";
  html.HTML = true;
  sim_->faults().Add(html);
  poll();
  poll();
  sim_->faults().Clear();
  poll();
  poll();

  EXPECT_EQ(Records("refresh failing", "summary"), 2) << "one per change of kind";
  EXPECT_EQ(Records("refresh recovered", "summary"), 1);
  s = app.Snapshot();
  EXPECT_EQ(s.SummaryFresh, live::kFresh);
  EXPECT_FALSE(s.SummaryErr.has_value());
}

TEST_F(AppSimTest, AnExpiredCertificateLocksWithoutAskingTheCluster) {
  // The certificate is valid for 20 days; moving the clock 21 days on makes the App find it
  // expired on its own.
  App& app = Connected("operator", sim::Validity::ExpiringInDays(20));
  const int summaries = CallCount("summary");
  clock_.Advance(std::chrono::days(21));
  app.RefreshNow();
  ASSERT_TRUE(heard_.WaitCount("toast", 1));
  // The summary call count is unchanged, which shows that the lock came before any request.
  EXPECT_EQ(CallCount("summary"), summaries);
  const Snapshot s = app.Snapshot();
  EXPECT_FALSE(s.Active.has_value());
  EXPECT_TRUE(s.Locked);
  ASSERT_EQ(s.Profiles.size(), 1u);
  EXPECT_EQ(s.Profiles[0].Status, certificates::Status::kExpired);
  const auto all = heard_.All();
  // The toast may be followed by one more notification, so it is taken from the last or the
  // second-to-last place.
  const Heard& toast = all.back().kind == "toast" ? all.back() : all[all.size() - 2];
  EXPECT_EQ(toast.key, kToastProfileLocked);
  ASSERT_EQ(toast.args.size(), 2u);
  EXPECT_EQ(toast.args[0], "reason");
  EXPECT_TRUE(toast.args[1].starts_with("the certificate expired on")) << toast.args[1];
  // Expiry is found locally, so the cluster-rejection mark stays false.
  EXPECT_FALSE(Vault().Load().Profiles[0].RejectedByCluster);
  EXPECT_EQ(Records("cluster profile locked"), 1);
}

TEST_F(AppSimTest, ACertificateTheClusterRefusesLocksAndTheMarkPersists) {
  App& app = Connected();
  const int shells = heard_.Count("shell");
  // From here on the cluster refuses every client certificate until SetRefuseAll(false) is called.
  sim_->faults().SetRefuseAll(true);
  // Pooled connections end, so that the next request shakes hands again.
  sim::RouteFault drop;
  drop.DropConnection = sim::Drop::kBeforeReply;
  drop.Times = 1;
  sim_->faults().Add(drop);
  app.RefreshNow();
  ASSERT_TRUE(heard_.WaitCount("toast", 1));
  // Locking the profile also updates the shell.
  EXPECT_GT(heard_.Count("shell"), shells);
  EXPECT_TRUE(app.Locked());
  EXPECT_FALSE(app.Snapshot().Active.has_value());
  EXPECT_EQ(app.Profiles()[0].Status, certificates::Status::kRejectedByCluster);
  ASSERT_EQ(Vault().Load().Profiles.size(), 1u);
  EXPECT_TRUE(Vault().Load().Profiles[0].RejectedByCluster);

  // The connection test still asks the cluster about a refused profile, and
  // changes nothing whatever it hears.
  const std::string id = app.Profiles()[0].ID;
  const int toasts = heard_.Count("toast");
  const int shellsAfterLock = heard_.Count("shell");
  // The connection test asks the cluster and reports the classified refusal, but leaves the lock,
  // the toasts and the shell as they were.
  const auto refused = app.TestConnection(id);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(AsClassified(refused.error()).has_value()) << refused.error().message();
  EXPECT_EQ(AsClassified(refused.error())->Kind, "client_rejected");
  sim_->faults().SetRefuseAll(false);
  const auto accepted = app.TestConnection(id);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
  EXPECT_TRUE(accepted->starts_with("sim-cluster \u2014 operator, ")) << *accepted;
  EXPECT_TRUE(accepted->ends_with(" ms")) << *accepted;
  EXPECT_TRUE(app.Locked());
  EXPECT_EQ(heard_.Count("toast"), toasts) << "a refused test locks nothing";
  EXPECT_EQ(heard_.Count("shell"), shellsAfterLock);
  EXPECT_EQ(Records("cluster profile locked"), 1);

  // A new App reads the persisted rejection mark from the vault, so Start leaves it locked with no
  // active profile.
  App& again = NewApp();
  again.Start();
  EXPECT_TRUE(again.Locked());
  EXPECT_FALSE(again.Snapshot().Active.has_value());
}

TEST_F(AppSimTest, StoppingDuringAFetchRecordsNothing) {
  App& app = Connected();
  sim::RouteFault slow;
  slow.Route = "summary";
  // Long enough that Close comes while the summary fetch is still held in the simulator.
  slow.Latency = 5s;
  slow.Times = 1;
  sim_->faults().Add(slow);
  app.RefreshNow();
  ASSERT_TRUE(FaultsTaken());
  // The other pollers that the refresh kicked may still report; the summary
  // fetch held by the fault must not.
  const int before = heard_.Count("summary");
  app.Close();
  // Close has returned, so a summary notification after this point would come from the cancelled
  // fetch.
  EXPECT_EQ(heard_.Count("summary"), before) << "a cancelled fetch notifies nobody";
  EXPECT_EQ(Records("refresh failing"), 0);
  EXPECT_EQ(Records("console stopped"), 1);
  EXPECT_FALSE(app.Snapshot().Active.has_value());
}

TEST_F(AppSimTest, ViewGatesDecideWhatIsFetched) {
  App& app = NewApp();
  // The view is chosen before the import, so the first fetches already run under the "events"
  // gates.
  app.SetView("events");
  ASSERT_FALSE(app.Import(Issue("operator"), kPassword).Err.has_value());
  ASSERT_TRUE(heard_.WaitCount("history", 1)) << "the first history comes in any view";
  app.RefreshNow();
  ASSERT_TRUE(heard_.WaitCount("summary", 2));
  ASSERT_TRUE(heard_.WaitCount("events", 1));
  // One history call, the one made on connect; the refresh made in the events view fetched none.
  EXPECT_EQ(CallCount("history"), 1) << "later histories only on their views";
  EXPECT_EQ(CallCount("requests"), 0);
  EXPECT_EQ(CallCount("settings"), 0);
  EXPECT_EQ(CallCount("distribution"), 0);
  EXPECT_EQ(CallCount("itcharter"), 0);

  app.SetView("requests");
  ASSERT_TRUE(heard_.WaitCount("requests", 1));
  app.PauseRequests(true);
  // Lets a request poll that was already in flight when the pause came finish before the counts
  // are taken.
  std::this_thread::sleep_for(1200ms);  // a poll in flight may still end
  const int requestEvents = heard_.Count("requests");
  const int requests = CallCount("requests");
  app.RefreshNow();
  std::this_thread::sleep_for(1500ms);  // more than the request period
  EXPECT_EQ(CallCount("requests"), requests) << "a paused stream fetches nothing";
  EXPECT_EQ(heard_.Count("requests"), requestEvents);
  app.PauseRequests(false);
  // Two more request notifications show that periodic fetching started again and did not only
  // finish an old poll.
  ASSERT_TRUE(heard_.WaitCount("requests", requestEvents + 2)) << "resumed: fetching again";

  app.SetView("telemetry");
  // The telemetry view fetches history again, which gives the second "history" notification.
  ASSERT_TRUE(heard_.WaitCount("history", 2));
  app.SetView("settings");
  ASSERT_TRUE(heard_.WaitCount("settings", 1));
  const int afterLeaving = CallCount("requests");
  std::this_thread::sleep_for(1500ms);
  // One extra call is allowed for a request poll that was in flight when the view changed.
  EXPECT_LE(CallCount("requests"), afterLeaving + 1) << "at most the poll in flight";
  const Snapshot s = app.Snapshot();
  EXPECT_TRUE(s.HasSettings);
  EXPECT_EQ(s.SettingsFresh, live::kFresh);
  EXPECT_TRUE(s.LastRefreshOf(Source::History).has_value());
}

// The route as Calls() reports it; for example, MetricsOf(2) gives "nodes/2/metrics".
std::string MetricsOf(int64_t id) { return "nodes/" + std::to_string(id) + "/metrics"; }

TEST_F(AppSimTest, TheOpenNodeIsFetchedAtOnceAndTheSweepTakesTheOthersInSummaryOrder) {
  App& app = Connected();
  // Kept so the expected sweep order can be taken from the nodes in the connect summary.
  const Snapshot before = app.Snapshot();
  // A sweep is due whatever the pollers did before.
  clock_.Advance(61s);
  size_t mark = Calls().size();
  // Opening node 2's dialog fetches its metrics at once, with no other node call.
  app.SetOpenNode(2);
  ASSERT_TRUE(heard_.WaitCount("node_metrics", 1));
  EXPECT_EQ(NodeCalls(mark), std::vector<std::string>{MetricsOf(2)})
      << "the dialog's node waits for no sweep";

  // The sweep (kicked here with everything else) skips the open node.
  mark = Calls().size();
  app.RefreshNow();
  // The sweep should ask for every node except 2, in summary order; the kick also refreshes node
  // 2, which adds one call, hence want.size() + 1 below.
  std::vector<std::string> want;
  for (const model::Node& n : before.Summary->Nodes) {
    if (n.ID != 2) want.push_back(MetricsOf(n.ID));
  }
  ASSERT_TRUE(WaitNodeCalls(mark, [&](const auto& got) { return got.size() >= want.size() + 1; }));
  std::vector<std::string> swept = NodeCalls(mark);
  const auto open = std::find(swept.begin(), swept.end(), MetricsOf(2));
  ASSERT_NE(open, swept.end()) << "the kick refreshes the open node too";
  // Once the open node's call is taken out, what remains must be exactly the sweep order.
  swept.erase(open);
  EXPECT_EQ(swept, want);

  Snapshot s = app.Snapshot();
  EXPECT_TRUE(s.HasNodeMetrics);
  EXPECT_EQ(s.NodeMetrics->NodeID, 2);
  EXPECT_EQ(s.NodeMetricsFresh, live::kFresh);
  EXPECT_FALSE(s.OpenNodeLB->empty());
  ASSERT_FALSE(s.OpenNodeProxy->empty());
  EXPECT_EQ(s.OpenNodeProxy->front().Values->size(), 8u);
  EXPECT_EQ(s.OpenNodeLB->front().Values->size(), 5u);

  // Within the minute only the newly opened node is fetched.
  mark = Calls().size();
  // The sweep finished less than a minute ago, so only node 3, which was just opened, is fetched.
  app.SetOpenNode(3);
  ASSERT_TRUE(heard_.WaitCount("node_metrics", 3));
  EXPECT_EQ(NodeCalls(mark), std::vector<std::string>{MetricsOf(3)});
  s = app.Snapshot();
  EXPECT_EQ(s.NodeMetrics->NodeID, 3);

  // Node 0 closes the dialog: the node metrics and both open-node series are cleared.
  app.SetOpenNode(0);
  s = app.Snapshot();
  EXPECT_FALSE(s.HasNodeMetrics);
  EXPECT_TRUE(s.OpenNodeLB->empty());
  EXPECT_TRUE(s.OpenNodeProxy->empty());
}

TEST_F(AppSimTest, TheOpenNodeIsNotKeptWaitingByASweep) {
  App& app = Connected();
  const std::vector<model::Node> nodes = app.Snapshot().Summary->Nodes;
  ASSERT_EQ(nodes.size(), 5u);
  clock_.Advance(61s);
  sim::RouteFault slow;
  // The fault has no Times limit, so every node metrics call takes 800 ms and the sweep is slow
  // enough to be caught in progress.
  slow.Route = "node_metrics";
  slow.Latency = 800ms;
  sim_->faults().Add(slow);
  const size_t mark = Calls().size();
  app.RefreshNow();
  ASSERT_TRUE(WaitNodeCalls(mark, [](const auto& got) { return !got.empty(); }));
  // The sweep is under way; the dialog opens on its last node.
  const std::string last = MetricsOf(nodes.back().ID);
  // nodes[3] is the fourth node; with the last node open, the sweep's calls end with this one.
  const std::string beforeLast = MetricsOf(nodes[3].ID);
  app.SetOpenNode(nodes.back().ID);
  ASSERT_TRUE(heard_.WaitCount("node_metrics", 1));
  ASSERT_TRUE(WaitNodeCalls(mark, [&](const auto& got) {
    return std::find(got.begin(), got.end(), beforeLast) != got.end();
  })) << "the sweep never reached its fourth node";
  const std::vector<std::string> got = NodeCalls(mark);
  EXPECT_EQ(std::count(got.begin(), got.end(), last), 1) << "the sweep skips the open node";
  // The open node's call comes before the sweep's fourth node, so opening it did not wait for the
  // sweep to finish.
  EXPECT_LT(std::find(got.begin(), got.end(), last) - got.begin(),
            std::find(got.begin(), got.end(), beforeLast) - got.begin())
      << "the open node came only after the sweep";
  EXPECT_EQ(app.Snapshot().NodeMetrics->NodeID, nodes.back().ID);
}

TEST_F(AppSimTest, ASweepStopsAtTheEndOfItsSliceAndGoesOnWhereItStopped) {
  // With 300 ms per call, the first call ends at 300 ms and the second starts before the 400 ms
  // slice ends; no third call can start, so the first run makes at most two calls.
  sweepSlice_ = 400ms;
  App& app = Connected();
  const std::vector<model::Node> nodes = app.Snapshot().Summary->Nodes;
  ASSERT_EQ(nodes.size(), 5u);
  std::vector<std::string> all;
  for (const model::Node& n : nodes) all.push_back(MetricsOf(n.ID));
  clock_.Advance(61s);
  sim::RouteFault slow;
  slow.Route = "node_metrics";
  slow.Latency = 300ms;
  sim_->faults().Add(slow);
  const size_t mark = Calls().size();
  app.RefreshNow();
  ASSERT_TRUE(WaitNodeCalls(mark, [](const auto& got) { return !got.empty(); }));
  // Long enough for the whole sweep; the slice lets at most two calls start
  // and the next run is a period away.
  std::this_thread::sleep_for(2500ms);
  const size_t firstRun = NodeCalls(mark).size();
  EXPECT_LE(firstRun, 2u) << "the sweep ran past its slice";

  // Each kick runs one more slice, which goes on where the last stopped.
  while (NodeCalls(mark).size() < all.size()) {
    const size_t had = NodeCalls(mark).size();
    app.RefreshNow();
    ASSERT_TRUE(WaitNodeCalls(mark, [&](const auto& got) { return got.size() > had; }));
  }
  // Across all the slices, each node is asked once, in summary order, with nothing repeated.
  EXPECT_EQ(NodeCalls(mark), all) << "every node once, in summary order";

  // A finished sweep starts again only a minute after it began, at the top.
  app.RefreshNow();
  // Within the minute, a kick starts no new sweep, so the count stays at five.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(NodeCalls(mark).size(), all.size());
  clock_.Advance(61s);
  app.RefreshNow();
  ASSERT_TRUE(WaitNodeCalls(mark, [&](const auto& got) { return got.size() > all.size(); }));
  // The new sweep starts again at the first node in the summary.
  EXPECT_EQ(NodeCalls(mark)[all.size()], all.front());
}

TEST_F(AppSimTest, FiltersChangedDuringAFetchDiscardIt) {
  App& app = Connected();
  app.SetView("requests");
  ASSERT_TRUE(heard_.WaitCount("requests", 1));
  // The first node's name becomes the filter; every later line must come from it.
  const std::string node = app.Snapshot().Summary->Nodes.at(0).Name;
  sim::RouteFault slow;
  slow.Route = "requests";
  slow.Latency = 1500ms;
  slow.Times = 1;
  sim_->faults().Add(slow);
  // The next poll, a period after the last one, is slow and brings the
  // lines of a new second from every node.
  ASSERT_TRUE(FaultsTaken());
  const size_t mark = heard_.All().size();
  ASSERT_TRUE(app.SetRequestFilters(node, "", "", "", "").has_value());
  // The App refuses this set of filters; the node filter set just before stays in force.
  EXPECT_FALSE(app.SetRequestFilters("", "", "", "", "abc").has_value()) << "refused filters";
  // Wait for a page fetched under the new filter that brought lines.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool sawLines = false;
  while (!sawLines && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    const auto all = heard_.All();
    // Waits for any notification since the mark that carried a non-empty list, which must be a
    // page fetched under the new filter.
    for (size_t i = mark; i < all.size(); ++i) sawLines |= all[i].lines && !all[i].lines->empty();
  }
  ASSERT_TRUE(sawLines);
  const auto all = heard_.All();
  const auto first = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end(),
                                  [](const Heard& h) { return h.kind == "requests"; });
  ASSERT_NE(first, all.end());
  // The first request notification after the change has no list, which tells the interface to
  // redraw the table.
  EXPECT_FALSE(first->lines.has_value()) << "the filter change redraws the empty table";
  for (size_t i = mark; i < all.size(); ++i) {
    if (!all[i].lines) continue;
    for (const model::RequestLine& line : *all[i].lines) {
      // Each line in each notification must belong to the filtered node; a line from another node
      // would come from the slow page fetched under the old filters.
      EXPECT_EQ(line.Node, node) << "a line of the discarded page";
    }
  }
  const Snapshot s = app.Snapshot();
  EXPECT_EQ(s.Requests.Filters().Node, node);
  EXPECT_FALSE(s.Requests.Lines().empty());
  for (const model::RequestLine& line : s.Requests.Lines()) EXPECT_EQ(line.Node, node);
}

TEST_F(AppSimTest, QuietPollsLeaveTheTableAndFailedPollsRedrawIt) {
  App& app = Connected();
  app.SetView("requests");
  ASSERT_TRUE(heard_.WaitCount("requests", 1));
  // No line has this user: every poll succeeds and brings nothing.
  ASSERT_TRUE(app.SetRequestFilters("", "", "nobody-by-this-name", "", "").has_value());
  const int afterFilter = heard_.Count("requests");
  // Two more notifications, so the last one is surely a poll made under the new filter.
  ASSERT_TRUE(heard_.WaitCount("requests", afterFilter + 2));
  auto lastRequests = [&] {
    const auto all = heard_.All();
    return *std::find_if(all.rbegin(), all.rend(),
                         [](const Heard& h) { return h.kind == "requests"; });
  };
  const Heard quiet = lastRequests();
  ASSERT_TRUE(quiet.lines.has_value()) << "a quiet poll must not redraw the whole table";
  // A list that is present but empty means the table stays as it is.
  EXPECT_TRUE(quiet.lines->empty());

  // From here on neither filters nor pause change: only a failed poll can
  // come without a list.
  const size_t mark = heard_.All().size();
  sim::RouteFault broken;
  broken.Route = "requests";
  broken.Status = 500;
  // Only the next request poll fails; the polls after it succeed again.
  broken.Times = 1;
  sim_->faults().Add(broken);
  ASSERT_TRUE(FaultsTaken());
  const int afterFault = heard_.Count("requests");
  // The failed poll's event may already be counted; the next one is after it.
  ASSERT_TRUE(heard_.WaitCount("requests", afterFault + 1));
  const auto all = heard_.All();
  const auto redraws = std::count_if(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end(),
                                     [](const Heard& h) {
                                       return h.kind == "requests" && !h.lines.has_value();
                                     });
  // Exactly one notification without a list since the mark: the failed poll's.
  EXPECT_EQ(redraws, 1) << "the failed poll, and only it, redraws the table";
}

TEST_F(AppSimTest, RuleChangesMarkThePendingStateUntilApplied) {
  App& app = Connected();
  app.SetView("distribution");
  ASSERT_TRUE(heard_.WaitCount("distribution", 1));
  // `rule` is the rule to be saved.
  model::DistRuleInput rule{.Name = "branch", .Enabled = true, .Sources = {"10.1.0.0/16"},
                            .NodeIDs = {1}, .SortOrder = 10};
  // Id 0 is passed for a new rule; the returned id is positive and is used to move and delete it.
  const auto id = app.SaveRule(0, rule);
  ASSERT_TRUE(id.has_value()) << id.error().message();
  EXPECT_GT(*id, 0);
  EXPECT_TRUE(app.Snapshot().DistPending);
  ASSERT_TRUE(heard_.WaitCount("distribution", 2)) << "the rule list is refreshed at once";
  EXPECT_TRUE(app.MoveRule(*id, true).has_value());
  const auto summaries = heard_.Count("summary");
  // Applying clears the pending mark and brings one more summary.
  ASSERT_TRUE(app.ApplyDistribution().has_value());
  EXPECT_FALSE(app.Snapshot().DistPending);
  EXPECT_TRUE(heard_.WaitCount("summary", summaries + 1));
  EXPECT_TRUE(app.DeleteRule(*id).has_value());
  // Deleting again fails because the rule is already gone; the pending mark set by the first
  // delete stays.
  EXPECT_FALSE(app.DeleteRule(*id).has_value()) << "already gone";
  EXPECT_TRUE(app.Snapshot().DistPending) << "a failed change leaves the mark as it was";
}

TEST_F(AppSimTest, AKerberosRecheckThatAsksNodesRefreshesTheSummaryTwice) {
  App& app = Connected();
  struct Case {
    std::string name;
    bool balancerAnswers;
    int wantSummaries;
  };
  // When the balancer answers, the recheck refreshes the summary and then again after the
  // follow-up delay, giving two; when it does not, there is one.
  for (const Case& c : {Case{"nodes asked", true, 2}, Case{"no node asked", false, 1}}) {
    sim_->cluster().SetBalancerAvailable(c.balancerAnswers);
    const int before = heard_.Count("summary");
    const auto r = app.RecheckKerberos();
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    ASSERT_TRUE(heard_.WaitCount("summary", before + c.wantSummaries)) << c.name;
    std::this_thread::sleep_for(600ms);  // twice the follow-up delay
    EXPECT_EQ(heard_.Count("summary"), before + c.wantSummaries) << c.name;
  }
}

TEST_F(AppSimTest, RemovingAnotherProfileLeavesTheActiveSessionAlone) {
  App& app = NewApp();
  // The first import connects as "other"; the second, a minute later on the test clock, makes
  // "operator" the active profile.
  const std::string other = app.Import(Issue("other"), kPassword).View.ID;
  ASSERT_TRUE(heard_.WaitCount("summary", 1));
  clock_.Advance(1min);
  ASSERT_FALSE(app.Import(Issue("operator"), kPassword).Err.has_value());
  ASSERT_TRUE(heard_.WaitCount("summary", 2));
  ASSERT_TRUE(app.Snapshot().Connected);
  const model::Node node = app.Snapshot().Summary->Nodes.at(1);
  // A few summaries give the node's live series points that a new session
  // would not have.
  app.SetOpenNode(node.ID);
  for (int i = 3; i <= 4; ++i) {
    app.RefreshNow();
    ASSERT_TRUE(heard_.WaitCount("summary", i));
  }
  // Prepares a drain; ConfirmAction below starts it, and its verifying summary read takes the slow
  // fault.
  ASSERT_TRUE(app.PrepareAction(node.ID, "drain").has_value());
  // The verifying read is slow: the removal comes while it is in flight.
  sim::RouteFault slow;
  slow.Route = "summary";
  slow.Latency = 1500ms;
  slow.Times = 1;
  sim_->faults().Add(slow);
  const size_t samples = app.Snapshot().OpenNodeLB->size();
  ASSERT_GE(samples, 3u);
  const int identities = CallCount("session");
  ASSERT_TRUE(app.ConfirmAction(node.ID, false).has_value());
  ASSERT_TRUE(FaultsTaken());
  // The inactive profile is removed while the active profile's verification is still in flight.
  ASSERT_TRUE(app.Remove(other).has_value());

  std::optional<actions::Update> last;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!last && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    // The notifications are scanned again each time; the last action update with an outcome is
    // kept.
    for (const Heard& h : heard_.All()) {
      if (h.action && h.action->Outcome != actions::Outcome::None) last = h.action;
    }
  }
  ASSERT_TRUE(last.has_value()) << "the action never ended";
  EXPECT_EQ(last->Outcome, actions::Outcome::Confirmed) << "the verification was interrupted";
  EXPECT_EQ(Records("cluster activated"), 2) << "one per import, none on removal";
  // An identity read after the removal would raise this count.
  EXPECT_EQ(CallCount("session"), identities) << "the identity is not read again";
  const Snapshot after = app.Snapshot();
  ASSERT_TRUE(after.Active.has_value());
  EXPECT_EQ(after.Active->Username, "operator");
  EXPECT_EQ(app.Profiles().size(), 1u);
  // More points than before the removal, so the session and its series were not replaced.
  EXPECT_GT(after.OpenNodeLB->size(), samples) << "the live series go on";
}

TEST_F(AppSimTest, ANodeActionReportsItsProgressAndEndsWithOneRecord) {
  App& app = Connected();
  const model::Node node = app.Snapshot().Summary->Nodes.at(1);
  ASSERT_EQ(node.State, "up");
  const auto prompt = app.PrepareAction(node.ID, "drain");
  ASSERT_TRUE(prompt.has_value()) << prompt.error().message();
  EXPECT_EQ(prompt->NodeName, node.Name);
  EXPECT_FALSE(prompt->NeedsClusterStop) << "other nodes still serve";
  // Preparing marks the node busy in the Confirming phase until the action is confirmed or ends.
  EXPECT_EQ(app.Snapshot().Busy.at(node.ID), actions::Phase::Confirming);
  const int summaries = heard_.Count("summary");
  const auto again = app.ConfirmAction(node.ID, false);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_FALSE(*again);

  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::optional<actions::Update> last;
  bool busyAtEnd = true;
  while (!last && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    // `last` ends up as the last update with an outcome, and `busyAtEnd` as that event's own view
    // of whether the node was busy.
    for (const Heard& h : heard_.All()) {
      if (h.action && h.action->Outcome != actions::Outcome::None) {
        last = h.action;
        busyAtEnd = h.nodeBusy;
      }
    }
  }
  ASSERT_TRUE(last.has_value()) << "the action never ended";
  EXPECT_FALSE(busyAtEnd) << "the end's own snapshot has the node free again";
  EXPECT_EQ(last->Outcome, actions::Outcome::Confirmed);
  ASSERT_TRUE(last->Record.has_value());
  // The simulator has no action delay, so the confirmed drain is already seen in the draining
  // state.
  EXPECT_EQ(last->Record->ObservedState, "draining");
  EXPECT_EQ(last->Record->CertUsername, "operator");
  // The verifying summary read also raises a "summary" notification.
  EXPECT_TRUE(heard_.WaitCount("summary", summaries + 1)) << "the verifying read announces it";
  EXPECT_TRUE(app.Snapshot().Busy.empty());
  // Read(0) returns the journal's records; after one action there is exactly one record,
  // confirmed.
  const auto journal = app.ActionLog().Read(0);
  ASSERT_EQ(journal.Records.size(), 1u);
  EXPECT_EQ(journal.Records[0].Outcome, "confirmed");
}

}  // namespace
}  // namespace tarvolin::app
