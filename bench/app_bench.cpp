// The cost of a Snapshot, which the console takes for every rendering, next
// to decoding the summary that the snapshot copies. A real App is connected
// to the simulated cluster and fed on a moved clock until its series are
// full: 30 minutes of load trends for every node, 15 minutes of live samples
// for the open node, a full event journal and a 5000-line request stream.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "base/mutex.h"
#include "issuer/issuer.h"
#include "model/wire.h"
#include "platform/protector.h"
#include "sim/simulator.h"

namespace tarvolin::app {
namespace {

using namespace std::chrono_literals;

// The same password protects the exported bundle and is passed to Import, so the two must stay
// equal.
constexpr std::string_view kPassword = "bench";
constexpr auto kStep = 5s;                  // the default refresh interval
// 30 * 60 / 5 = 360 refreshes; each one moves the clock by kStep, so 360 * 5 s = 1800 s, which is
// 30 minutes of series.
constexpr int kSummaries = 30 * 60 / 5;     // 30 minutes of refreshes
constexpr int kRequestLines = 5000;

// Time starts at construction and moves only through Advance. The simulator and the App both read
// it, so they fill minutes of series without waiting in real time. The offset is atomic so that
// Now can be read on threads other than the one calling Advance.
class MovedClock {
 public:
  TimePoint Now() const { return start_ + std::chrono::seconds(offset_.load()); }
  void Advance(std::chrono::seconds by) { offset_ += by.count(); }

 private:
  const TimePoint start_ = SystemNow();
  std::atomic<int64_t> offset_{0};
};

// Counts notified events by name, so that Build can wait for the App to catch up after each step.
class Counter {
 public:
  void Add(const Event& e) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    ++counts_[std::string(EventName(e.Body))];
    changed_.SignalAll();
  }
  int Count(const std::string& kind) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    // operator[] inserts a zero count for a kind not yet heard, so an unknown kind reads as 0.
    return counts_[kind];
  }
  bool Wait(const std::string& kind, int n) EXCLUDES(mu_) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    MutexLock lock(&mu_);
    // The count is checked again after every wake, because each Add signals every waiter whatever
    // kind it counted. The deadline is 60 s of real time, and reaching it returns false.
    while (counts_[kind] < n) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed_.WaitUntil(deadline);
    }
    return true;
  }

 private:
  Mutex mu_;
  CondVar changed_{&mu_};
  std::map<std::string, int> counts_ GUARDED_BY(mu_);
};

// A connected App over a simulated cluster of `nodes` nodes, fed full.
class Fixture {
 public:
  // Fixtures are built once per node count and kept. Both benchmarks with the same Arg therefore
  // share one fed App, and the build cost falls outside any timed loop. A failed build is kept as
  // well: its app() stays null and its error() carries the reason.
  static Fixture& For(int nodes) {
    auto& f = Built()[nodes];
    if (!f) f.reset(new Fixture(nodes));
    return *f;
  }

  // Stops every fixture's programs; main calls it before the process exits,
  // while the libraries their threads use are still there.
  static void ReleaseAll() { Built().clear(); }

  ~Fixture() {
    // The App goes before the simulator it is connected to, and the folder is removed only after
    // both are gone.
    app_.reset();
    sim_.reset();
    std::filesystem::remove_all(dir_);
  }

  App* app() { return ok_ ? app_.get() : nullptr; }
  const std::string& summaryJSON() const { return summaryJSON_; }
  const std::string& error() const { return error_; }
  size_t lines() const { return lines_; }

 private:
  static std::map<int, std::unique_ptr<Fixture>>& Built() {
    static std::map<int, std::unique_ptr<Fixture>> built;
    return built;
  }

  explicit Fixture(int nodes) {
    char tmpl[] = "/tmp/tarvolin-app-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place, and the resulting name becomes dir_.
    dir_ = mkdtemp(tmpl);
    ok_ = Build(nodes);
  }

  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool Build(int nodes) {
    sim::SimOptions so;
    so.StateDir = dir_ / "sim";
    so.Cluster.Nodes = nodes;
    so.Cluster.Sites = 8;
    so.Cluster.RequestRate = 20;
    // The simulator and the App (see o.Now) read the same moved clock, so their timestamps agree.
    so.BaseClock = [this] { return clock_.Now(); };
    // Node metrics would add a sweep of every node per simulated minute.
    so.Initial.Features = std::vector<std::string>{"actions", "events", "requests", "history",
                                                   "settings", "distribution", "itcharter"};
    auto s = sim::Simulator::Start(std::move(so));
    if (!s) return Fail(s.error().message());
    sim_ = std::move(*s);

    auto ca = sim::Authority::Load(dir_ / "sim");
    if (!ca) return Fail(ca.error().message());
    sim::AccessSpec certReq;
    certReq.port = sim_->Address().Port;
    auto issued = ca->IssueAccess(certReq);
    if (!issued) return Fail(issued.error().message());
    sim::PKCS12Options p12;
    p12.password = std::string(kPassword);
    auto der = sim::ExportPKCS12(*issued, p12);
    if (!der) return Fail(der.error().message());
    const auto file = dir_ / "operator.p12";
    if (auto w = sim::WriteFile(file, *der); !w) return Fail(w.error().message());

    Options o;
    o.Dirs = {dir_ / "config", dir_ / "config" / "logs"};
    o.Protector = platform::UserProtector(dir_ / "keys");
    o.Notify = [this](const Event& e) { heard_.Add(e); };
    o.Version = "bench";
    o.Now = [this] { return clock_.Now(); };
    app_ = App::New(std::move(o));
    app_->SetView("actions");  // a view that keeps the view pollers quiet
    app_->SetOpenNode(1);
    if (auto r = app_->Import(file, kPassword); r.Err) return Fail(r.Err->message());

    // Round i waits for the i-th summary, then moves the clock 5 s and forces a refresh. Round 1
    // therefore waits for the summary that follows Import. The wait after the loop collects the
    // summary from the last RefreshNow.
    for (int i = 1; i <= kSummaries; ++i) {
      if (!heard_.Wait("summary", i)) return Fail("no summary");
      clock_.Advance(kStep);
      app_->RefreshNow();
    }
    if (!heard_.Wait("summary", kSummaries + 1)) return Fail("no summary");

    // The view switches to requests at a higher rate. kRequestLines / 1000 + 1 = 6 rounds follow,
    // each moving the clock 1 s and waiting for one more requests event. lines_ records how many
    // lines were actually reached.
    sim_->cluster().SetRequestRate(1000);
    app_->SetView("requests");
    for (int i = 1; i <= kRequestLines / 1000 + 1; ++i) {
      clock_.Advance(1s);
      const int before = heard_.Count("requests");
      app_->RefreshNow();
      if (!heard_.Wait("requests", before + 1)) return Fail("no requests");
    }
    const Snapshot snap = app_->Snapshot();
    lines_ = snap.Requests.Lines().size();
    // The summary is encoded once here, so BM_DecodeSummary parses exactly the data a snapshot
    // copies, and its size becomes summary_bytes.
    summaryJSON_ = model::Encode(*snap.Summary);
    return true;
  }

  std::filesystem::path dir_;
  MovedClock clock_;
  Counter heard_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<App> app_;
  std::string summaryJSON_;
  std::string error_;
  size_t lines_ = 0;
  bool ok_ = false;
};

void BM_Snapshot(benchmark::State& state) {
  Fixture& f = Fixture::For(static_cast<int>(state.range(0)));
  App* app = f.app();
  if (app == nullptr) {
    state.SkipWithError(f.error().c_str());
    return;
  }
  size_t trendPoints = 0;
  for (auto _ : state) {
    Snapshot s = app->Snapshot();
    // The point count comes from the first series in the trend map, and it is 0 when there are no
    // trends.
    trendPoints = s.Trends->empty() ? 0 : s.Trends->begin()->second.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["request_lines"] = static_cast<double>(f.lines());
  state.counters["trend_points"] = static_cast<double>(trendPoints);
  state.counters["summary_bytes"] = static_cast<double>(f.summaryJSON().size());
}

void BM_DecodeSummary(benchmark::State& state) {
  Fixture& f = Fixture::For(static_cast<int>(state.range(0)));
  if (f.app() == nullptr) {
    state.SkipWithError(f.error().c_str());
    return;
  }
  for (auto _ : state) {
    Result<model::Summary> got = model::Parse<model::Summary>(f.summaryJSON());
    if (!got) state.SkipWithError(got.error().message().c_str());
    benchmark::DoNotOptimize(got);
  }
  state.counters["summary_bytes"] = static_cast<double>(f.summaryJSON().size());
}

// The argument is the node count, so each size has its own fixture shared by both benchmarks.
BENCHMARK(BM_Snapshot)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSummary)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvolin::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tarvolin::app::Fixture::ReleaseAll();
  return 0;
}
