// The shape of a simulated cluster, fixed when it is built: how many nodes on
// how many sites, whether the balancer is a failover pair, how fast requests
// arrive and how long accepted actions take. Set from the command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarvolin::sim {

inline constexpr int kMaxNodes = 5000;
inline constexpr double kMaxRequestRate = 5000;

struct ClusterConfig {
  uint64_t Seed = 1;
  std::string Name = "sim-cluster";
  int Nodes = 6;          // 1 to kMaxNodes
  int Sites = 3;          // nodes are spread over this many sites
  bool Failover = false;  // the balancer is one of a failover pair
  // Request lines generated per second across the cluster, 0 to kMaxRequestRate.
  double RequestRate = 20;
  // Spontaneous life: nodes that flap, a failover peer that drops out,
  // IT charter acceptances. Off for a calm cluster that changes only on request.
  bool Spontaneous = true;
  // Steady figures: a node's figures keep their values of the start, all but
  // its request counter, which goes on growing, so that every summary changes
  // one figure of every node (what the console's refresh costs are measured
  // against).
  bool SteadyFigures = false;
  // Demo conditions present at start: one node in Active Directory emergency
  // mode and one node with a Kerberos issue.
  bool DemoIssues = true;
  // How long an accepted node action takes to show in the summary.
  std::chrono::milliseconds ActionDelay{3000};
  // How long leaving Active Directory emergency mode takes to show.
  std::chrono::milliseconds ADLeaveDelay{8000};
};

}  // namespace tarvolin::sim
