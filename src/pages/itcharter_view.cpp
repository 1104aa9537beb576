/*
 * Builds the IT charter view model from the snapshot and renders it as HTML. BuildITCharter turns
 * the page's charters into cards and its sessions into rows. A row finds its charter title through
 * a map filled while the cards are built, so the cards must come first. RenderViewITCharter draws
 * the fixed head and filter field and wraps RenderRITCharter's output in the #r-itcharter region.
 * ITCharterPatches re-renders only that region, so the head and the filter text stay in place
 * across refreshes.
 */
#include "pages/itcharter_view.h"

#include <map>
#include <utility>

#include "app/snapshot.h"
#include "model/itcharter.h"
#include "model/text_fold.h"
#include "model/wire_time.h"
#include "pages/unavailable.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// The same name is checked against the snapshot's available features and compared with the shown
// view in ITCharterPatches.
constexpr std::string_view kView = "itcharter";
// The id of the element that RenderViewITCharter writes and that ITCharterPatches replaces, so
// both sides use this one constant.
constexpr std::string_view kRegion = "r-itcharter";
// The filter field takes no more than this many characters.
constexpr int kFilterMaxLength = 128;

// A "crit" banner gets role "alert" so screen readers announce it at once; every other level gets
// role "status".
void WriteBanner(Html& h, std::string_view level, std::string_view icon, std::string_view text) {
  h.Open("div").Class(Classes("banner", level)).Attr("role", level == "crit" ? "alert" : "status");
  WriteIcon(h, icon);
  h.Open("span").Text(text).Close();
  h.Close();
}

// Whether the charter is switched off: the page says so once read; before
// that, the summary's load balancer may.
bool IsDisabled(const app::Snapshot& s) {
  // A page that reports Enabled does not settle the question: the summary's load balancer flag is
  // still checked next and can still mark the charter disabled.
  if (s.HasITCharter && !s.ITCharter->Enabled) return true;
  if (s.HasSummary) return !s.Summary->LoadBalancer.ITCharter;
  // With neither source read, the charter counts as enabled, so the loading state shows instead of
  // the disabled banner.
  return false;
}

// What a row needs from its card: the title as shown, including the deleted-charter wording, and
// the deleted flag.
struct KnownCharter {
  std::string Title;
  bool Deleted = false;
};

// Fills one table row. The charter title comes from `charters`, the dates are formatted through
// ctx, and the filter key is the lowered "user charter" text.
ITCharterRowVM RowOf(const Ctx& ctx, const model::ITCharterSession& session,
                     const std::map<int64_t, KnownCharter>& charters) {
  ITCharterRowVM row;
  row.User = session.User;
  if (auto it = charters.find(session.CharterID); it != charters.end()) {
    row.Charter = it->second.Title;
    row.Deleted = it->second.Deleted;
  } else {
    // A session whose charter has no card shows its raw id and counts as deleted; for example,
    // CharterID 42 gives "#42".
    row.Charter = "#" + std::to_string(session.CharterID);
    row.Deleted = true;
  }
  // For example, user "Alice" and charter "Intranet" give "alice intranet", which the page filter
  // matches against.
  row.Filter = model::LowerText(row.User + " " + row.Charter);
  // A zero or negative timestamp means the acceptance has no date.
  if (session.AcceptedAtMs > 0) {
    const TimePoint at = model::FromUnixMs(session.AcceptedAtMs);
    row.When = ctx.F.DateTime(at);
    // A date after Now keeps its When text but leaves Age empty, and WriteRow then drops the
    // separator.
    if (!(ctx.Now < at)) row.Age = ctx.T.Tf("itc.ago", "age", ctx.F.Age(ctx.Now - at));
  } else {
    row.Unknown = true;
  }
  return row;
}

// The freshness value becomes an extra class on every card.
void WriteCard(Html& h, const Ctx& ctx, std::string_view fresh, const ITCharterCardVM& card) {
  std::string cls = Classes("card itc-card", fresh);
  if (card.Deleted) cls += " itc-deleted";
  h.Open("div").Class(cls);
  h.Open("div").Class("itc-title").Text(card.Title).Close();
  h.Open("div");
  h.Open("b").Text(card.Sessions).Close();
  h.Text(" ").Text(ctx.T.Tn("itc.acceptances", card.SessionCount));
  h.Close();
  // A deleted card shows neither the on badge nor the off badge.
  if (!card.Deleted) {
    if (card.Enabled) {
      h.Open("span").Class("badge st-up").Text(ctx.T.T("itc.charter_on")).Close();
    } else {
      h.Open("span").Class("badge plain set-off").Text(ctx.T.T("itc.charter_off")).Close();
    }
  }
  h.Close();
}

void WriteRow(Html& h, const Ctx& ctx, const ITCharterRowVM& row) {
  h.Open("tr").Data("f", row.Filter);
  h.Open("td");
  WriteIcon(h, "fa fa-user");
  h.Text(" ").Open("b").Text(row.User).Close();
  h.Close();
  h.Open("td");
  // The class is set on the td just opened, before its text is written.
  if (row.Deleted) h.Class("muted");
  h.Text(row.Charter).Close();
  h.Open("td");
  if (row.Unknown) {
    h.Open("span").Class("muted").Text(ctx.T.T("itc.unknown_time")).Close();
  } else {
    h.Open("span").Class("mono").Text(row.When).Close();
    if (!row.Age.empty()) {
      h.Open("span").Class("muted").Text(" \u00b7 ").Close();
      h.Open("span").Text(row.Age).Close();
    }
  }
  h.Close();
  h.Close();  // tr
}

void WriteTable(Html& h, const ITCharterVM& vm) {
  const Ctx& ctx = vm.C;
  h.Open("table").Class("dg itc");
  h.Open("thead").Open("tr");
  h.Open("th").Text(ctx.T.T("itc.user")).Close();
  h.Open("th").Text(ctx.T.T("itc.charter")).Close();
  h.Open("th").Text(ctx.T.T("itc.accepted")).Close();
  h.Close().Close();  // tr, thead
  h.Open("tbody").Attr("id", "itc-body");
  for (const ITCharterRowVM& row : vm.Rows) WriteRow(h, ctx, row);
  h.Close().Close();  // tbody, table
  h.Open("div").Class("muted");
  // The span is left empty here; the page filter writes the number of rows still shown into it.
  h.Open("span").Attr("id", "itc-shown").Close();
  // The plural form follows the raw TotalCount, while the text shows its formatted form.
  h.Text(" ").Text(ctx.T.Tn("itc.count", vm.TotalCount, "total", vm.Total));
  h.Close();
}

}  // namespace

// Each count is kept twice: the raw value picks plural forms and the formatted string is what gets
// shown.
ITCharterVM BuildITCharter(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  const model::ITCharterPage& page = *s.ITCharter;
  ITCharterVM vm;
  vm.C = ctx;
  vm.Err = ctx.ErrText(s.ITCharterErr);
  vm.Fresh = s.ITCharterFresh;
  vm.HasData = s.HasITCharter;
  vm.Unavailable = !s.Available(kView);
  vm.Truncated = page.Truncated;
  vm.TotalCount = page.Total;
  vm.ShownCount = static_cast<int64_t>(page.Sessions.size());
  vm.Total = ctx.F.Int(vm.TotalCount);
  vm.Shown = ctx.F.Int(vm.ShownCount);
  vm.Disabled = IsDisabled(s);

  std::map<int64_t, KnownCharter> known;
  vm.Charters.reserve(page.Charters.size());
  for (const model::ITCharterCharter& c : page.Charters) {
    ITCharterCardVM card;
    card.ID = c.ID;
    card.Title = c.Title;
    card.Enabled = c.Enabled;
    card.Sessions = ctx.F.Int(c.Sessions);
    card.SessionCount = c.Sessions;
    // An empty title marks a deleted charter. The card then gets a translated title that contains
    // its id, and rows pointing at it show that same title.
    if (card.Title.empty()) {
      card.Title = ctx.T.Tf("itc.charter_deleted", "id", c.ID);
      card.Deleted = true;
    }
    // If the page lists an ID twice, both cards are shown, but rows take the title of the later
    // one.
    known[c.ID] = KnownCharter{card.Title, card.Deleted};
    vm.Charters.push_back(std::move(card));
  }
  vm.Rows.reserve(page.Sessions.size());
  for (const model::ITCharterSession& session : page.Sessions) {
    vm.Rows.push_back(RowOf(ctx, session, known));
  }
  return vm;
}

// The error banner comes first and appears with every other state. A disabled charter returns
// right after its banner, and a page not read yet returns after the spinner, so neither case shows
// cards or the table.
Result<Trusted> RenderRITCharter(const ITCharterVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  if (!vm.Err.empty()) WriteBanner(h, "crit", "fa fa-exclamation-triangle", vm.Err);
  if (vm.Disabled) {
    WriteBanner(h, "warn", "fa fa-exclamation-triangle", ctx.T.T("itc.disabled"));
    return std::move(h).Finish();
  }
  if (!vm.HasData) {
    h.Open("div").Class("card muted");
    WriteIcon(h, "fa fa-spinner fa-spin");
    h.Text(" ").Text(ctx.T.T("itc.loading")).Close();
    return std::move(h).Finish();
  }
  if (!vm.Charters.empty()) {
    h.Open("div").Class("itc-cards");
    for (const ITCharterCardVM& card : vm.Charters) WriteCard(h, ctx, vm.Fresh, card);
    h.Close();
  }
  // The truncation warning's plural form follows ShownCount, and the warning sits above the table
  // or the empty notice.
  if (vm.Truncated) {
    WriteBanner(h, "warn", "fa fa-exclamation-triangle",
                ctx.T.Tn("itc.truncated", vm.ShownCount, "shown", vm.Shown, "total", vm.Total));
  }
  if (vm.Rows.empty()) {
    h.Open("div").Class("card muted").Text(ctx.T.T("itc.none")).Close();
  } else {
    WriteTable(h, vm);
  }
  return std::move(h).Finish();
}

Result<Trusted> RenderViewITCharter(const ITCharterVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-user-check");
  h.Text(ctx.T.T("nav.itcharter")).Close();
  h.Open("div").Class("right muted");
  WriteIcon(h, "fa fa-lock");
  h.Open("span").Text(ctx.T.T("itc.readonly")).Close();
  h.Close().Close();
  h.Open("p").Class("muted").Text(ctx.T.T("itc.explain")).Close();
  // Returning here writes no filter field and no #r-itcharter element. ITCharterPatches also sends
  // nothing while the view is unavailable, so no patch ever targets the missing region.
  if (vm.Unavailable) {
    WriteUnavailable(h, ctx);
    return std::move(h).Finish();
  }
  h.Open("input")
      .Attr("id", "itc-filter")
      .Attr("type", "search")
      .Attr("maxlength", kFilterMaxLength)
      .Attr("placeholder", ctx.T.T("itc.filter"))
      .Attr("spellcheck", "false")
      .Attr("autocomplete", "off")
      .Act("hcITFilter");
  Result<Trusted> region = RenderRITCharter(vm);
  // A failure while rendering the region fails the whole view instead of drawing a partial page.
  if (!region) return Fail(std::move(region).error());
  h.Open("div").Attr("id", kRegion).Raw(*region).Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderITCharterContent(const Ctx& ctx) {
  return RenderViewITCharter(BuildITCharter(ctx));
}

Result<std::vector<Patch>> ITCharterPatches(std::string_view view, const Ctx& ctx) {
  PatchList list;
  // Another view, or a locked snapshot, gives an empty patch list.
  if (view != kView || ctx.S->Locked) return std::move(list).Finish();
  const ITCharterVM vm = BuildITCharter(ctx);
  if (!vm.Unavailable) list.Replace(kRegion, RenderRITCharter(vm));
  return std::move(list).Finish();
}

}  // namespace tarvolin::pages
