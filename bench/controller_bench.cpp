// The console's side of a refresh: from a "summary" event to the patch list
// handed to the host, through the real Controller over a real App connected
// to the simulated cluster (64 and 1000 nodes, the topology view and the
// node table), with one figure of every node changed from one event to the
// next. The host only records what it is given; bytes_vs_full compares its
// lists with sending the view's regions whole.
//
// The page's side of the same refresh is measured in Chromium by
// bench/page_patch.mjs over the very document and patch list this program
// leaves when TARVOLIN_BENCH_DUMP names a folder:
//   TARVOLIN_BENCH_DUMP=/tmp/patches build/bench/bench_controller
//   node bench/page_patch.mjs /tmp/patches
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/node_sort.h"
#include "app/settings.h"
#include "base/mutex.h"
#include "issuer/issuer.h"
#include "model/summary.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/topology_view.h"
#include "platform/protector.h"
#include "sim/simulator.h"
#include "ui/controller.h"
#include "ui/host.h"

namespace tarvolin::ui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPassword = "bench";

// Keeps the last patch list and counts what it was given.
class RecordingHost final : public Host {
 public:
  void SetHTML(std::string) override {}
  void Eval(std::string) override {}
  void Push(std::string_view entryPoint, std::string json) override EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    if (entryPoint != "__patch") return;
    ++lists_;
    bytes_ += json.size();
    last_ = std::move(json);
  }
  std::string PickFile(std::string_view) override { return {}; }
  void OpenFolder(const std::filesystem::path&) override {}

  void Reset() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    lists_ = 0;
    bytes_ = 0;
  }
  int64_t Lists() const EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return lists_;
  }
  size_t Bytes() const EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return bytes_;
  }
  std::string Last() const EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return last_;
  }

 private:
  mutable Mutex mu_;
  int64_t lists_ GUARDED_BY(mu_) = 0;
  size_t bytes_ GUARDED_BY(mu_) = 0;
  std::string last_ GUARDED_BY(mu_);
};

// Counts the App's summaries; the benchmark's controller hears none of them.
class Summaries {
 public:
  void Add(const app::Event& e) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    if (app::EventName(e.Body) == "summary") ++count_;
    changed_.SignalAll();
  }
  bool WaitFirst() EXCLUDES(mu_) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    MutexLock lock(&mu_);
    while (count_ == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed_.WaitUntil(deadline);
    }
    return true;
  }

 private:
  Mutex mu_;
  CondVar changed_{&mu_};
  int count_ GUARDED_BY(mu_) = 0;
};

// A connected App over a simulated cluster of `nodes` nodes, with a
// Controller on a recording host.
class Fixture {
 public:
  static Fixture& For(int nodes) {
    auto& f = Built()[nodes];
    if (!f) f.reset(new Fixture(nodes));
    return *f;
  }

  // Stops every fixture's programs; main calls it before the process exits,
  // while the libraries their threads use are still there.
  static void ReleaseAll() { Built().clear(); }

  ~Fixture() {
    ctrl_.reset();
    app_.reset();
    sim_.reset();
    std::filesystem::remove_all(dir_);
  }

  Controller* ctrl() { return ok_ ? ctrl_.get() : nullptr; }
  RecordingHost& host() { return *host_; }
  app::App& app() { return *app_; }
  const std::string& error() const { return error_; }

  // Leaves the whole document and the last patch list for the page-side
  // measure.
  void Dump(const std::filesystem::path& dir, int nodes) {
    std::filesystem::create_directories(dir);
    tarvolin::Result<std::string> doc = ctrl_->RenderDocument();
    std::ofstream(dir / ("shell-" + std::to_string(nodes) + ".html")) << (doc ? *doc : "");
    std::ofstream(dir / ("patches-" + std::to_string(nodes) + ".json")) << host_->Last();
  }

 private:
  static std::map<int, std::unique_ptr<Fixture>>& Built() {
    static std::map<int, std::unique_ptr<Fixture>> built;
    return built;
  }

  explicit Fixture(int nodes) {
    char tmpl[] = "/tmp/tarvolin-controller-bench-XXXXXX";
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
    so.Cluster.Spontaneous = false;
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

    // A long refresh: no poll lands while the benchmark runs.
    const auto config = dir_ / "config";
    if (auto w = app::SaveSettings(config, app::Settings{60, "1h", "en"}); !w) {
      return Fail(w.error().message());
    }
    app::Options o;
    o.Dirs = {config, config / "logs"};
    o.Protector = platform::UserProtector(dir_ / "keys");
    o.Notify = [this](const app::Event& e) { summaries_.Add(e); };
    o.Version = "bench";
    app_ = app::App::New(std::move(o));
    if (auto r = app_->Import(file, kPassword); r.Err) return Fail(r.Err->message());
    if (!summaries_.WaitFirst()) return Fail("no summary");

    ctrl_ = std::make_unique<Controller>(*app_);
    ctrl_->SetHost(host_);
    // The page is loaded: its navigation is the current one.
    if (auto doc = ctrl_->RenderDocument(); !doc) return Fail(doc.error().message());
    return true;
  }

  std::filesystem::path dir_;
  Summaries summaries_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<Controller> ctrl_;
  std::string error_;
  bool ok_ = false;
};

// The summary `s` with one figure changed on every node: its user count.
app::Snapshot OneFigureChanged(const app::Snapshot& s, int64_t delta) {
  app::Snapshot next = s;
  for (model::Node& n : next.Summary.Edit().Nodes) {
    n.SessionsCurrent = n.SessionsCurrent.value_or(0) + delta;
    if (n.Agent) n.Agent->Users = n.Agent->Users.value_or(0) + delta;
  }
  return next;
}

// Bytes of a patch list whose regions all go whole: what a full render of
// the view's regions sends.
size_t WholeBytes(const app::Snapshot& s) {
  auto patches = pages::SummaryPatches(s.View, pages::NewCtx(s));
  return patches ? pages::EncodePatches(*patches).size() : 0;
}

// The view an event finds shown; the App's own stays the topology.
using ShowView = void (*)(app::Snapshot&);

void RunSummaryEvents(benchmark::State& state, ShowView show) {
  const int nodes = static_cast<int>(state.range(0));
  Fixture& f = Fixture::For(nodes);
  Controller* ctrl = f.ctrl();
  if (ctrl == nullptr) {
    state.SkipWithError(f.error().c_str());
    return;
  }
  // As the App sends them: the snapshot taken right after a poll, in which
  // one figure of every node changed since the one before.
  app::Snapshot base = f.app().Snapshot();
  if (show) show(base);
  const std::shared_ptr<const app::Snapshot> snaps[2] = {
      std::make_shared<const app::Snapshot>(OneFigureChanged(base, 1)),
      std::make_shared<const app::Snapshot>(OneFigureChanged(base, 2))};
  const auto summaryEvent = [&snaps](int64_t i) {
    return app::Event{app::SourceChanged{app::Source::Summary, std::nullopt}, snaps[i % 2]};
  };
  // The page has the regions: later lists are edits.
  ctrl->OnEvent(summaryEvent(1));
  f.host().Reset();
  // Snapshots the controller takes itself while it handles the events.
  uint64_t extraSnapshots = 0;
  int64_t i = 0;
  for (auto _ : state) {
    app::Event event = summaryEvent(i++);
    const uint64_t before = f.app().SnapshotsTaken();
    ctrl->OnEvent(event);
    extraSnapshots += f.app().SnapshotsTaken() - before;
  }
  const int64_t lists = f.host().Lists();
  if (lists == 0) {
    state.SkipWithError("no patch list reached the host");
    return;
  }
  state.counters["lists_per_event"] = static_cast<double>(lists) / state.iterations();
  // The event's own snapshot and nothing else: the controller reads no state.
  state.counters["snapshots_per_event"] =
      1.0 + static_cast<double>(extraSnapshots) / state.iterations();
  const double bytes = static_cast<double>(f.host().Bytes()) / lists;
  state.counters["patch_bytes"] = bytes;
  if (const size_t whole = WholeBytes(base); whole > 0) {
    state.counters["bytes_vs_full"] = bytes / static_cast<double>(whole);
  }
  if (const char* dump = std::getenv("TARVOLIN_BENCH_DUMP");
      show == nullptr && dump != nullptr && *dump != '\0') {
    f.Dump(dump, nodes);
  }
}

void BM_SummaryEventToPatches(benchmark::State& state) { RunSummaryEvents(state, nullptr); }

// The node table sorted by load, busiest first: every row is in the region,
// and the order holds while only the user counts change.
void BM_NodeTableEventToPatches(benchmark::State& state) {
  RunSummaryEvents(state, [](app::Snapshot& s) {
    s.View = "nodetable";
    s.NodeSort = app::NodeSort{app::NodeColumn::kLoad, true};
  });
}

BENCHMARK(BM_SummaryEventToPatches)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NodeTableEventToPatches)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvolin::ui

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tarvolin::ui::Fixture::ReleaseAll();
  return 0;
}
