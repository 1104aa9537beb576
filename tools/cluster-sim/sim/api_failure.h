// How the simulated cluster refuses a request: the HTTP status, the
// machine-readable code (model/api_errors.h) and the message of the failure
// envelope, and for node actions the node as the cluster sees it. The routes
// turn it into a reply.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "model/api_errors.h"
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

// A failure with one of the cluster's codes, written by its wire name.
inline ApiFailure Failure(int status, model::ErrorCode code, std::string message,
                          std::optional<model::Node> node = std::nullopt) {
  return ApiFailure{status, std::string(model::Name(code)), std::move(message), std::move(node)};
}

inline std::unexpected<ApiFailure> Refuse(int status, model::ErrorCode code, std::string message,
                                          std::optional<model::Node> node = std::nullopt) {
  return std::unexpected<ApiFailure>(Failure(status, code, std::move(message), std::move(node)));
}

}  // namespace tarvolin::sim
