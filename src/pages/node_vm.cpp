/*
 * Builds NodeVM from one snapshot node and writes the markup pieces shared by the node views.
 * BuildNode reads the snapshot through Ctx. SummaryFreshness decides the state label, whether the
 * node counts as overloaded and whether any actions are offered. nodeActions takes the action ids
 * from the per-state lists of actionsFor and turns each into a translated button through
 * ActionButton, whose per-language button array is built once and shared by every later call. The
 * Write functions only read a finished NodeVM, so one NodeVM can feed several pieces of markup.
 */
#include "pages/node_vm.h"

#include <array>
#include <mutex>
#include <string>

#include "actions/types.h"
#include "app/snapshot.h"
#include "model/session.h"
#include "pages/render_memo.h"
#include "pages/status_classes.h"
#include "pages/widgets.h"
#include "svg/sparkline.h"

namespace tarvolin::pages {
namespace {

// How one action id looks as a button: its class and icon; the label is added per language in
// TranslatedButtons.
struct ButtonStyle {
  std::string_view action;
  std::string_view cls;
  std::string_view icon;
};

// Every action a button can be made for; ActionButton finds nothing for an id missing here, so an
// id added to a state list below also needs a row here.
constexpr std::array<ButtonStyle, 5> kButtons = {{
    {actions::kActionDrain, "warning", "fa-arrow-down"},
    {actions::kActionDisable, "", "fa-pause-circle"},
    {actions::kActionOutOfService, "danger", "fa-power-off"},
    {actions::kActionEnable, "primary", "fa-play-circle"},
    {actions::kActionLeaveADEmergency, "primary", "fa-user-shield"},
}};

// Per-state action ids in display order; actionsFor returns spans over these arrays, which is why
// they have static storage.
constexpr std::array<std::string_view, 3> kServingActions = {
    actions::kActionDrain, actions::kActionDisable, actions::kActionOutOfService};
constexpr std::array<std::string_view, 3> kDrainingActions = {
    actions::kActionEnable, actions::kActionDisable, actions::kActionOutOfService};
constexpr std::array<std::string_view, 2> kMaintenanceActions = {actions::kActionEnable,
                                                                 actions::kActionOutOfService};
constexpr std::array<std::string_view, 2> kDownActions = {actions::kActionDisable,
                                                          actions::kActionOutOfService};
constexpr std::array<std::string_view, 1> kOutOfServiceActions = {actions::kActionEnable};

// The buttons of kButtons in the language of `t`. The tables never change
// once loaded, so each language's buttons are translated once per process
// instead of once per node and render.
const std::array<ActionBtn, kButtons.size()>& TranslatedButtons(const i18n::Translator& t) {
  using Buttons = std::array<ActionBtn, kButtons.size()>;
  // One flag and one array slot per supported language, indexed like i18n::Supported; call_once
  // makes concurrent renders in the same language translate it exactly once, and the others wait
  // for it.
  static std::array<std::once_flag, i18n::Supported.size()> once;
  static std::array<Buttons, i18n::Supported.size()> translated;
  const auto indexOf = [](std::string_view code) {
    size_t i = 0;
    while (i < i18n::Supported.size() && i18n::Supported[i].code != code) ++i;
    return i;
  };
  // A code that is none of the supported ones reads the English texts.
  size_t lang = indexOf(t.Lang);
  // An unsupported code first yields index Supported.size(); the lookup is then redone for "en",
  // so such a code shares the English slot.
  if (lang == i18n::Supported.size()) lang = indexOf("en");
  // The first caller's translator fills the slot, and later callers of that language get the
  // cached labels, not their own translator's texts.
  std::call_once(once[lang], [&] {
    for (size_t i = 0; i < kButtons.size(); ++i) {
      const ButtonStyle& b = kButtons[i];
      translated[lang][i] = ActionBtn{.Action = std::string(b.action),
                                      .Label = t.T("action." + std::string(b.action)),
                                      .Class = std::string(b.cls),
                                      .Icon = std::string(b.icon)};
    }
  });
  // The reference points into static storage and stays valid for the life of the process.
  return translated[lang];
}

// The phase of an action in progress, translated; empty when the node is idle.
std::string BusyText(const Ctx& ctx, int64_t nodeID) {
  const auto it = ctx.S->Busy.find(nodeID);
  // A node missing from Busy and one whose phase is Idle both yield the empty string, which
  // WriteBusyLine and WriteActionButtons read as idle.
  if (it == ctx.S->Busy.end() || it->second == actions::Phase::Idle) return std::string();
  return ctx.T.T("phase." + std::string(actions::PhaseName(it->second)));
}

void WritePlainBadge(Html& h, std::string_view icon, const std::string& label,
                     const std::string& hint) {
  // Always class st-down, whatever the node's actual state.
  h.Open("span").Class("badge plain st-down").Attr("title", hint);
  WriteIcon(h, "fa " + std::string(icon));
  h.Text(" " + label).Close();
}

}  // namespace

live::Freshness SummaryFreshness(const app::Snapshot& s) {
  if (!s.HasSummary) return live::kUnknown;
  // Any other stored freshness reads as unknown, even when a summary is present.
  if (s.SummaryFresh == live::kFresh) return live::kFresh;
  if (s.SummaryFresh == live::kStale) return live::kStale;
  return live::kUnknown;
}

std::pair<std::string, std::string> stateLabel(std::string_view state, live::Freshness fresh,
                                               const Ctx& ctx) {
  return {StateClass(state, fresh), ctx.T.T(StateKey(state, fresh))};
}

std::span<const std::string_view> actionsFor(std::string_view state) {
  // Up and partial share the serving list.
  if (state == model::kStateUp || state == model::kStatePartial) return kServingActions;
  if (state == model::kStateDraining) return kDrainingActions;
  if (state == model::kStateMaintenance) return kMaintenanceActions;
  if (state == model::kStateDown) return kDownActions;
  if (state == model::kStateOutOfService) return kOutOfServiceActions;
  // An empty span: the node offers no state action, though nodeActions may still add the emergency
  // button.
  return {};
}

std::optional<ActionBtn> ActionButton(std::string_view action, const Ctx& ctx) {
  for (const ActionBtn& b : TranslatedButtons(ctx.T)) {
    if (b.Action == action) return b;
  }
  return std::nullopt;
}

std::vector<ActionBtn> nodeActions(const Ctx& ctx, const model::Node& node) {
  const app::Snapshot& s = *ctx.S;
  std::vector<ActionBtn> out;
  // With unknown freshness no button is offered at all, not even the emergency one.
  if (SummaryFreshness(s) == live::kUnknown) return out;
  // Before the identity is read the feature list is unknown; the buttons stay
  // and the cluster decides.
  if (s.Connected && !s.Features->contains(model::kFeatureActions)) return out;
  for (std::string_view action : actionsFor(node.State)) {
    if (auto b = ActionButton(action, ctx)) out.push_back(*std::move(b));
  }
  // Appended after the state's actions, so it is always the last button.
  if (node.ADEmergency) {
    if (auto b = ActionButton(actions::kActionLeaveADEmergency, ctx)) out.push_back(*std::move(b));
  }
  return out;
}

NodeVM BuildNode(const Ctx& ctx, const model::Node& node) {
  const app::Snapshot& s = *ctx.S;
  const live::Freshness fresh = SummaryFreshness(s);
  NodeVM vm;
  vm.ID = node.ID;
  vm.Name = node.Name;
  vm.AddrPort = node.Address + ":" + std::to_string(node.Port);
  vm.Site = node.Site;
  vm.State = node.State;
  std::tie(vm.StateClass, vm.StateLabel) = stateLabel(node.State, fresh, ctx);
  vm.Reason = node.StateReason.value_or("");
  vm.Fresh = fresh;
  vm.ADEmergency = node.ADEmergency;
  vm.Kerberos = node.Kerberos.has_value();

  const std::optional<double> load = node.Agent ? node.Agent->LoadPct : std::nullopt;
  // The agent's users are shown only when the agent exists and its Users tests true; otherwise the
  // current sessions are.
  vm.Users = node.Agent && node.Agent->Users ? ctx.int64v(node.Agent->Users)
                                             : ctx.int64v(node.SessionsCurrent);
  vm.RPS = ctx.floatInt(node.RequestsRate);
  vm.RTotal = ctx.int64v(node.RequestsTotal);
  vm.Throughput = ctx.rate(node.BytesInRate);
  vm.Latency = ctx.ms(node.LatencyMs);
  vm.Volume = ctx.bytes(node.TotalBytes);
  // The weight goes through std::to_string, so unlike the other figures it is not localised.
  vm.Weight = node.Weight ? Val{std::to_string(*node.Weight), false} : ctx.na();
  vm.Load = ctx.pct(load);
  vm.LoadPct = load.value_or(0);
  // Strictly above the threshold: a load equal to it gets no warn class.
  vm.LoadClass = load && *load > model::kOverloadedLoadPct ? "warn" : "";
  // A stale or unknown summary never marks a node overloaded, so the row class and the sparkline
  // follow only fresh data.
  vm.Overloaded = node.Overloaded() && fresh == live::kFresh;

  const auto trend = s.Trends->find(node.ID);
  const std::span<const double> points =
      trend != s.Trends->end() ? std::span<const double>(trend->second) : std::span<const double>();
  // With a memo the sparkline is drawn through its per-node cache; without one it is drawn anew on
  // each call. A node without a trend passes an empty span.
  vm.Spark = ctx.Memo != nullptr ? ctx.Memo->Sparks.Draw(node.ID, points, vm.Overloaded)
                                 : svg::SparkSVG(points, vm.Overloaded);

  if (!s.Search.empty()) {
    // The VIP is every node's extra text, so searching for it marks them all.
    vm.Match = node.Matches(s.Search, s.Summary->LoadBalancer.VIP);
    // Without a search both Match and Dim stay false, so no node is dimmed.
    vm.Dim = !vm.Match;
  }
  vm.Busy = BusyText(ctx, node.ID);
  vm.Actions = nodeActions(ctx, node);
  return vm;
}

void WriteStateBadge(Html& h, const NodeVM& n) {
  h.Open("span").Class("badge " + n.StateClass).Text(n.StateLabel).Close();
}

void WriteNodeBadges(Html& h, const Ctx& ctx, const NodeVM& n) {
  if (n.ADEmergency) {
    WritePlainBadge(h, "fa-exclamation-triangle", ctx.T.T("node.ad_emergency"),
                    ctx.T.T("node.ad_emergency_hint"));
  }
  if (n.Kerberos) {
    WritePlainBadge(h, "fa-key", ctx.T.T("node.kerberos"), ctx.T.T("node.kerberos_hint"));
  }
}

std::string AddressLine(const NodeVM& n) {
  return n.Site.empty() ? n.AddrPort : n.AddrPort + " \u00b7 " + n.Site;
}

void WriteActionButton(Html& h, int64_t nodeID, const ActionBtn& b, bool disabled) {
  h.Open("button")
      .Attr("type", "button")
      .Class(b.Class.empty() ? "btn small" : "btn small " + b.Class)
      .Act("hcAsk")
      .Data("node", nodeID)
      .Data("action", b.Action);
  if (disabled) h.Flag("disabled");
  WriteIcon(h, "fa " + b.Icon);
  h.Text(" " + b.Label).Close();
}

void WriteBusyLine(Html& h, const NodeVM& n) {
  if (n.Busy.empty()) return;
  h.Open("div").Class("busy");
  WriteIcon(h, "fa fa-spinner fa-spin");
  h.Text(" " + n.Busy).Close();
}

void WriteActionButtons(Html& h, const NodeVM& n) {
  if (n.Actions.empty()) return;
  h.Open("div").Class("node-actions");
  // A non-empty Busy disables every button of the row at once.
  for (const ActionBtn& b : n.Actions) WriteActionButton(h, n.ID, b, !n.Busy.empty());
  h.Close();
}

}  // namespace tarvolin::pages
