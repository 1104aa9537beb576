// The whole simulated service in one object: clock, cluster, faults, the
// HTTPS listener, the control endpoint and a scenario, built from the
// options of the "serve" command. The program runs one; integration tests run
// one in-process. Start returns once connections are accepted; Stop (or the
// destructor) ends every task and removes the run files.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/error.h"
#include "sim/cluster.h"
#include "sim/control.h"
#include "sim/control_server.h"
#include "sim/faults.h"
#include "sim/https_server.h"
#include "sim/routes.h"
#include "sim/scenario.h"
#include "sim/sim_clock.h"
#include "sim/state_dir.h"

namespace tarvolin::sim {

struct SimOptions {
  std::filesystem::path StateDir;
  ListenAddress Listen{"127.0.0.1", 0};
  ClusterConfig Cluster;
  // Switches in force from the start: the same command the control takes.
  ControlCommand Initial;
  std::optional<Scenario> Script;
  bool Verbose = false;  // one line per request on stderr
  bool Hostile = false;  // every free text carries injection payloads (hostile.h)
  // How long an idle kept-alive connection stays open. Short by default, as
  // it also bounds how long stopping waits for connections a client keeps.
  std::chrono::seconds KeepAlive{kDefaultKeepAlive};
  Clock BaseClock = SystemNow;
};

class Simulator {
 public:
  static Result<std::unique_ptr<Simulator>> Start(SimOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  const ListenAddress& Address() const { return address_; }
  const ControlAccess& Control() const { return control_; }
  const TlsMaterial& Tls() const { return tls_; }

  Cluster& cluster() { return *cluster_; }
  Faults& faults() { return faults_; }
  SimClock& clock() { return *clock_; }
  // TLS handshakes the API listener completed so far.
  uint64_t Handshakes() const;

  // What the control endpoint does with a command (nullptr: describe only).
  Result<nlohmann::json> HandleControl(const nlohmann::json* command);

  // Ends every task and removes "listen" and "control". Idempotent.
  void Stop();

 private:
  explicit Simulator(SimOptions options);

  SimOptions options_;
  std::unique_ptr<SimClock> clock_;
  std::unique_ptr<sim::Cluster> cluster_;
  Faults faults_;
  std::unique_ptr<Routes> routes_;
  std::unique_ptr<HttpsServer> https_;
  std::unique_ptr<ControlServer> controlServer_;
  std::unique_ptr<ScenarioRunner> scenario_;
  TlsMaterial tls_;
  ListenAddress address_;
  ControlAccess control_;
  bool stopped_ = false;
  bool wroteRunFiles_ = false;  // remove only files this simulator wrote
};

}  // namespace tarvolin::sim
