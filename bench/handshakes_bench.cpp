// What the bounded life of a pooled connection costs the cluster: TLS
// handshakes per minute of a connected console, counted by the simulated
// cluster, with connections living 30 s (the console's bound) against living
// an hour (unbounded within the minute). The simulated service keeps idle
// connections open for two minutes, so that only the console closes them,
// as a service that keeps connections alive longer than any poll period,
// and answers every call after 50 ms, so that polls overlap as they do on a
// real cluster. Each case polls for one real minute (four minutes in all);
// the figures are counts, not times.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "base/mutex.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "sim/simulator.h"

namespace tarvolin::app {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPassword = "bench";
constexpr auto kServerKeepAlive = 120s;
constexpr auto kServerLatency = 50ms;
constexpr auto kWarmUp = 5s;
constexpr auto kMeasured = 60s;

// The views a case shows: the start view, and the busiest one.
constexpr std::string_view kViews[] = {"topology", "requests"};

class SummaryWait {
 public:
  void Heard(const Event& e) EXCLUDES(mu_) {
    if (EventName(e.Body) != "summary") return;
    MutexLock lock(&mu_);
    summaries_ = true;
    changed_.SignalAll();
  }
  bool Wait() EXCLUDES(mu_) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    MutexLock lock(&mu_);
    while (!summaries_) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed_.WaitUntil(deadline);
    }
    return true;
  }

 private:
  Mutex mu_;
  CondVar changed_{&mu_};
  bool summaries_ GUARDED_BY(mu_) = false;
};

// API calls logged so far: one "call" record each.
int CallsLogged(const std::filesystem::path& log) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" msg=call ") != std::string::npos) ++n;
  }
  return n;
}

// An access certificate for the simulator of `stateDir`, written to `file`.
Result<void> IssueTo(const std::filesystem::path& stateDir, int port,
                     const std::filesystem::path& file) {
  auto ca = sim::Authority::Load(stateDir);
  if (!ca) return Fail(ca.error());
  sim::AccessSpec certReq;
  certReq.port = port;
  auto issued = ca->IssueAccess(certReq);
  if (!issued) return Fail(issued.error());
  sim::PKCS12Options p12;
  p12.password = std::string(kPassword);
  auto der = sim::ExportPKCS12(*issued, p12);
  if (!der) return Fail(der.error());
  return sim::WriteFile(file, *der);
}

void BM_HandshakesPerMinute(benchmark::State& state) {
  const std::string_view view = kViews[state.range(0)];
  const std::chrono::seconds life(state.range(1));
  state.SetLabel(std::string(view) + ", connections live " + std::to_string(life.count()) + " s");

  char tmpl[] = "/tmp/tarvolin-handshakes-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  double handshakes = 0;
  double calls = 0;
  {
    sim::SimOptions so;
    so.StateDir = dir / "sim";
    so.Cluster.Nodes = 5;
    so.KeepAlive = kServerKeepAlive;
    auto sim = sim::Simulator::Start(std::move(so));
    if (!sim) {
      state.SkipWithError(sim.error().message().c_str());
      return;
    }
    sim::RouteFault slow;
    slow.Latency = kServerLatency;
    (*sim)->faults().Add(slow);
    const auto file = dir / "operator.p12";
    if (auto issued = IssueTo(dir / "sim", (*sim)->Address().Port, file); !issued) {
      state.SkipWithError(issued.error().message().c_str());
      return;
    }
    auto log = logs::Logger::New(dir / "logs", logs::Level::Debug);
    if (!log) {
      state.SkipWithError(log.error().message().c_str());
      return;
    }

    SummaryWait connected;
    Options o;
    o.Dirs = {dir / "config", dir / "config" / "logs"};
    o.Logger = *log;
    o.Protector = platform::UserProtector(dir / "keys");
    o.Notify = [&connected](const Event& e) { connected.Heard(e); };
    o.Version = "bench";
    o.ConnectionLife = life;
    auto app = App::New(std::move(o));
    app->SetView(view);
    if (auto r = app->Import(file, kPassword); r.Err || !connected.Wait()) {
      state.SkipWithError("the console did not connect");
      return;
    }
    std::this_thread::sleep_for(kWarmUp);

    for (auto _ : state) {
      const uint64_t h0 = (*sim)->Handshakes();
      const int c0 = CallsLogged(dir / "logs" / "console.log");
      std::this_thread::sleep_for(kMeasured);
      handshakes = static_cast<double>((*sim)->Handshakes() - h0);
      calls = CallsLogged(dir / "logs" / "console.log") - c0;
    }
    // The console lets go of its connections first, so that the simulator
    // does not wait out their keep-alive when it stops.
    app->Close();
  }
  std::filesystem::remove_all(dir);
  state.counters["handshakes_per_minute"] = handshakes;
  state.counters["calls_per_minute"] = calls;
}

BENCHMARK(BM_HandshakesPerMinute)
    ->ArgNames({"view", "life_s"})
    ->ArgsProduct({{0, 1}, {30, 3600}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tarvolin::app
