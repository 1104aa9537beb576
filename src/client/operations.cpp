// The endpoint operations of Client: each checks its input, builds the path
// and the body, and calls Do with its fixed label, quiet flag and time limit.
#include <chrono>

#include "client/checks.h"
#include "client/client.h"
#include "client/kinds.h"
#include "model/api_errors.h"
#include "model/wire.h"

namespace tarvolin::client {
namespace {

// Each label is the What of any error its operation returns, so it appears in the error text the
// operator reads.
constexpr std::string_view kLabelSession = "connection to the cluster";
constexpr std::string_view kLabelSummary = "refresh of the cluster state";
constexpr std::string_view kLabelEvents = "refresh of the event journal";
constexpr std::string_view kLabelRequests = "real-time requests";
constexpr std::string_view kLabelHistory = "load of the traffic history";
constexpr std::string_view kLabelSettings = "refresh of the cluster settings";
constexpr std::string_view kLabelNodeMetrics = "refresh of the node metrics";
constexpr std::string_view kLabelDistribution = "refresh of the distribution rules";
constexpr std::string_view kLabelCreateRule = "creation of the rule";
constexpr std::string_view kLabelUpdateRule = "update of the rule";
constexpr std::string_view kLabelDeleteRule = "deletion of the rule";
constexpr std::string_view kLabelMoveRule = "move of the rule";
constexpr std::string_view kLabelApply = "application of the distribution rules";
constexpr std::string_view kLabelITCharter = "refresh of the IT charter sessions";
constexpr std::string_view kLabelKerberos = "Kerberos check";

// What and Cause of input refused before sending.
constexpr std::string_view kWhatRuleUpdate = "rule update";
constexpr std::string_view kWhatRuleDeletion = "rule deletion";
constexpr std::string_view kWhatRuleMove = "rule move";
constexpr std::string_view kWhatNodeMetrics = "node metrics";
constexpr std::string_view kWhatHistory = "history";
constexpr std::string_view kWhatNodeAction = "node action";
// These causes go into the refusals of input checked before sending, so the cluster never sees
// such a request.
constexpr std::string_view kCauseInvalidRuleID = "invalid rule id";
constexpr std::string_view kCauseInvalidNodeID = "invalid node id";
constexpr std::string_view kCauseInvalidNodeOrAction = "invalid node or action";

// Clusters whose service predates the leave endpoint answer 404 or 403
// without a code; the refusal then carries this one.
constexpr std::string_view kCodeNotSupported = model::Name(model::ErrorCode::kNotSupported);
// This cause replaces the cluster's own cause when LeaveADEmergency meets a 404 or 403 that
// carries no code.
constexpr std::string_view kCauseLeaveNotSupported =
    "this cluster version cannot take a node out of Active Directory emergency mode "
    "(pelorinrest update needed)";

// For example, Path("nodes/7/metrics") gives "/tarvolin/console/nodes/7/metrics".
std::string Path(std::string_view rest) { return "/tarvolin/console/" + std::string(rest); }

// Builds a DataReader for any model type with a Decode. The reader captures `record` by reference,
// so the record must outlive the call. Every caller here passes a local that lives until Do
// returns.
template <class T>
DataReader Into(T& record) {
  return [&record](const nlohmann::json& data) -> Result<void> {
    Result<T> decoded = model::Decode<T>(data);
    if (!decoded) return Fail(decoded.error());
    // The record is written only after a successful decode; after a failure it keeps its earlier
    // value.
    record = std::move(*decoded);
    return {};
  };
}

// The reply of a rule creation: {"id": <64-bit integer>}.
DataReader IntoRuleID(int64_t& id) {
  // Absent or null "id" yields 0 without error. A floating value such as 3.0 is refused because it
  // is not an integer.
  return [&id](const nlohmann::json& data) -> Result<void> {
    if (!data.is_object()) return Fail(std::string(kCauseUnexpectedFormat));
    auto it = data.find("id");
    if (it == data.end() || it->is_null()) {
      id = 0;
      return {};
    }
    // nlohmann can store a non-negative integer as unsigned. Such a value is accepted only up to
    // INT64_MAX, so 9223372036854775808 is refused instead of wrapping negative.
    if (it->is_number_integer() &&
        (!it->is_number_unsigned() || it->get<uint64_t>() <= uint64_t{INT64_MAX})) {
      id = it->get<int64_t>();
      return {};
    }
    return Fail(std::string(kCauseUnexpectedFormat));
  };
}

// The failure data of the node action endpoints: {"node": Node or null}.
DataReader IntoConflictNode(std::optional<model::Node>& node) {
  // Absent or null "node" leaves `node` unset. Call documents that errors of a failureData reader
  // are ignored, so a malformed node only loses the conflict details.
  return [&node](const nlohmann::json& data) -> Result<void> {
    if (!data.is_object()) return Fail(std::string(kCauseUnexpectedFormat));
    auto it = data.find("node");
    if (it == data.end() || it->is_null()) return {};
    Result<model::Node> decoded = model::Decode<model::Node>(*it);
    if (!decoded) return Fail(decoded.error());
    node = std::move(*decoded);
    return {};
  };
}

}  // namespace

Result<TimedSession> Client::GetSession(const Context& ctx) const {
  TimedSession out;
  // The duration covers the whole of Do, including its logging. On failure it is measured but
  // dropped with `out`.
  const auto start = std::chrono::steady_clock::now();
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("session"),
                               .result = Into(out.Session),
                               .label = kLabelSession});
  out.Duration = std::chrono::steady_clock::now() - start;
  if (!done) return Fail(done.error());
  return out;
}

Result<model::Summary> Client::GetSummary(const Context& ctx) const {
  model::Summary out;
  // The body reader takes the whole reply body in one pass, for replies that may be large, instead
  // of a DataReader on the parsed data.
  RecordReader<model::Summary> reader(out);
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("summary"),
                               .body = &reader,
                               .label = kLabelSummary,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::EventsPage> Client::GetEvents(const Context& ctx, int64_t sinceMs, int limit) const {
  model::EventsPage out;
  RecordReader<model::EventsPage> reader(out);
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("events?" + EventsQuery(sinceMs, limit)),
                               .body = &reader,
                               .label = kLabelEvents,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::RequestsPage> Client::GetRequests(const Context& ctx, int64_t afterMs, int max,
                                                const model::RequestFilters& filters) const {
  // Filters are checked before anything is built or sent, and their error is returned unchanged.
  if (Result<void> valid = ValidateFilters(filters); !valid) return Fail(valid.error());
  nlohmann::json body = nlohmann::json::object();
  // An afterMs of 0 leaves "after_ms" out of the body entirely, instead of sending 0.
  if (afterMs != 0) body["after_ms"] = afterMs;
  // An out-of-range max is passed through ClampRequestsMax and sent, not refused.
  body["max"] = ClampRequestsMax(max);
  body["filters"] = model::ToJSON(filters);
  model::RequestsPage out;
  RecordReader<model::RequestsPage> reader(out);
  Result<void> done = Do(ctx, {.method = "POST",
                               .path = Path("requests"),
                               .request = &body,
                               .body = &reader,
                               .label = kLabelRequests,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::History> Client::GetHistory(const Context& ctx, std::string_view range) const {
  // The refusal names the rejected range in its cause, as "invalid range " followed by the range.
  // The range is also query-escaped when it is sent.
  if (!ValidHistoryRange(range)) {
    return Fail(refusal(kWhatHistory, "invalid range " + std::string(range)));
  }
  model::History out;
  RecordReader<model::History> reader(out);
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("history?range=" + QueryEscape(range)),
                               .body = &reader,
                               .label = kLabelHistory,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::Settings> Client::GetSettings(const Context& ctx) const {
  model::Settings out;
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("settings"),
                               .result = Into(out),
                               .label = kLabelSettings,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::NodeMetricsPage> Client::GetNodeMetrics(const Context& ctx, int64_t nodeID) const {
  // Node IDs of zero or below are refused before sending.
  if (nodeID <= 0) return Fail(refusal(kWhatNodeMetrics, std::string(kCauseInvalidNodeID)));
  model::NodeMetricsPage out;
  RecordReader<model::NodeMetricsPage> reader(out);
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("nodes/" + std::to_string(nodeID) + "/metrics"),
                               .body = &reader,
                               .label = kLabelNodeMetrics,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::DistributionPage> Client::GetDistribution(const Context& ctx) const {
  model::DistributionPage out;
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("distribution"),
                               .result = Into(out),
                               .label = kLabelDistribution,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<int64_t> Client::SaveRule(const Context& ctx, int64_t ruleID,
                                 const model::DistRuleInput& input) const {
  // Rule ID 0 selects creation. Any other ID must pass validRuleID, so an invalid ID such as -5 is
  // refused with the update wording, before sending.
  if (ruleID != 0 && !validRuleID(ruleID)) {
    return Fail(refusal(kWhatRuleUpdate, std::string(kCauseInvalidRuleID)));
  }
  const nlohmann::json body = model::ToJSON(input);
  if (ruleID == 0) {
    int64_t created = 0;
    // Creation reads the new ID from the reply data through IntoRuleID.
    Result<void> done = Do(ctx, {.method = "POST",
                                 .path = Path("distribution"),
                                 .request = &body,
                                 .result = IntoRuleID(created),
                                 .label = kLabelCreateRule});
    if (!done) return Fail(done.error());
    // When the reply carried no "id", the created ID is 0 even though the call succeeded.
    return created;
  }
  // The update has no result reader, so any reply data is ignored and the caller's own ID is
  // returned.
  Result<void> done = Do(ctx, {.method = "PUT",
                               .path = Path("distribution/" + std::to_string(ruleID)),
                               .request = &body,
                               .label = kLabelUpdateRule});
  if (!done) return Fail(done.error());
  return ruleID;
}

Result<void> Client::DeleteRule(const Context& ctx, int64_t ruleID) const {
  if (!validRuleID(ruleID)) {
    return Fail(refusal(kWhatRuleDeletion, std::string(kCauseInvalidRuleID)));
  }
  return Do(ctx, {.method = "DELETE",
                  .path = Path("distribution/" + std::to_string(ruleID)),
                  .label = kLabelDeleteRule});
}

Result<void> Client::MoveRule(const Context& ctx, int64_t ruleID, MoveDirection direction) const {
  if (!validRuleID(ruleID)) return Fail(refusal(kWhatRuleMove, std::string(kCauseInvalidRuleID)));
  // Up encodes as "up", and any other direction encodes as "down".
  const nlohmann::json body = {{"direction", direction == MoveDirection::Up ? "up" : "down"}};
  return Do(ctx, {.method = "POST",
                  .path = Path("distribution/" + std::to_string(ruleID) + "/move"),
                  .request = &body,
                  .label = kLabelMoveRule});
}

Result<model::ApplyResult> Client::ApplyDistribution(const Context& ctx) const {
  model::ApplyResult out;
  Result<void> done = Do(ctx, {.method = "POST",
                               .path = Path("distribution/apply"),
                               .result = Into(out),
                               .label = kLabelApply,
                               .limit = kSlowTimeout});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::ITCharterPage> Client::GetITCharter(const Context& ctx) const {
  model::ITCharterPage out;
  Result<void> done = Do(ctx, {.method = "GET",
                               .path = Path("itcharter"),
                               .result = Into(out),
                               .label = kLabelITCharter,
                               .quiet = true});
  if (!done) return Fail(done.error());
  return out;
}

Result<model::KerberosRecheck> Client::RecheckKerberos(const Context& ctx) const {
  model::KerberosRecheck out;
  Result<void> done = Do(ctx, {.method = "POST",
                               .path = Path("kerberos/recheck"),
                               .result = Into(out),
                               .label = kLabelKerberos,
                               .limit = kSlowTimeout});
  if (!done) return Fail(done.error());
  return out;
}

model::ActionOutcome Client::NodeAction(const Context& ctx, int64_t nodeID,
                                        const model::ActionRequest& request) const {
  model::ActionOutcome outcome;
  // An invalid node or action is refused before sending. The outcome then holds only the error,
  // with no ConflictNode.
  if (!validRuleID(nodeID) || !ValidAction(request.Action)) {
    outcome.Result = Fail(refusal(kWhatNodeAction, std::string(kCauseInvalidNodeOrAction)));
    return outcome;
  }
  // The label carries the action text and node, for example "X of node 12" for action X on node
  // 12.
  const std::string label = request.Action + " of node " + std::to_string(nodeID);
  const nlohmann::json body = model::ToJSON(request);
  model::ActionResult result;
  Result<void> done = Do(ctx, {.method = "POST",
                               .path = Path("nodes/" + std::to_string(nodeID) + "/action"),
                               .request = &body,
                               .result = Into(result),
                               .failureData = IntoConflictNode(outcome.ConflictNode),
                               .label = label});
  if (!done) {
    outcome.Result = Fail(done.error());
  } else {
    outcome.Result = std::move(result);
  }
  return outcome;
}

model::ActionOutcome Client::LeaveADEmergency(const Context& ctx, int64_t nodeID) const {
  model::ActionOutcome outcome;
  // The label is built before validation, so a refusal of an invalid node also names that node ID.
  const std::string label =
      "leave of the Active Directory emergency of node " + std::to_string(nodeID);
  if (!validRuleID(nodeID)) {
    outcome.Result = Fail(refusal(label, std::string(kCauseInvalidNodeID)));
    return outcome;
  }
  model::ActionResult result;
  Result<void> done =
      Do(ctx, {.method = "POST",
               .path = Path("nodes/" + std::to_string(nodeID) + "/leave-ad-emergency"),
               .result = Into(result),
               .failureData = IntoConflictNode(outcome.ConflictNode),
               .label = label});
  if (done) {
    outcome.Result = std::move(result);
    return outcome;
  }
  // A failure with no code and status 404 or 403 gets the not-supported code and cause. A 404 also
  // becomes kind bad_response, while a 403 keeps its kind. A coded error, or one that is not a
  // ClassifiedError, is returned unchanged.
  std::optional<ClassifiedError> c = AsClassified(done.error());
  if (c && c->Code.empty() && (c->Status == 404 || c->Status == 403)) {
    c->Code = std::string(kCodeNotSupported);
    if (c->Status == 404) c->Kind = std::string(kKindBadResponse);
    c->Cause = std::string(kCauseLeaveNotSupported);
    outcome.Result = Fail(Error(std::move(*c)));
  } else {
    outcome.Result = Fail(done.error());
  }
  return outcome;
}

}  // namespace tarvolin::client
