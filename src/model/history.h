// Traffic history of one range as the "history" endpoint returns it: a point
// series per node and one for the balancer. The telemetry view draws its line
// charts from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin::model {

struct NodePoint {
  int64_t TsMs = 0;                       // "ts_ms"
  std::optional<double> BytesPerS{};      // "bytes_per_s", or null
  std::optional<int64_t> Hits{};          // "hits", or null
  std::optional<double> AvgResponseMs{};  // "avg_response_ms", or null
  std::optional<int64_t> ActiveConns{};   // "active_conns", or null
  std::optional<double> LoadPct{};        // "load_pct", or null

  bool operator==(const NodePoint&) const = default;
};

struct NodeHistory {
  int64_t ID = 0;                   // "id"
  std::string Name{};               // "name"
  std::vector<NodePoint> Points{};  // "points"

  bool operator==(const NodeHistory&) const = default;
};

struct LBPoint {
  int64_t TsMs = 0;                      // "ts_ms"
  std::optional<double> BytesInPerS{};   // "bytes_in_per_s", or null
  std::optional<double> BytesOutPerS{};  // "bytes_out_per_s", or null
  std::optional<int64_t> Connections{};  // "connections", or null
  std::optional<double> LatencyMs{};     // "latency_ms", or null

  bool operator==(const LBPoint&) const = default;
};

struct LBHistory {
  std::vector<LBPoint> Points{};  // "points"

  bool operator==(const LBHistory&) const = default;
};

// Reply of the "history" endpoint.
struct History {
  std::string Range{};               // "range": "1h", "6h" or "24h"
  int64_t StepS = 0;                 // "step_s": seconds between two points
  int64_t FromMs = 0;                // "from_ms"
  int64_t ToMs = 0;                  // "to_ms"
  std::vector<NodeHistory> Nodes{};  // "nodes"
  LBHistory LoadBalancer{};          // "load_balancer"

  bool operator==(const History&) const = default;
};

}  // namespace tarvolin::model
