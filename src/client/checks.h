// Checks of operator input that run before anything is sent to the cluster:
// action names, history ranges, rule and node IDs, request filters and the
// distribution rule form. The client's operations call them; the controller
// calls ValidConsoleAction and ValidateRule on what the page sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/distribution.h"
#include "model/requests.h"

namespace tarvolin::client {

// "drain", "disable", "enable", "out_of_service".
bool ValidAction(std::string_view action);
// The four above and "leave_ad_emergency".
bool ValidConsoleAction(std::string_view action);
// "1h", "6h", "24h".
bool ValidHistoryRange(std::string_view range);
// A rule or node ID from 1 to 999,999,999.
bool validRuleID(int64_t id);

inline constexpr size_t kMaxFilterChars = 128;

// Each filter holds at most 128 characters (not bytes) and a non-empty status
// looks like 404 or 5xx. A refusal is a ClassifiedError of kind
// "bad_response" on the target "console" for "request filter", with the
// code kFilterTooLong or kFilterBadStatus.
inline constexpr std::string_view kFilterTooLong = "filter_too_long";
inline constexpr std::string_view kFilterBadStatus = "filter_status";
Result<void> ValidateFilters(std::string_view node, std::string_view client, std::string_view user,
                             std::string_view site, std::string_view status);
Result<void> ValidateFilters(const model::RequestFilters& filters);

// The rule with its name trimmed and its sources trimmed, without empty ones.
// On failure the error text is only the name of the failing part, checked in
// this order: "name", "sources", "nodes", "order".
Result<model::DistRuleInput> ValidateRule(std::string_view name, bool enabled,
                                          const std::vector<std::string>& sources,
                                          const std::vector<int64_t>& nodeIDs, int sortOrder);

// Query of the events endpoint, keys in alphabetical order: "limit" (0 or
// less becomes 200, above 500 becomes 500), then "since_ms" when positive.
std::string EventsQuery(int64_t sinceMs, int limit);

// Lines asked of the requests endpoint: clamped to 1 to 1000.
int ClampRequestsMax(int max);

// `value` escaped for a URL query: unreserved characters stay, a space
// becomes "+", every other byte becomes %XX.
std::string QueryEscape(std::string_view value);

}  // namespace tarvolin::client
