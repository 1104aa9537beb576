// How the simulated cluster refuses a request: the HTTP status, the
// machine-readable code and the message of the failure envelope, and for node
// actions the node as the cluster sees it. The routes turn it into a reply.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "model/summary.h"

namespace tarvolin::sim {

struct ApiFailure {
  int Status = 500;
  std::string Code;
  std::string Message;
  std::optional<model::Node> Node;  // sent as {"node": ...} in "data" when present
};

template <class T>
using ApiResult = std::expected<T, ApiFailure>;

inline std::unexpected<ApiFailure> Refuse(int status, std::string code, std::string message,
                                          std::optional<model::Node> node = std::nullopt) {
  return std::unexpected<ApiFailure>(
      ApiFailure{status, std::move(code), std::move(message), std::move(node)});
}

// Codes the cluster answers with.
inline constexpr char kCodeBadRequest[] = "bad_request";
inline constexpr char kCodeUnknownNode[] = "unknown_node";
inline constexpr char kCodeUnknownRule[] = "unknown_rule";
inline constexpr char kCodeStateChanged[] = "state_changed";
inline constexpr char kCodeLastServingNode[] = "last_serving_node";
inline constexpr char kCodeActionInProgress[] = "action_in_progress";
inline constexpr char kCodeHAProxyUnavailable[] = "haproxy_unavailable";
inline constexpr char kCodeNodeUnreachable[] = "node_unreachable";

}  // namespace tarvolin::sim
