/*
 * Maps node states, certificate statuses and action outcomes to badge classes and translation
 * keys. A node state is checked against kNodeStates and its freshness, and anything unknown falls
 * back to "st-unknown" or "state.unknown". Certificates and outcomes use small fixed tables
 * searched by Lookup.
 */
#include "pages/status_classes.h"

#include <algorithm>

namespace tarvolin::pages {
namespace {

constexpr std::string_view kUnknownFreshness = "unknown";

struct Badge {
  std::string_view key;
  std::string_view cls;
};

constexpr std::array<Badge, 8> kCertificateBadges = {{
    {"ok", "st-up"},
    {"expiring_soon", "st-draining"},
    {"expired", "st-down"},
    {"wrong_console", "st-down"},
    {"no_metadata", "st-down"},
    {"no_authority", "st-down"},
    {"unreadable", "st-down"},
    {"rejected_by_cluster", "st-down"},
}};

constexpr std::array<Badge, 5> kOutcomeBadges = {{
    {"confirmed", "st-up"},
    {"unconfirmed", "st-draining"},
    {"refused", "st-down"},
    {"failed", "st-down"},
    {"cancelled", "st-unknown"},
}};

// Scans the table linearly; a key it does not list gives "st-unknown". Example: "expired" gives
// "st-down", while an unlisted "pending" gives "st-unknown".
template <size_t N>
std::string_view Lookup(const std::array<Badge, N>& table, std::string_view key) {
  for (const Badge& b : table) {
    if (b.key == key) return b.cls;
  }
  return "st-unknown";
}

// Shows a state only when its freshness is not "unknown" and the state is listed in kNodeStates.
bool Shown(std::string_view state, std::string_view freshness) {
  return freshness != kUnknownFreshness && IsKnownNodeState(state);
}

}  // namespace

bool IsKnownNodeState(std::string_view state) {
  return std::ranges::find(kNodeStates, state) != kNodeStates.end();
}

std::string StateClass(std::string_view state, std::string_view freshness) {
  // Builds the class by prefixing the state text itself, so each listed state needs a matching st-
  // style.
  return Shown(state, freshness) ? "st-" + std::string(state) : "st-unknown";
}

std::string StateKey(std::string_view state, std::string_view freshness) {
  return Shown(state, freshness) ? "state." + std::string(state) : "state.unknown";
}

std::string_view CertificateBadgeClass(std::string_view status) {
  return Lookup(kCertificateBadges, status);
}

std::string_view OutcomeBadgeClass(std::string_view outcome) {
  return Lookup(kOutcomeBadges, outcome);
}

}  // namespace tarvolin::pages
