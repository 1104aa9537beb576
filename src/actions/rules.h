// What each node action aims at and how the manager judges it: the target
// state, when an observed state counts as reached, and the confirmation
// prompt built from a cluster state. Pure functions, used by the manager and
// open to the views and the controller.
#pragma once

#include <string_view>

#include "actions/types.h"
#include "model/summary.h"

namespace tarvolin::actions {

// Observed states of the Active Directory emergency flag.
inline constexpr std::string_view kStateADEmergency = "ad_emergency";
inline constexpr std::string_view kStateADNormal = "ad_normal";

// One of the five actions.
bool IsKnownAction(std::string_view action);

// Leaving Active Directory emergency mode: its own endpoint, never reopened.
bool IsADAction(std::string_view action);

// Only "out_of_service" survives a restart of the load balancer.
bool Persistent(std::string_view action);

// The state the action aims at, as the journal records it: "draining",
// "maintenance", "up", "out_of_service", "ad_normal"; empty for others.
std::string_view ExpectedState(std::string_view action);

// Whether `observed` counts as the action's target; "enable" also accepts a
// node that serves partially.
bool TargetReached(std::string_view action, std::string_view observed);

// The node's state as the action looks at it: its State, or for leaving
// emergency mode "ad_emergency" while the flag is set and "ad_normal" after.
std::string ObservedState(std::string_view action, const model::Node& node);

// The confirmation for `action` on `node` of `summary`. Any action that can
// stop a node from serving needs the cluster-stop confirmation when no other
// node serves, or when the state is not fresh enough to prove that one does.
Prompt BuildPrompt(std::string_view action, bool fresh, const model::Node& node,
                   const model::Summary& summary);

}  // namespace tarvolin::actions
