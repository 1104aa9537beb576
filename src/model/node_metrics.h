// Detailed proxy and system metrics of one node, from the endpoint of that
// node's metrics. The node detail dialog shows them; every figure of the
// report may be missing and is then shown as not available.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvolin::model {

// Every figure is nullable and left out when absent. CollectedAt and
// ReceivedAt are Unix seconds; views prefer ReceivedAt and fall back to
// CollectedAt when ReceivedAt is not positive.
struct NodeMetricsReport {
  int64_t NodeID = 0;                        // "node_id"
  int64_t CollectedAt = 0;                   // "collected_at": Unix seconds
  int64_t ReceivedAt = 0;                    // "received_at": Unix seconds
  std::string AgentVersion{};                // "agent_version"
  std::string SquidVersion{};                // "squid_version"; omitted when empty
  std::optional<double> UptimeS{};           // "uptime_s": seconds
  std::optional<int64_t> Clients{};          // "clients": connected clients
  std::optional<int64_t> Users{};            // "users": authenticated users
  std::optional<int64_t> IPs{};              // "ips": client addresses
  std::optional<int64_t> PeakClients{};      // "peak_clients"
  std::optional<double> RequestsPerS{};      // "requests_per_s"
  std::optional<double> ErrorsPerS{};        // "errors_per_s"
  std::optional<int64_t> RequestsTotal{};    // "requests_total"
  std::optional<double> ClientInBps{};       // "client_in_bps": bytes/s from clients
  std::optional<double> ClientOutBps{};      // "client_out_bps": bytes/s to clients
  std::optional<double> ServerInBps{};       // "server_in_bps": bytes/s from web servers
  std::optional<double> HitPct5min{};        // "hit_pct_5min"
  std::optional<double> HitPct60min{};       // "hit_pct_60min"
  std::optional<double> ByteHitPct5min{};    // "byte_hit_pct_5min"
  std::optional<double> ByteHitPct60min{};   // "byte_hit_pct_60min"
  std::optional<double> MemCacheUsedPct{};   // "mem_cache_used_pct"
  std::optional<double> DiskCacheUsedPct{};  // "disk_cache_used_pct"
  std::optional<double> SvcHTTPMs{};         // "svc_http_ms": median over 5 min
  std::optional<double> SvcMissMs{};         // "svc_miss_ms"
  std::optional<double> SvcHitMs{};          // "svc_hit_ms"
  std::optional<double> SvcDNSMs{};          // "svc_dns_ms"
  std::optional<double> SquidCPUPct{};       // "squid_cpu_pct"
  std::optional<double> SquidMemMiB{};       // "squid_mem_mib"
  std::optional<int64_t> FDInUse{};          // "fd_in_use"
  std::optional<int64_t> FDMax{};            // "fd_max"
  std::optional<double> SysCPUPct{};         // "sys_cpu_pct"
  std::optional<double> Load5{};             // "load5": load average over 5 min
  std::optional<int> CPUs{};                 // "cpus"
  std::optional<int64_t> SysMemUsedMB{};     // "sys_mem_used_mb"
  std::optional<int64_t> SysMemTotalMB{};    // "sys_mem_total_mb"

  bool operator==(const NodeMetricsReport&) const = default;
};

// Reply of the endpoint of one node's metrics.
struct NodeMetricsPage {
  int64_t NodeID = 0;                         // "node_id"
  bool Available = false;                     // "available": the node sends metrics
  std::string Reason{};                       // "reason"; omitted when empty: why not
  std::optional<NodeMetricsReport> Report{};  // "report", or null; omitted when absent

  bool operator==(const NodeMetricsPage&) const = default;
};

}  // namespace tarvolin::model
