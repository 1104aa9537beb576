// The names a failed call of the console API carries, each a closed list with
// one table: the kind the client sorts every failure into
// (ClassifiedError::Kind), and the machine-readable code of the cluster's
// failure envelope, {"success": false, "error": {"code": ..., "message": ...}}
// (ClassifiedError::Code). The simulated cluster answers with these codes,
// the client passes them on, and the action manager acts on kinds and codes
// alike. A code outside the list still travels as its text, unchanged: a
// newer cluster may send one.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace tarvolin::model {

enum class FailureKind {
  kUnreachable,      // no usable reply: connection, TLS, time limit
  kServerUntrusted,  // the server's certificate is not of the cluster's authority
  kClientRejected,   // the cluster refused the console's certificate
  kNotEntitled,      // HTTP 403: the certificate has no right to the console API
  kConflict,         // 409, or 404 with a code: the cluster looked and said no
  kBadResponse,      // 400, an unreadable reply, or input refused before sending
  kServerError,      // any other failure reply
};

inline constexpr std::array<std::pair<FailureKind, std::string_view>, 7> kFailureKinds = {{
    {FailureKind::kUnreachable, "unreachable"},
    {FailureKind::kServerUntrusted, "server_untrusted"},
    {FailureKind::kClientRejected, "client_rejected"},
    {FailureKind::kNotEntitled, "not_entitled"},
    {FailureKind::kConflict, "conflict"},
    {FailureKind::kBadResponse, "bad_response"},
    {FailureKind::kServerError, "server_error"},
}};

enum class ErrorCode {
  kBadRequest,          // 400: a malformed body, query or id
  kUnknownNode,         // 404
  kUnknownRule,         // 404
  kStateChanged,        // 409: the node is no longer in the state the operator saw
  kLastServingNode,     // 409: the action would leave no node serving, unconfirmed
  kActionInProgress,    // 409
  kHAProxyUnavailable,  // 503: the load balancer does not answer
  kNodeUnreachable,     // 502
  kNotEntitled,         // 403
  kMethodNotAllowed,    // 405
  // Never sent: the client's own code for a cluster whose service predates
  // the leave of the Active Directory emergency (404 or 403 without a code).
  kNotSupported,
};

inline constexpr std::array<std::pair<ErrorCode, std::string_view>, 11> kErrorCodes = {{
    {ErrorCode::kBadRequest, "bad_request"},
    {ErrorCode::kUnknownNode, "unknown_node"},
    {ErrorCode::kUnknownRule, "unknown_rule"},
    {ErrorCode::kStateChanged, "state_changed"},
    {ErrorCode::kLastServingNode, "last_serving_node"},
    {ErrorCode::kActionInProgress, "action_in_progress"},
    {ErrorCode::kHAProxyUnavailable, "haproxy_unavailable"},
    {ErrorCode::kNodeUnreachable, "node_unreachable"},
    {ErrorCode::kNotEntitled, "not_entitled"},
    {ErrorCode::kMethodNotAllowed, "method_not_allowed"},
    {ErrorCode::kNotSupported, "not_supported"},
}};

namespace api_errors_detail {

// Row i holds the enumerator of value i, and no two rows share a name: then
// every value has exactly one name and Name is a plain index.
template <class E, size_t N>
constexpr bool OneRowEach(const std::array<std::pair<E, std::string_view>, N>& table) {
  for (size_t i = 0; i < N; ++i) {
    if (static_cast<size_t>(table[i].first) != i || table[i].second.empty()) return false;
    for (size_t j = 0; j < i; ++j) {
      if (table[j].second == table[i].second) return false;
    }
  }
  return true;
}

}  // namespace api_errors_detail

static_assert(api_errors_detail::OneRowEach(kFailureKinds));
static_assert(api_errors_detail::OneRowEach(kErrorCodes));
static_assert(static_cast<size_t>(FailureKind::kServerError) + 1 == kFailureKinds.size());
static_assert(static_cast<size_t>(ErrorCode::kNotSupported) + 1 == kErrorCodes.size());

constexpr std::string_view Name(FailureKind kind) {
  return kFailureKinds[static_cast<size_t>(kind)].second;
}
constexpr std::string_view Name(ErrorCode code) {
  return kErrorCodes[static_cast<size_t>(code)].second;
}

}  // namespace tarvolin::model
