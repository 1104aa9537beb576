/*
 * Turns the snapshot's event journal into display rows and renders them either as the whole events
 * view or as the "#r-events" patch. BuildEvents copies the journal's error text, freshness and
 * availability and maps each event through BuildEventRow, which formats the time with
 * milliseconds, folds the severity into a known badge class and shortens the code for the badge.
 * RenderViewEvents writes the page head and then either the unavailable notice or the region
 * wrapping RenderREvents. EventPatches rebuilds only the inner region, so the page head and its
 * clear button are never re-sent.
 */
#include "pages/events_view.h"

#include <array>
#include <utility>

#include "app/snapshot.h"
#include "pages/unavailable.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// EventSeverity returns an element of this array, not its argument, so the returned view points at
// static text that outlives the caller's string.
constexpr std::array<std::string_view, 4> kSeverities = {"info", "system", "warning", "critical"};
constexpr std::string_view kDefaultSeverity = "system";

// The six ASCII white-space characters, matched directly so that trimming does not depend on the C
// locale.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Example: "  LINK_UP  [eth0]" finds "[" at 11, trims "  LINK_UP  " and returns "LINK_UP".
std::string shortCode(std::string_view code) {
  const size_t bracket = code.find('[');
  if (bracket == std::string_view::npos || bracket == 0) return std::string(code);
  const std::string_view head = TrimSpace(code.substr(0, bracket));
  // Only white space before the "[": the badge would be empty, so the code
  // shows whole, as one starting with "[" does.
  if (head.empty()) return std::string(code);
  return std::string(head);
}

std::string_view EventSeverity(std::string_view severity) {
  for (std::string_view known : kSeverities) {
    if (severity == known) return known;
  }
  return kDefaultSeverity;
}

EventRow BuildEventRow(const Ctx& ctx, const model::ClusterEvent& event) {
  return EventRow{
      .Time = ctx.F.ClockMs(event.TsMs),
      .Node = event.Node,
      .Severity = std::string(EventSeverity(event.Severity)),
      .Code = shortCode(event.Code),
      .CodeFull = event.Code,
      .Message = event.Message,
  };
}

EventsVM BuildEvents(const Ctx& ctx) {
  // Dereferences ctx.S and s.Events without a check, so the caller must supply a snapshot whose
  // event list is set.
  const app::Snapshot& s = *ctx.S;
  EventsVM vm{.C = ctx};
  vm.Err = ctx.ErrText(s.EventsErr);
  vm.Fresh = s.EventsFresh;
  vm.Unavailable = !s.Available(kEventsView);
  vm.Rows.reserve(s.Events->size());
  for (const model::ClusterEvent& event : *s.Events) vm.Rows.push_back(BuildEventRow(ctx, event));
  return vm;
}

Result<Trusted> RenderREvents(const EventsVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  if (!vm.Err.empty()) h.Open("div").Class("banner crit").Open("span").Text(vm.Err).Close().Close();
  // A non-empty freshness value becomes a second class on the card, e.g. "card events " followed
  // by that value.
  std::string cardClass = "card events";
  if (!vm.Fresh.empty()) {
    cardClass += ' ';
    cardClass += vm.Fresh;
  }
  h.Open("div").Class(cardClass);
  for (const EventRow& r : vm.Rows) {
    h.Open("div").Class("ev");
    h.Open("span").Class("ev-time mono muted").Text(r.Time).Close();
    h.Open("span").Class("ev-code");
    h.Open("span").Class("badge sev-" + r.Severity).Attr("title", r.CodeFull).Text(r.Code).Close();
    h.Close();
    h.Open("b").Class("ev-node").Attr("title", r.Node).Text(r.Node).Close();
    h.Open("span").Class("ev-msg").Text(r.Message).Close();
    h.Close();  // ev
  }
  // The empty note sits inside the card, so the card is drawn even with no events.
  if (vm.Rows.empty()) h.Open("div").Class("ev-none muted").Text(ctx.T.T("events.none")).Close();
  h.Close();  // card
  return std::move(h).Finish();
}

Result<Trusted> RenderViewEvents(const EventsVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-list-alt");
  h.Text(ctx.T.T("nav.events")).Close();
  h.Open("div").Class("right");
  h.Open("button").Attr("type", "button").Class("btn small").Act("hcClearEvents");
  WriteIcon(h, "fa fa-eraser");
  h.Text(ctx.T.T("events.clear")).Close();
  h.Close().Close();  // right, page-head
  if (vm.Unavailable) {
    WriteUnavailable(h, ctx);
    return std::move(h).Finish();
  }
  Result<Trusted> events = RenderREvents(vm);
  if (!events) return std::unexpected(std::move(events.error()));
  h.Open("div").Attr("id", "r-events").Raw(*events).Close();
  return std::move(h).Finish();
}

Result<std::vector<Patch>> EventPatches(std::string_view view, const Ctx& ctx) {
  // Another view or a locked console gives an empty list rather than an error, so the caller
  // simply has nothing to patch.
  if (view != kEventsView || ctx.S->Locked) return std::vector<Patch>{};
  const EventsVM vm = BuildEvents(ctx);
  // RenderViewEvents writes no "#r-events" region for an unavailable cluster, so there is nothing
  // to patch.
  if (vm.Unavailable) return std::vector<Patch>{};
  PatchList list;
  list.Replace("r-events", RenderREvents(vm));
  return std::move(list).Finish();
}

Result<Trusted> RenderEventsContent(const Ctx& ctx) {
  return RenderViewEvents(BuildEvents(ctx));
}

}  // namespace tarvolin::pages
