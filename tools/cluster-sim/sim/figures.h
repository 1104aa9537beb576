// The moving figures of the simulated cluster. Every figure is a pure
// function of the seed, the node and the time (plus the node's state at that
// time), so the summary, the history and the node metrics agree with each
// other and the same seed always gives the same numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvolin::sim {

enum class NodeState { Up, Partial, Down, Draining, Maintenance, OutOfService };

std::string_view StateName(NodeState s);
std::optional<NodeState> ParseState(std::string_view name);
// Up or partial: the node takes new sessions.
inline bool IsServing(NodeState s) { return s == NodeState::Up || s == NodeState::Partial; }

struct NodeFigures {
  double LoadPct = 0;  // agent load
  double CPUPct = 0;
  double LatencyMs = 0;
  double RequestsRate = 0;  // per second
  double BytesInRate = 0;
  double BytesOutRate = 0;
  int64_t Sessions = 0;
};

// Figures of node `index` at `tSeconds` (Unix seconds) in state `state`.
NodeFigures FiguresAt(uint64_t seed, int index, double tSeconds, NodeState state);

// The balancer's own CPU use and front-end probe latency at `tSeconds`.
double BalancerCPUPct(uint64_t seed, double tSeconds, double meanLoadPct);
double BalancerLatencyMs(uint64_t seed, double tSeconds);

}  // namespace tarvolin::sim
