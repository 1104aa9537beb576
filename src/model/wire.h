// Reading and writing the wire records as JSON. The client decodes the "data"
// member of each reply with Decode<T>; the simulated cluster writes its
// replies with ToJSON. Reading is strict: integer fields take only integral
// JSON numbers within the field's range, every field must have its JSON type,
// and any violation fails the whole record with an error whose message begins
// with "unexpected data format". Unknown keys are ignored, missing keys leave
// the field empty, and a nullable field (std::optional) is empty when its key
// is absent or null. A list or nested record field also reads null as empty,
// which is how peers that encode a missing list write it; a null element
// inside a list fails.
//
// Times stay the wire integers (see model/wire_time.h for conversions).
// Integer widths: int for the API version, ports, weights, HTTP statuses, key
// versions, sort orders and CPU counts; int64_t for identifiers, times,
// durations, counts and totals. A value outside the member's range fails.
// Writing leaves out the keys the records mark "omitted when ...", writes
// null for other empty optionals, and writes empty lists as [].
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "model/actions.h"
#include "model/cluster_settings.h"
#include "model/distribution.h"
#include "model/events.h"
#include "model/history.h"
#include "model/itcharter.h"
#include "model/kerberos.h"
#include "model/node_metrics.h"
#include "model/requests.h"
#include "model/session.h"
#include "model/summary.h"

namespace tarvolin::model {

// Text that every decoding failure carries, and the sentinel it is tagged
// with (err.Is(ErrUnexpectedDataFormat)). The message is this text, then
// ": ", the path of the offending field and what was wrong, for the log.
inline constexpr std::string_view kUnexpectedDataFormat = "unexpected data format";
extern const ErrorId ErrUnexpectedDataFormat;

// Decodes one record from a JSON object. Never throws. A value that is not an
// object (null included) fails: callers that treat a null "data" specially
// check for it first.
template <class T>
Result<T> Decode(const nlohmann::json& j);

// Parses `text` as JSON, then decodes it. A parse failure is also an
// "unexpected data format" error.
template <class T>
Result<T> Parse(std::string_view text);

// ToJSON writes one record; Encode writes it as compact JSON text, replacing
// any invalid UTF-8 in its texts rather than failing.
nlohmann::json ToJSON(const Session& v);
nlohmann::json ToJSON(const ClusterIdent& v);
nlohmann::json ToJSON(const Summary& v);
nlohmann::json ToJSON(const LoadBalancer& v);
nlohmann::json ToJSON(const Failover& v);
nlohmann::json ToJSON(const StatusBar& v);
nlohmann::json ToJSON(const Node& v);
nlohmann::json ToJSON(const Agent& v);
nlohmann::json ToJSON(const LastCheck& v);
nlohmann::json ToJSON(const KerberosIssue& v);
nlohmann::json ToJSON(const History& v);
nlohmann::json ToJSON(const NodeHistory& v);
nlohmann::json ToJSON(const NodePoint& v);
nlohmann::json ToJSON(const LBHistory& v);
nlohmann::json ToJSON(const LBPoint& v);
nlohmann::json ToJSON(const Settings& v);
nlohmann::json ToJSON(const SettingsSection& v);
nlohmann::json ToJSON(const SettingItem& v);
nlohmann::json ToJSON(const SettingParam& v);
nlohmann::json ToJSON(const NodeMetricsPage& v);
nlohmann::json ToJSON(const NodeMetricsReport& v);
nlohmann::json ToJSON(const DistributionPage& v);
nlohmann::json ToJSON(const DistRule& v);
nlohmann::json ToJSON(const DistNode& v);
nlohmann::json ToJSON(const DistRuleInput& v);
nlohmann::json ToJSON(const RuleForm& v);
nlohmann::json ToJSON(const ApplyResult& v);
nlohmann::json ToJSON(const ITCharterPage& v);
nlohmann::json ToJSON(const ITCharterCharter& v);
nlohmann::json ToJSON(const ITCharterSession& v);
nlohmann::json ToJSON(const EventsPage& v);
nlohmann::json ToJSON(const ClusterEvent& v);
nlohmann::json ToJSON(const RequestsPage& v);
nlohmann::json ToJSON(const RequestLine& v);
nlohmann::json ToJSON(const RequestFilters& v);
nlohmann::json ToJSON(const ActionRequest& v);
nlohmann::json ToJSON(const ActionResult& v);
nlohmann::json ToJSON(const KerberosRecheck& v);
nlohmann::json ToJSON(const KerberosNodeRecheck& v);

template <class T>
std::string Encode(const T& v) {
  return ToJSON(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Decode<T> and Parse<T> exist for exactly these records.
#define TARVOLIN_MODEL_RECORDS(X)                                                          \
  X(Session) X(ClusterIdent) X(Summary) X(LoadBalancer) X(Failover) X(StatusBar) X(Node)   \
  X(Agent) X(LastCheck) X(KerberosIssue) X(History) X(NodeHistory) X(NodePoint)            \
  X(LBHistory) X(LBPoint) X(Settings) X(SettingsSection) X(SettingItem) X(SettingParam)    \
  X(NodeMetricsPage) X(NodeMetricsReport) X(DistributionPage) X(DistRule) X(DistNode)      \
  X(DistRuleInput) X(RuleForm) X(ApplyResult) X(ITCharterPage) X(ITCharterCharter)         \
  X(ITCharterSession) X(EventsPage) X(ClusterEvent) X(RequestsPage) X(RequestLine)         \
  X(RequestFilters) X(ActionRequest) X(ActionResult) X(KerberosRecheck)                    \
  X(KerberosNodeRecheck)

#define TARVOLIN_MODEL_DECLARE_DECODE(T)                          \
  extern template Result<T> Decode<T>(const nlohmann::json& j); \
  extern template Result<T> Parse<T>(std::string_view text);
TARVOLIN_MODEL_RECORDS(TARVOLIN_MODEL_DECLARE_DECODE)
#undef TARVOLIN_MODEL_DECLARE_DECODE

}  // namespace tarvolin::model
