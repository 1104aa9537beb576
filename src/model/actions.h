// Bodies of a node action: what the console asks for, with the state the
// operator saw, and what the cluster answers or why it refused. The node
// action manager sends and reads them through the client.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/error.h"
#include "model/summary.h"

namespace tarvolin::model {

struct ActionRequest {
  std::string Action{};             // "action": "drain", "disable", "enable", "out_of_service"
  std::string ExpectedState{};      // "expected_state": node state seen when confirming
  bool ConfirmClusterStop = false;  // "confirm_cluster_stop": no node would serve any more

  bool operator==(const ActionRequest&) const = default;
};

struct ActionResult {
  std::string Action{};      // "action"
  bool Applied = false;      // "applied"
  bool Persistent = false;   // "persistent": survives a restart of the balancer
  model::Node Node{};        // "node": the node after the action
  int64_t ObservedAtMs = 0;  // "observed_at_ms"

  bool operator==(const ActionResult&) const = default;
};

// Reply of a node action: the cluster's result, or the error with the node as
// the cluster sees it when it refused (absent when the reply did not say).
struct ActionOutcome {
  std::expected<ActionResult, Error> Result;
  std::optional<Node> ConflictNode;
};

}  // namespace tarvolin::model
