/*
 * Maps each action name to the state it aims at through one constant table, and judges observed
 * states and builds confirmation prompts from that lookup. ExpectedState scans the table;
 * IsKnownAction and TargetReached both rest on it, so an action absent from the table is unknown
 * to all of them.
 */
#include "actions/rules.h"

#include <array>

namespace tarvolin::actions {
namespace {

struct ActionRule {
  std::string_view action;
  std::string_view expected;
};

// ExpectedState returns the first matching row, so a repeated action name would hide its later
// rows.
constexpr std::array<ActionRule, 5> kRules{{
    {kActionDrain, model::kStateDraining},
    {kActionDisable, model::kStateMaintenance},
    {kActionEnable, model::kStateUp},
    {kActionOutOfService, model::kStateOutOfService},
    {kActionLeaveADEmergency, kStateADNormal},
}};

}  // namespace

bool IsKnownAction(std::string_view action) { return !ExpectedState(action).empty(); }

bool IsADAction(std::string_view action) { return action == kActionLeaveADEmergency; }

bool Persistent(std::string_view action) { return action == kActionOutOfService; }

std::string_view ExpectedState(std::string_view action) {
  for (const ActionRule& rule : kRules) {
    if (rule.action == action) return rule.expected;
  }
  return {};
}

bool TargetReached(std::string_view action, std::string_view observed) {
  // Checked before the table: "enable" with observed "partial" returns true although the table
  // expects "up".
  if (action == kActionEnable && observed == model::kStatePartial) return true;
  const std::string_view expected = ExpectedState(action);
  // An unknown action gives an empty expected state, which is never reached, even by an empty
  // observed state.
  return !expected.empty() && observed == expected;
}

std::string ObservedState(std::string_view action, const model::Node& node) {
  if (IsADAction(action)) {
    return std::string(node.ADEmergency ? kStateADEmergency : kStateADNormal);
  }
  return node.State;
}

Prompt BuildPrompt(std::string_view action, bool fresh, const model::Node& node,
                   const model::Summary& summary) {
  Prompt p;
  p.NodeID = node.ID;
  p.NodeName = node.Name;
  p.Address = node.Address;
  p.Port = node.Port;
  p.State = node.State;
  // Agent users are taken when the agent reports them, else current sessions; with neither, Users
  // stays absent.
  if (node.Agent && node.Agent->Users) {
    p.Users = node.Agent->Users;
  } else if (node.SessionsCurrent) {
    p.Users = node.SessionsCurrent;
  }
  p.Action = std::string(action);
  p.Persistent = Persistent(action);
  p.StateChanged = false;
  // Enabling and leaving emergency mode never take a node out of service, so they never ask for
  // the cluster-stop confirmation.
  if (action == kActionEnable || IsADAction(action)) {
    p.NeedsClusterStop = false;
  } else {
    // A state that is not current cannot prove that another node still serves.
    p.NeedsClusterStop = !fresh || summary.WouldStopCluster(node.ID);
  }
  return p;
}

}  // namespace tarvolin::actions
