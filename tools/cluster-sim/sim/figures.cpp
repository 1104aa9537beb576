/*
 * Derives each node's figures from seeded noise and an office-hours curve, then scales them by the
 * share of traffic the node's state lets through. The balancer's figures use the same noise with
 * fixed stream IDs of their own. StateName and ParseState map names to NodeState by position in
 * kStateNames, so the array must stay in the enum's order.
 */
#include "sim/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "sim/rng.h"

namespace tarvolin::sim {
namespace {

constexpr std::array<std::string_view, 6> kStateNames = {
    "up", "partial", "down", "draining", "maintenance", "out_of_service"};

// Share of its normal traffic that a node in `state` still carries.
double TrafficShare(NodeState state) {
  switch (state) {
    case NodeState::Up: return 1.0;
    case NodeState::Partial: return 0.7;
    case NodeState::Draining: return 0.2;
    // Down, Maintenance and OutOfService carry no traffic.
    default: return 0.0;
  }
}

// Office-hours curve between 0.4 (night) and 1.0 (early afternoon, UTC).
double Daily(double t) {
  const double hour = std::fmod(t, 86400.0) / 3600.0;
  // The sine argument is zero at 08:00, so the curve peaks at 1.0 at 14:00 and bottoms out at 0.4
  // at 02:00.
  return 0.7 + 0.3 * std::sin(2 * std::numbers::pi * (hour - 8.0) / 24.0);
}

}  // namespace

std::string_view StateName(NodeState s) { return kStateNames[static_cast<size_t>(s)]; }

std::optional<NodeState> ParseState(std::string_view name) {
  for (size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == name) return static_cast<NodeState>(i);
  }
  return std::nullopt;
}

NodeFigures FiguresAt(uint64_t seed, int index, double t, NodeState state) {
  const auto id = static_cast<uint64_t>(index);
  // Each node takes four noise streams, id*4 through id*4+3, so no two nodes share a stream.
  const double slow = Noise(seed, id * 4 + 0, t, 600);
  const double fast = Noise(seed, id * 4 + 1, t, 45);
  const double share = TrafficShare(state);
  NodeFigures f;
  // Example with slow and fast at 0.5 and Daily at 0.7: 0.175 + 0.315 + 0.1 = 0.59, times 80 is
  // 47.2, plus 8 minus 20 gives a demand of 35.2, inside the clamp of 1 to 100.
  const double demand = std::clamp(8 + 80 * (0.35 * slow + 0.45 * Daily(t) + 0.2 * fast) - 20, 1.0, 100.0);
  // The 0.03 floor leaves a little load on nodes with a zero share, such as maintenance or out of
  // service, so demand 35.2 reads 1.056; only Down reads 0.
  f.LoadPct = state == NodeState::Down ? 0 : std::clamp(demand * std::max(share, 0.03), 0.0, 100.0);
  f.CPUPct = std::clamp(0.8 * f.LoadPct + 10 * Noise(seed, id * 4 + 2, t, 30), 0.0, 100.0);
  f.RequestsRate = demand * 2.4 * share;
  f.Sessions = std::llround(demand * 6 * share);
  f.BytesInRate = f.RequestsRate * 42000 * (0.8 + 0.4 * fast);
  f.BytesOutRate = f.RequestsRate * 3800 * (0.9 + 0.2 * slow);
  f.LatencyMs = 8 + 60 * Noise(seed, id * 4 + 3, t, 120) +
                (state == NodeState::Partial ? 150 : 0);
  return f;
}

double BalancerCPUPct(uint64_t seed, double t, double meanLoadPct) {
  return std::clamp(4 + 0.25 * meanLoadPct + 6 * Noise(seed, 0xba1a, t, 60), 0.0, 100.0);
}

double BalancerLatencyMs(uint64_t seed, double t) { return 0.4 + 2.5 * Noise(seed, 0xba1b, t, 90); }

}  // namespace tarvolin::sim
