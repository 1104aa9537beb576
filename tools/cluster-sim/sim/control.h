// Commands that change the simulated service while it runs, as JSON objects:
// the control endpoint receives them, scenario files list them with times,
// and the command line builds the first one. A command is checked as a whole
// before any part of it applies, so a typo changes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "sim/cluster.h"
#include "sim/faults.h"
#include "sim/sim_clock.h"

namespace tarvolin::sim {

// 8 MiB + 1: one byte more than the console accepts.
inline constexpr size_t kOversizeBody = 8 * 1024 * 1024 + 1;

struct ControlCommand {
  std::optional<std::vector<std::string>> Features;
  bool ClearFaults = false;
  std::vector<RouteFault> AddFaults;
  std::optional<bool> RefuseCerts;
  bool ClearRevoked = false;
  std::vector<std::string> RevokeUsers;
  std::vector<std::string> RevokeCerts;
  std::optional<bool> FreezeClock;
  std::optional<bool> BalancerAvailable;
  std::optional<std::string> BalancerKerberos;
  bool BalancerKerberosClears = false;
  std::vector<NodeOverride> Nodes;
  std::optional<double> RequestRate;
  std::optional<bool> Spontaneous;
  std::optional<bool> ITCharter;
};

// The simulator parts a command changes.
struct ControlTargets {
  Cluster& cluster;
  Faults& faults;
  SimClock& clock;
};

// Reads a command; node IDs must lie within 1 to `nodeCount`.
Result<ControlCommand> ParseControl(const nlohmann::json& j, int nodeCount);
Result<RouteFault> ParseFault(const nlohmann::json& j);
nlohmann::json FaultToJSON(const RouteFault& f);

void ApplyControl(const ControlCommand& cmd, const ControlTargets& to);

// The switches in force, as the control endpoint reports them.
nlohmann::json DescribeControl(const ControlTargets& of);

}  // namespace tarvolin::sim
