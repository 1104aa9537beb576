// The vocabulary of node actions shared by the action manager, the session,
// the controller and the views: the per-node phase, how an action ended, the
// confirmation prompt and the progress report. Views include this header
// alone; they never need the manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actions/journal.h"
#include "base/error.h"

namespace tarvolin::actions {

// The five actions. The first four go to the node action endpoint; leaving
// Active Directory emergency mode has an endpoint of its own.
inline constexpr std::string_view kActionDrain = "drain";
inline constexpr std::string_view kActionDisable = "disable";
inline constexpr std::string_view kActionEnable = "enable";
inline constexpr std::string_view kActionOutOfService = "out_of_service";
inline constexpr std::string_view kActionLeaveADEmergency = "leave_ad_emergency";

// Where a node's action stands. A node without an action is Idle.
enum class Phase {
  Idle,                   // "idle"
  Confirming,             // "confirming": a confirmation is open
  ConfirmingClusterStop,  // "confirming_cluster_stop": the second confirmation is open
  Sending,                // "sending"
  Verifying,              // "verifying": accepted, waiting for the observed state
};

// The phase's text: "idle", "confirming", ... Views translate "phase." + it.
constexpr std::string_view PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Confirming: return "confirming";
    case Phase::ConfirmingClusterStop: return "confirming_cluster_stop";
    case Phase::Sending: return "sending";
    case Phase::Verifying: return "verifying";
  }
  return "idle";
}

// How an action ended; None until it has.
enum class Outcome {
  None,         // ""
  Confirmed,    // "confirmed": the target state was observed
  Unconfirmed,  // "unconfirmed": accepted, target not observed in time or check interrupted
  Refused,      // "refused": the cluster refused it
  Failed,       // "failed": not sent, or another kind of error
  Cancelled,    // "cancelled": the operator closed the confirmation
};

// The outcome's text: "", "confirmed", ... Views translate "outcome." + it.
constexpr std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::None: return "";
    case Outcome::Confirmed: return "confirmed";
    case Outcome::Unconfirmed: return "unconfirmed";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: return "failed";
    case Outcome::Cancelled: return "cancelled";
  }
  return "";
}

// What a confirmation shows and what the send uses.
struct Prompt {
  int64_t NodeID = 0;
  std::string NodeName{};
  std::string Address{};
  int Port = 0;
  std::string State{};           // the node's state as seen
  std::optional<int64_t> Users{};  // agent users, else current sessions, else absent
  std::string Action{};
  bool NeedsClusterStop = false;  // no other node would serve (or that cannot be told)
  bool Persistent = false;        // survives a restart of the load balancer
  bool StateChanged = false;      // the cluster said the node changed since the last prompt

  bool operator==(const Prompt&) const = default;
};

// One progress report of the manager. A report with a Prompt asks the page to
// show the confirmation again (in the form its Phase names); a report with an
// Outcome is the action's end and carries its journal record.
struct Update {
  int64_t NodeID = 0;
  actions::Phase Phase = actions::Phase::Idle;
  std::optional<actions::Prompt> Prompt{};
  actions::Outcome Outcome = actions::Outcome::None;
  std::optional<actions::Record> Record{};
  std::optional<tarvolin::Error> Err{};
};

// Who acts; copied into every journal record.
struct Identity {
  std::string ProfileID{};
  std::string ClusterName{};
  std::string CertUsername{};
  std::string WindowsUser{};
};

}  // namespace tarvolin::actions
