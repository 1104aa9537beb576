// A proxy node as the views show it: state label, figures, load trend, search
// marks, the actions it offers now and the phase of a running action. The
// node cards of the topology view, the tiles of the nodes view and the node
// detail dialog all draw from NodeVM; the action buttons and their table are
// shared with the confirmation flow.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "live/observation.h"
#include "model/summary.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/val.h"

namespace tarvolin::app {
struct Snapshot;
}

namespace tarvolin::pages {

// One action a node offers, as its button shows it.
struct ActionBtn {
  std::string Action;  // action id: "drain", "enable", ...
  std::string Label;   // translation of "action." + Action
  std::string Class;   // button class: "warning", "danger", "primary" or "" (plain)
  std::string Icon;    // icon class: "fa-arrow-down", ...

  bool operator==(const ActionBtn&) const = default;
};

struct NodeVM {
  int64_t ID = 0;
  std::string Name;
  std::string AddrPort;  // address ":" port
  std::string Site;      // may be empty
  std::string StateClass;  // "st-up", ... or "st-unknown" (stateLabel)
  std::string StateLabel;  // translated state
  std::string Reason;      // the state reason; empty when absent
  live::Freshness Fresh = live::kUnknown;  // of the summary
  Val Users;       // agent users, else current sessions
  Val RPS;         // requests per second, rounded to an integer
  Val RTotal;      // total requests
  Val Throughput;  // inbound byte rate
  Val Latency;
  Val Load;    // agent load percentage
  Val Volume;  // total bytes
  Val Weight;  // balancing weight, plain decimal
  double LoadPct = 0;     // agent load; 0 when absent
  std::string LoadClass;  // "warn" above 85, else ""
  Trusted Spark;          // load trend sparkline
  bool Overloaded = false;  // agent load above 85 under a fresh summary
  bool Dim = false;    // a search is set and the node does not match it
  bool Match = false;  // a search is set and the node matches it
  std::vector<ActionBtn> Actions;  // offered now, in display order
  std::string Busy;  // translated phase of a running action; empty when idle
  std::string State;  // the raw node state
  bool ADEmergency = false;
  bool Kerberos = false;  // the node reports a Kerberos issue

  bool operator==(const NodeVM&) const = default;
};

// The summary's freshness as the views use it: "unknown" without a summary.
live::Freshness SummaryFreshness(const app::Snapshot& s);

// The state badge of a node (or of the load balancer's health): class
// "st-" + state and the translation of "state." + state for a known node
// state under a known freshness; "st-unknown" and "state.unknown" otherwise.
std::pair<std::string, std::string> stateLabel(std::string_view state, live::Freshness fresh,
                                               const Ctx& ctx);

// The actions a node in `state` offers, in display order: drain, disable and
// out of service while serving ("up", "partial"), enable first once out of
// rotation; none for a state this console does not know.
std::span<const std::string_view> actionsFor(std::string_view state);

// The button of `action` (label, class and icon), or none for an action id
// that is not one of the five.
std::optional<ActionBtn> ActionButton(std::string_view action, const Ctx& ctx);

// The buttons a node offers now: none while the summary's freshness is
// unknown, nor when a connected cluster lacks the feature "actions";
// otherwise actionsFor its state, plus "leave_ad_emergency" in emergency mode.
std::vector<ActionBtn> nodeActions(const Ctx& ctx, const model::Node& node);

// The view model of one node of the snapshot's summary.
NodeVM BuildNode(const Ctx& ctx, const model::Node& node);

// Markup pieces shared by the node card, the tile and the node dialog.

// The state badge: a badge of class StateClass reading StateLabel.
void WriteStateBadge(Html& h, const NodeVM& n);
// The plain "st-down" badges of emergency mode and of a Kerberos issue, each
// with its icon and explaining tooltip; nothing when neither applies.
void WriteNodeBadges(Html& h, const Ctx& ctx, const NodeVM& n);
// "address:port · site" (the site part only when there is one).
std::string AddressLine(const NodeVM& n);
// One small button that asks the page to prepare `b` for the node (hcAsk);
// disabled while an action runs on the node.
void WriteActionButton(Html& h, int64_t nodeID, const ActionBtn& b, bool disabled);
// The busy line (spinner and the phase) when an action runs on the node;
// nothing when idle.
void WriteBusyLine(Html& h, const NodeVM& n);
// Every button of n.Actions in one row, disabled while busy; nothing when the
// node offers no action.
void WriteActionButtons(Html& h, const NodeVM& n);

}  // namespace tarvolin::pages
