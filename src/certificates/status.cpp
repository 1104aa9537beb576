/*
 * Maps each Status to its wire text through one table, which both directions search. Adding a
 * verdict takes one row and a larger array size.
 */
#include "certificates/status.h"

#include <array>
#include <utility>

namespace tarvolin::certificates {

namespace {

constexpr std::array<std::pair<Status, std::string_view>, 8> kTexts = {{
    {Status::kOK, "ok"},
    {Status::kExpiringSoon, "expiring_soon"},
    {Status::kExpired, "expired"},
    {Status::kUnreadable, "unreadable"},
    {Status::kNoMetadata, "no_metadata"},
    {Status::kWrongConsole, "wrong_console"},
    {Status::kNoAuthority, "no_authority"},
    {Status::kRejectedByCluster, "rejected_by_cluster"},
}};

}  // namespace

std::string_view StatusText(Status status) {
  for (const auto& [s, text] : kTexts) {
    if (s == status) return text;
  }
  // A value outside the table reads as "unreadable", the same text as kUnreadable.
  return "unreadable";
}

std::optional<Status> ParseStatus(std::string_view text) {
  for (const auto& [s, t] : kTexts) {
    // Matching is exact and case-sensitive; any other text gives nullopt.
    if (t == text) return s;
  }
  return std::nullopt;
}

bool Usable(Status status) { return status == Status::kOK || status == Status::kExpiringSoon; }

}  // namespace tarvolin::certificates
