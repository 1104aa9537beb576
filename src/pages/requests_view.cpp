/*
 * Builds the requests view model from the snapshot's request stream and renders it either as the
 * whole view or as patches to two regions. A full render turns every held line into a ReqRow and
 * writes the filter bar, the state region #r-reqstate and the table body #req-body. On later
 * events RequestPatches always replaces #r-reqstate from a view model without rows. It then either
 * replaces #req-body with every row on a reset or prepends only the new lines' rows. The ids that
 * RenderViewRequests writes are the ones the patches target, so the two must stay in step.
 */
#include "pages/requests_view.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/snapshot.h"
#include "pages/formatter.h"
#include "pages/unavailable.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// Longest text each filter input accepts; a status filter is "404" or "5xx".
constexpr int kFilterMaxLength = 128;
constexpr int kStatusFilterMaxLength = 3;

// The table's columns, left to right; reqrows writes its cells in this order.
constexpr std::array<std::string_view, 9> kColumns = {
    "req.time", "req.client", "req.user",  "req.method",  "req.site",
    "req.node", "req.status", "req.size", "req.duration"};

void WriteBanner(Html& h, std::string_view classes, std::string_view text) {
  h.Open("div").Class(classes).Open("span").Text(text).Close().Close();
}

// The value pre-fills the input with the filter currently in effect, so a redraw shows what is
// applied; maxLength caps what the operator can type.
void WriteFilter(Html& h, const Ctx& ctx, std::string_view id, std::string_view placeholderKey,
                 int maxLength, std::string_view value) {
  h.Open("input").Attr("type", "text").Attr("id", id).Attr("maxlength", maxLength);
  h.Attr("placeholder", ctx.T.T(placeholderKey)).Attr("value", value);
}

void WriteFilterBar(Html& h, const RequestsVM& vm) {
  const Ctx& ctx = vm.C;
  const model::RequestFilters& f = vm.Filters;
  h.Open("div").Class("filters");
  WriteFilter(h, ctx, "f-node", "req.node", kFilterMaxLength, f.Node);
  WriteFilter(h, ctx, "f-client", "req.client", kFilterMaxLength, f.Client);
  WriteFilter(h, ctx, "f-user", "req.user", kFilterMaxLength, f.User);
  WriteFilter(h, ctx, "f-site", "req.site", kFilterMaxLength, f.Site);
  WriteFilter(h, ctx, "f-status", "req.status_ph", kStatusFilterMaxLength, f.Status);
  h.Open("button").Attr("type", "button").Class("btn small primary").Act("hcFilters");
  h.Text(ctx.T.T("req.apply")).Close();
  h.Open("button").Attr("type", "button").Class("btn small").Act("hcClearFilters");
  h.Text(ctx.T.T("req.clear")).Close();
  // The page sends the opposite of data-paused and then redraws the view, so
  // the button always states the stream as this render saw it.
  h.Open("button").Attr("type", "button").Attr("id", "pausebtn").Class("btn small right");
  h.Data("paused", vm.Paused ? "true" : "false").Act("hcPause");
  WriteIcon(h, vm.Paused ? "fa fa-play" : "fa fa-pause");
  h.Text(ctx.T.T(vm.Paused ? "req.resume" : "req.pause")).Close();
  h.Close();  // filters
}

// RequestsVM without its rows: what the state region needs. A prepend patch
// then costs the new lines only, not the 5000 held.
RequestsVM buildRequestsState(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  RequestsVM vm{.C = ctx};
  vm.Fresh = s.RequestsFresh;
  vm.Err = ctx.ErrText(s.RequestsErr);
  vm.Paused = s.Requests.Paused();
  vm.Sampled = s.Requests.Sampled();
  vm.Filters = s.Requests.Filters();
  // Count is taken from the held lines even though Rows stays empty here, so the count in
  // #r-reqstate stays right on a prepend patch.
  vm.Count = static_cast<int64_t>(s.Requests.Lines().size());
  vm.Unavailable = !s.Available(kRequestsView);
  return vm;
}

}  // namespace

// For example, 503 gives "st-down" and 404 gives "st-draining"; any status below 400, whether 302
// or 0, gives "st-up".
std::string_view RequestStatusClass(int status) {
  if (status >= 500) return "st-down";
  if (status >= 400) return "st-draining";
  return "st-up";
}

// Formats one stream line for the table: the time through ClockMs, the byte count as a byte size,
// the duration as a grouped integer followed by " ms", and an empty user as the dash.
ReqRow BuildReqRow(const Ctx& ctx, const model::RequestLine& line) {
  return ReqRow{
      .Time = ctx.F.ClockMs(line.TsMs),
      .Node = line.Node,
      .Client = line.Client,
      .User = line.User.empty() ? std::string(kDash) : line.User,
      .Method = line.Method,
      .Site = line.Site,
      .Size = ctx.F.Bytes(static_cast<double>(line.Bytes)),
      .Duration = ctx.F.Int(line.DurationMs) + " ms",
      .Status = line.Status,
      .StatusClass = std::string(RequestStatusClass(line.Status)),
  };
}

RequestsVM BuildRequests(const Ctx& ctx) {
  RequestsVM vm = buildRequestsState(ctx);
  const std::vector<model::RequestLine>& lines = ctx.S->Requests.Lines();
  vm.Rows.reserve(lines.size());
  for (const model::RequestLine& line : lines) vm.Rows.push_back(BuildReqRow(ctx, line));
  return vm;
}

Result<Trusted> RenderRReqstate(const RequestsVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  // The stream banners show only while freshness is unknown and the feature is offered; an error
  // text makes it the critical banner, otherwise it is the waiting banner.
  if (!vm.Unavailable && vm.Fresh == live::kUnknown) {
    if (!vm.Err.empty()) {
      h.Open("div").Class("banner crit");
      WriteIcon(h, "fa fa-exclamation-triangle");
      h.Open("span").Text(ctx.T.T("req.interrupted") + " \u2014 " + vm.Err).Close();
      h.Close();
    } else {
      WriteBanner(h, "banner info", ctx.T.T("req.waiting"));
    }
  }
  if (vm.Paused) WriteBanner(h, "banner warn", ctx.T.T("req.paused"));
  if (vm.Sampled) WriteBanner(h, "banner info", ctx.T.Tf("req.sampled", "max", vm.Max));
  h.Open("div").Class("muted").Text(ctx.T.Tn("req.count", vm.Count, "n", vm.Count)).Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderReqrows(std::span<const ReqRow> rows) {
  Html h;
  for (const ReqRow& r : rows) {
    h.Open("tr");
    h.Open("td").Class("mono").Text(r.Time).Close();
    h.Open("td").Class("mono").Text(r.Client).Close();
    h.Open("td").Text(r.User).Close();
    h.Open("td").Text(r.Method).Close();
    h.Open("td").Class("mono").Text(r.Site).Close();
    h.Open("td").Text(r.Node).Close();
    h.Open("td").Open("span").Class("badge plain " + r.StatusClass);
    h.Text(std::to_string(r.Status)).Close().Close();
    h.Open("td").Text(r.Size).Close();
    h.Open("td").Text(r.Duration).Close();
    h.Close();  // tr
  }
  return std::move(h).Finish();
}

Result<Trusted> RenderViewRequests(const RequestsVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head").Open("h1");
  WriteIcon(h, "fa fa-stream");
  h.Text(ctx.T.T("nav.requests")).Close().Close();
  if (vm.Unavailable) {
    WriteUnavailable(h, ctx);
    return std::move(h).Finish();
  }
  // Both regions are rendered before the card is opened, so a failed render returns its error and
  // the half-written page is discarded.
  Result<Trusted> state = RenderRReqstate(vm);
  if (!state) return std::unexpected(std::move(state.error()));
  Result<Trusted> rows = RenderReqrows(vm.Rows);
  if (!rows) return std::unexpected(std::move(rows.error()));

  h.Open("div").Class("card");
  WriteFilterBar(h, vm);
  h.Open("div").Attr("id", "r-reqstate").Raw(*state).Close();
  h.Open("table").Class("dg");
  h.Open("thead").Open("tr");
  for (std::string_view key : kColumns) h.Open("th").Text(ctx.T.T(key)).Close();
  h.Close().Close();  // tr, thead
  // The body carries the cap in data-max and holds the rows under the id that RequestPatches
  // replaces or prepends to.
  h.Open("tbody").Attr("id", "req-body").Data("max", vm.Max).Raw(*rows).Close();
  h.Close();  // table
  h.Close();  // card
  return std::move(h).Finish();
}

Result<std::vector<Patch>> RequestPatches(
    std::string_view view, const Ctx& ctx,
    const std::optional<std::vector<model::RequestLine>>& newLines) {
  // Other views and a locked console get an empty list, not an error, so the controller has
  // nothing to apply.
  if (view != kRequestsView || ctx.S->Locked) return std::vector<Patch>{};
  // A missing list is a reset: every row is built and #req-body is replaced. An empty list only
  // refreshes #r-reqstate, whose count and banners may have changed.
  const bool reset = !newLines.has_value();
  const RequestsVM vm = reset ? BuildRequests(ctx) : buildRequestsState(ctx);

  PatchList list;
  list.Replace("r-reqstate", RenderRReqstate(vm));
  if (reset) {
    list.Replace("req-body", RenderReqrows(vm.Rows));
  } else if (!newLines->empty()) {
    // Rows past the cap would be inserted and dropped again at once by the
    // page, so they are not rendered.
    const size_t take = std::min(newLines->size(), static_cast<size_t>(vm.Max));
    std::vector<ReqRow> rows;
    rows.reserve(take);
    for (size_t i = 0; i < take; ++i) rows.push_back(BuildReqRow(ctx, (*newLines)[i]));
    // The same Max travels with the patch, so the page trims the table to 5000 rows after
    // inserting.
    list.Prepend("req-body", RenderReqrows(rows), vm.Max);
  }
  return std::move(list).Finish();
}

Result<Trusted> RenderRequestsContent(const Ctx& ctx) {
  return RenderViewRequests(BuildRequests(ctx));
}

}  // namespace tarvolin::pages
