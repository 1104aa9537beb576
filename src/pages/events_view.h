// The events view: the cluster's event journal (node state changes and other
// cluster events), newest first, each line with a severity badge, and a
// button that hides every event seen so far. The controller renders it on
// navigation (RenderEventsContent) and asks EventPatches on every "events"
// event.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "model/events.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::pages {

inline constexpr std::string_view kEventsView = "events";

struct EventRow {
  std::string Time{};      // ClockMs of the event's time
  std::string Node{};
  std::string Severity{};  // "info", "system", "warning" or "critical"
  std::string Code{};      // shortCode of the code
  std::string CodeFull{};  // the whole code, the badge's tooltip
  std::string Message{};

  bool operator==(const EventRow&) const = default;
};

struct EventsVM {
  Ctx C{};
  live::Freshness Fresh = live::kUnknown;  // of the journal
  std::string Err{};  // operator text of the journal's last error; empty when none
  std::vector<EventRow> Rows{};  // the visible events, newest first
  bool Unavailable = false;    // the cluster does not offer the events feature
};

// The badge text of an event code: a code such as "NODE_DOWN [squid exited]"
// shows "NODE_DOWN". A code without "[", or one that starts with it, is shown
// unchanged, and so is one with nothing but white space before its "[".
std::string shortCode(std::string_view code);

// The severity as the badge class suffix: one of the four known ones, else
// "system".
std::string_view EventSeverity(std::string_view severity);

EventRow BuildEventRow(const Ctx& ctx, const model::ClusterEvent& event);
EventsVM BuildEvents(const Ctx& ctx);

// The whole view: page head with the clear button (hcClearEvents), then
// either the "unavailable" notice or the region #r-events.
Result<Trusted> RenderViewEvents(const EventsVM& vm);
// Inner markup of #r-events: the error banner, then the card of events.
Result<Trusted> RenderREvents(const EventsVM& vm);

// The #r-events patch on the events view of an unlocked console whose
// cluster offers events; otherwise none.
Result<std::vector<Patch>> EventPatches(std::string_view view, const Ctx& ctx);

// BuildEvents and RenderViewEvents: the content area of the view.
Result<Trusted> RenderEventsContent(const Ctx& ctx);

}  // namespace tarvolin::pages
