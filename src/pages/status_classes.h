// The style classes and translation keys that views derive from node states,
// certificate statuses and action outcomes. The node-state list here decides
// state classes and labels everywhere (cards, grids, the drawing, command
// replies).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model/summary.h"

namespace tarvolin::pages {

// The known node states, in display order.
inline constexpr std::array<std::string_view, 6> kNodeStates = {
    model::kStateUp,          model::kStatePartial, model::kStateDraining,
    model::kStateMaintenance, model::kStateDown,    model::kStateOutOfService};

bool IsKnownNodeState(std::string_view state);

// "st-" + state, or "st-unknown" when the freshness is "unknown" or the state
// is not a known one.
std::string StateClass(std::string_view state, std::string_view freshness);
// "state." + state under the same rule, "state.unknown" otherwise.
std::string StateKey(std::string_view state, std::string_view freshness);

// Badge class of a certificate status of the import view: "st-up" for "ok",
// "st-draining" for "expiring_soon", "st-down" for every refusal, and
// "st-unknown" for a status this table does not know.
std::string_view CertificateBadgeClass(std::string_view status);
// Badge class of an action outcome of the action log: "st-up" confirmed,
// "st-draining" unconfirmed, "st-down" refused or failed, "st-unknown"
// cancelled and anything unknown.
std::string_view OutcomeBadgeClass(std::string_view outcome);

}  // namespace tarvolin::pages
