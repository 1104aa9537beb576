/*
 * Turns action-journal records into rows of translated text and renders them as an eight-column
 * table, under a page head that shows the journal path. When reading the journal failed, a
 * critical banner appears above the table. RenderActionsContent runs BuildActionLog and then
 * RenderViewActions. Rows keep the records' order, and an empty list shows either a loading
 * message or a none message.
 */
#include "pages/actions_view.h"

#include <array>
#include <utility>

#include "actions/types.h"
#include "pages/status_classes.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// Translation keys of the header cells. Their number must match the eight cells WriteRow writes,
// and it also sets the colspan of the empty-table row.
constexpr std::array<std::string_view, 8> kColumns = {
    "alog.when",   "alog.cluster", "alog.node",     "alog.action",
    "alog.user",   "alog.previous", "alog.observed", "alog.outcome"};

// The five outcomes that receive a badge class; any other outcome text in a journal receives none.
constexpr std::array<actions::Outcome, 5> kEndings = {
    actions::Outcome::Confirmed, actions::Outcome::Unconfirmed, actions::Outcome::Refused,
    actions::Outcome::Failed, actions::Outcome::Cancelled};

// Example: an outcome class "x" gives "badge x", while an empty one gives a plain "badge" with no
// trailing space.
std::string BadgeClass(std::string_view outcomeClass) {
  std::string cls = "badge";
  if (!outcomeClass.empty()) {
    cls += ' ';
    cls += outcomeClass;
  }
  return cls;
}

ActionRow RowOf(const Ctx& ctx, const actions::Record& r) {
  ActionRow row;
  row.When = ctx.F.DateTime(r.EndedAt);
  row.Cluster = r.ClusterName;
  row.Node = r.NodeName;
  // Action, states and outcome are translated through prefixed keys, e.g. "action." followed by
  // the recorded action name.
  row.Action = ctx.T.T("action." + r.Action);
  row.User = r.WindowsUser;
  // Example: Windows user "u1" with certificate user "c1" shows as "u1 (c1)".
  if (!r.CertUsername.empty()) row.User += " (" + r.CertUsername + ")";
  row.Previous = ctx.T.T("state." + r.PreviousState);
  row.Observed = ctx.T.T("state." + r.ObservedState);
  row.Outcome = ctx.T.T("outcome." + r.Outcome);
  row.OutcomeClass = ActionOutcomeClass(r.Outcome);
  row.Error = r.Error;
  return row;
}

void WriteRow(Html& h, const ActionRow& row) {
  h.Open("tr");
  h.Open("td").Text(row.When).Close();
  h.Open("td").Class("mono").Text(row.Cluster).Close();
  h.Open("td").Text(row.Node).Close();
  h.Open("td").Text(row.Action).Close();
  h.Open("td").Text(row.User).Close();
  h.Open("td").Text(row.Previous).Close();
  h.Open("td").Text(row.Observed).Close();
  h.Open("td");
  h.Open("span").Class(BadgeClass(row.OutcomeClass)).Text(row.Outcome).Close();
  // An action's error appears under its outcome badge, in the same cell.
  if (!row.Error.empty()) h.Open("div").Class("errline").Text(row.Error).Close();
  h.Close();
  h.Close();  // tr
}

}  // namespace

std::string_view ActionOutcomeClass(std::string_view outcome) {
  for (actions::Outcome ending : kEndings) {
    if (actions::OutcomeName(ending) == outcome) return OutcomeBadgeClass(outcome);
  }
  return {};
}

ActionLogVM BuildActionLog(std::span<const actions::Record> records, std::string_view path,
                           const std::optional<Error>& readErr, const Ctx& ctx) {
  ActionLogVM vm;
  vm.C = ctx;
  vm.Path = std::string(path);
  if (readErr) vm.Err = readErr->message();
  vm.Rows.reserve(records.size());
  // Rows are built one per record, in the order the span gives them, and nothing is sorted here.
  for (const actions::Record& r : records) vm.Rows.push_back(RowOf(ctx, r));
  return vm;
}

Result<Trusted> RenderViewActions(const ActionLogVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-history");
  h.Text(ctx.T.T("nav.actions")).Close();
  h.Open("div").Class("right").Open("span").Class("mono muted").Text(vm.Path).Close().Close();
  h.Close();
  if (!vm.Err.empty()) {
    h.Open("div").Class("banner crit").Attr("role", "alert");
    WriteIcon(h, "fa fa-exclamation-triangle");
    h.Open("span").Text(vm.Err).Close();
    h.Close();
  }
  h.Open("table").Class("dg");
  h.Open("thead").Open("tr");
  for (std::string_view key : kColumns) h.Open("th").Text(ctx.T.T(key)).Close();
  h.Close().Close();  // tr, thead
  h.Open("tbody");
  for (const ActionRow& row : vm.Rows) WriteRow(h, row);
  // Only with no rows: one muted cell spanning every column, saying loading while the first read
  // runs and none otherwise.
  if (vm.Rows.empty()) {
    h.Open("tr").Open("td").Class("muted").Attr("colspan", static_cast<int>(kColumns.size()));
    h.Text(ctx.T.T(vm.Loading ? "alog.loading" : "alog.none")).Close().Close();
  }
  h.Close().Close();  // tbody, table
  return std::move(h).Finish();
}

Result<Trusted> RenderActionsContent(const ActionJournal& journal, const Ctx& ctx) {
  ActionLogVM vm = BuildActionLog(journal.Records, journal.Path, journal.ReadErr, ctx);
  vm.Loading = journal.Loading;
  return RenderViewActions(vm);
}

}  // namespace tarvolin::pages
