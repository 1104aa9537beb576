// The whole cluster state as the "summary" endpoint returns it: the answering
// load balancer, the proxy nodes in the cluster's order and the status-bar
// figures. The session keeps it in an observation; the topology, node grid,
// node dialog and action manager read it through the snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/kerberos.h"

namespace tarvolin::model {

// Observed node states; any other value is shown as unknown.
inline constexpr std::string_view kStateUp = "up";
inline constexpr std::string_view kStatePartial = "partial";
inline constexpr std::string_view kStateDown = "down";
inline constexpr std::string_view kStateDraining = "draining";
inline constexpr std::string_view kStateMaintenance = "maintenance";
inline constexpr std::string_view kStateOutOfService = "out_of_service";
inline constexpr std::string_view kStateUnknown = "unknown";

// An agent load strictly above this percentage makes a node overloaded.
inline constexpr double kOverloadedLoadPct = 85.0;

struct Failover {
  bool Enabled = false;        // "enabled"
  std::string ActiveOwner{};   // "active_owner": which balancer holds the service
  std::string Peer{};          // "peer": the other balancer
  bool PeerReachable = false;  // "peer_reachable"

  bool operator==(const Failover&) const = default;
};

struct LoadBalancer {
  std::string Name{};                           // "name"
  std::string Listen{};                         // "listen": address and port of the front end
  std::string VIP{};                            // "vip"
  std::string Role{};                           // "role"
  std::optional<model::Failover> Failover{};    // "failover", or null; omitted when absent
  std::string Health{};                         // "health": in the vocabulary of node states
  std::optional<std::string> HealthReason{};    // "health_reason", or null
  std::string Algorithm{};                      // "algorithm"
  std::optional<int64_t> UptimeS{};             // "uptime_s", or null
  std::optional<int64_t> CurrentConnections{};  // "current_connections", or null
  std::optional<double> SessionsRate{};         // "sessions_rate", or null; per second
  std::optional<double> BytesInRate{};          // "bytes_in_rate", or null; per second
  std::optional<double> BytesOutRate{};         // "bytes_out_rate", or null; per second
  int64_t RateWindowMs = 0;                     // "rate_window_ms": duration
  std::optional<double> NICSpeedMbps{};         // "nic_speed_mbps", or null
  std::optional<double> CPUPct{};               // "cpu_pct", or null
  std::optional<double> MemUsedMB{};            // "mem_used_mb", or null
  std::optional<double> MemTotalMB{};           // "mem_total_mb", or null
  std::optional<double> LatencyMs{};            // "latency_ms", or null; duration
  std::optional<KerberosIssue> Kerberos{};      // "kerberos", or null; omitted when absent
  bool ITCharter = false;                       // "it_charter"

  bool operator==(const LoadBalancer&) const = default;
};

struct StatusBar {
  std::optional<double> ClusterHealthPct{};  // "cluster_health_pct", or null
  std::optional<int64_t> ActiveSockets{};    // "active_sockets", or null

  bool operator==(const StatusBar&) const = default;
};

// Report of a node's agent.
struct Agent {
  std::string Reply{};              // "reply": last reply of the agent
  std::optional<double> LoadPct{};  // "load_pct", or null
  std::optional<double> CPUPct{};   // "cpu_pct", or null
  std::optional<int64_t> Users{};   // "users", or null: active users
  int64_t ReportedAtMs = 0;         // "reported_at_ms"

  bool operator==(const Agent&) const = default;
};

struct LastCheck {
  std::string Status{};    // "status": result of the check
  int64_t DurationMs = 0;  // "duration_ms": duration
  int64_t AgeS = 0;        // "age_s": seconds since the check

  bool operator==(const LastCheck&) const = default;
};

// One proxy node.
struct Node {
  int64_t ID = 0;                               // "id": 1 to 999,999,999 for actions
  std::string Name{};                           // "name"
  std::string Address{};                        // "address"
  int Port = 0;                                 // "port"
  std::string Site{};                           // "site"
  std::string State{};                          // "state": observed state (kState*)
  std::optional<std::string> StateReason{};     // "state_reason", or null
  std::string AdminState{};                     // "admin_state"
  bool ConfiguredEnabled = false;               // "configured_enabled"
  std::optional<int> Weight{};                  // "weight", or null
  std::optional<model::Agent> Agent{};          // "agent", or null
  std::optional<int64_t> SessionsCurrent{};     // "sessions_current", or null
  std::optional<double> RequestsRate{};         // "requests_rate", or null
  std::optional<int64_t> RequestsTotal{};       // "requests_total", or null
  std::optional<double> BytesInRate{};          // "bytes_in_rate", or null
  std::optional<double> BytesOutRate{};         // "bytes_out_rate", or null
  int64_t RateWindowMs = 0;                     // "rate_window_ms": duration
  std::optional<double> LatencyMs{};            // "latency_ms", or null; duration
  std::optional<int64_t> TotalBytes{};          // "total_bytes", or null
  std::optional<model::LastCheck> LastCheck{};  // "last_check", or null
  bool ADEmergency = false;                     // "ad_emergency"; omitted when false
  std::optional<KerberosIssue> Kerberos{};      // "kerberos", or null; omitted when absent

  // Whether the node matches the search `query` of the node grid: the query is
  // trimmed of Unicode white space and case-folded, and an empty one matches
  // every node; otherwise it must occur in the case-folded name, address,
  // "address:port", site or the caller's `extra` text (for instance the node's
  // translated state).
  bool Matches(std::string_view query, std::string_view extra) const;

  // True when the agent reports a load strictly above kOverloadedLoadPct.
  bool Overloaded() const;

  // True when State is exactly "up" or "partial".
  bool Serving() const;

  bool operator==(const Node&) const = default;
};

// Reply of the "summary" endpoint.
struct Summary {
  int64_t ObservedAtMs = 0;            // "observed_at_ms": when the cluster collected this state
  model::LoadBalancer LoadBalancer{};  // "load_balancer"
  std::vector<Node> Nodes{};           // "nodes": in the cluster's order
  model::StatusBar StatusBar{};        // "status_bar"

  // A copy of the first node with that ID, or nothing.
  std::optional<Node> FindNode(int64_t id) const;

  // True when no node other than the one(s) with ID `id` is serving; an empty
  // node list also answers true. The node's own state is not looked at.
  bool WouldStopCluster(int64_t id) const;

  bool operator==(const Summary&) const = default;
};

}  // namespace tarvolin::model
