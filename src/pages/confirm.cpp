/*
 * Builds and renders the node action confirmation dialog, and the extra message shown after
 * leaving AD emergency mode. BuildConfirm copies a prompt's node, address, state and action into a
 * ConfirmVM, translating the state as seen and the action through its "action." and "consequence."
 * keys. RenderConfirm wraps a modal backdrop and dialog and picks the cluster-stop or plain body
 * by ClusterStop. Both bodies end with a cancel button and a confirm button whose data attributes
 * carry the node, the action, the expected state and the cluster-stop flag. ADActionMessage reads
 * only the translator, the action, the outcome and the error.
 */
#include "pages/confirm.h"

#include <utility>

#include "live/observation.h"
#include "pages/status_classes.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// Joined with a classified error's code to form the key looked up in ADActionMessage; a code with
// no such key yields no message.
constexpr std::string_view kADErrPrefix = "adleave.err.";
constexpr std::string_view kADUnconfirmedKey = "adleave.unconfirmed";

// The prompt's state is the one the operator saw, so it is shown as known
// unless the cluster sent a state this console does not know.
constexpr live::Freshness kSeenFreshness = live::kFresh;

// The consequence box is critical for the actions that cut users off until
// someone acts again.
bool CriticalConsequence(std::string_view action) {
  // Out-of-service and leaving AD emergency get "consequence crit"; every other action gets the
  // plain consequence box.
  return action == actions::kActionOutOfService || action == actions::kActionLeaveADEmergency;
}

// Putting a node back is the safe direction; everything else takes one out.
bool PrimaryConfirm(std::string_view action) {
  // Decides the confirm style: enable and leaving AD emergency get "btn primary", all other
  // actions "btn danger solid".
  return action == actions::kActionEnable || action == actions::kActionLeaveADEmergency;
}

// Cancel carries only the node id in its data, with no action or state.
void WriteCancel(Html& h, const ConfirmVM& vm) {
  h.Open("button").Attr("type", "button").Class("btn").Act("hcCancel").Data("node", vm.NodeID);
  h.Text(vm.C.T.T("confirm.cancel")).Close();
}

// The confirm button calls nodeAction with the node, the action, the state
// the operator saw and whether the cluster stop is confirmed.
void OpenConfirmButton(Html& h, const ConfirmVM& vm, std::string_view classes, bool clusterStop) {
  // The button is left open so the caller writes its label and closes it; each caller must Close
  // once after its Text.
  h.Open("button").Attr("type", "button").Class(classes).Act("hcConfirm");
  h.Data("node", vm.NodeID).Data("action", vm.Action).Data("expected", vm.ExpectedState);
  // The flag goes out as the text "true" or "false": the plain form always sends "false", the
  // cluster-stop form "true".
  h.Data("clusterstop", clusterStop ? "true" : "false");
}

// The second confirmation shows no address, state or users: a danger heading, the text naming the
// node, a fixed critical warning and a confirm marked as cluster stop.
void WriteClusterStop(Html& h, const ConfirmVM& vm) {
  const i18n::Translator& t = vm.C.T;
  h.Open("h2").Class("danger");
  WriteIcon(h, "fa fa-exclamation-triangle");
  h.Text(t.T("confirm.stop_title")).Close();
  h.Open("p").Text(t.Tf("confirm.stop_text", "node", vm.Node)).Close();
  h.Open("div").Class("consequence crit").Text(t.T("confirm.stop_warning")).Close();
  h.Open("div").Class("modal-foot");
  WriteCancel(h, vm);
  OpenConfirmButton(h, vm, "btn danger solid", true);
  h.Text(t.T("confirm.stop_button")).Close();
  h.Close();  // modal-foot
}

void WritePlain(Html& h, const ConfirmVM& vm) {
  const i18n::Translator& t = vm.C.T;
  // The heading is the translated action label, an em dash and the node name, so an action
  // labelled "Drain" on node "web-2" reads "Drain — web-2".
  h.Open("h2").Text(vm.ActionLabel + " \u2014 " + vm.Node).Close();
  // Only a warning: the confirm button still sends the prompt's state as the expected one.
  if (vm.StateChanged) {
    h.Open("div").Class("banner warn").Attr("role", "alert");
    h.Text(t.T("confirm.state_changed")).Close();
  }
  h.Open("dl").Class("kv");
  h.Open("dt").Text(t.T("confirm.node")).Close();
  h.Open("dd").Text(vm.Node).Close();
  h.Open("dt").Text(t.T("confirm.address")).Close();
  h.Open("dd").Class("mono").Text(vm.Address).Close();
  h.Open("dt").Text(t.T("confirm.state")).Close();
  h.Open("dd");
  h.Open("span").Class("badge " + vm.StateClass).Text(vm.State).Close();
  // Leaving AD emergency adds a second badge marking emergency mode next to the node's ordinary
  // state badge.
  if (vm.Action == actions::kActionLeaveADEmergency) {
    h.Text(" ").Open("span").Class("badge plain st-down");
    WriteIcon(h, "fa fa-exclamation-triangle");
    h.Text(" ").Text(t.T("node.ad_emergency")).Close();
  }
  h.Close();  // dd
  h.Open("dt").Text(t.T("confirm.users")).Close();
  // An unknown user count keeps the "na" class so the style sheet can mark it; its text is the
  // translated "na".
  if (vm.Users.NA) h.Open("dd").Class("na"); else h.Open("dd");
  h.Text(vm.Users.Text).Close();
  h.Close();  // dl

  h.Open("div").Class(CriticalConsequence(vm.Action) ? "consequence crit" : "consequence");
  h.Text(vm.Consequence).Close();

  h.Open("div").Class("modal-foot");
  WriteCancel(h, vm);
  OpenConfirmButton(h, vm, PrimaryConfirm(vm.Action) ? "btn primary" : "btn danger solid", false);
  h.Text(vm.ActionLabel).Close();
  h.Close();  // modal-foot
}

}  // namespace

ConfirmVM BuildConfirm(bool clusterStop, const Ctx& ctx, const actions::Prompt& prompt) {
  ConfirmVM vm{.C = ctx};
  vm.NodeID = prompt.NodeID;
  vm.Node = prompt.NodeName;
  vm.Address = prompt.Address + ":" + std::to_string(prompt.Port);
  vm.State = ctx.T.T(StateKey(prompt.State, kSeenFreshness));
  vm.StateClass = StateClass(prompt.State, kSeenFreshness);
  vm.Users = ctx.int64v(prompt.Users);
  vm.Action = prompt.Action;
  // Each action needs both an "action." key and a "consequence." key in the translations.
  vm.ActionLabel = ctx.T.T("action." + prompt.Action);
  vm.Consequence = ctx.T.T("consequence." + prompt.Action);
  vm.ClusterStop = clusterStop;
  vm.StateChanged = prompt.StateChanged;
  vm.ExpectedState = prompt.State;
  return vm;
}

Result<Trusted> RenderConfirm(const ConfirmVM& vm) {
  Html h;
  h.Open("div").Class("modal-back");
  h.Open("div").Class("modal").Attr("role", "dialog").Attr("aria-modal", "true");
  if (vm.ClusterStop) {
    WriteClusterStop(h, vm);
  } else {
    WritePlain(h, vm);
  }
  h.Close();  // modal
  h.Close();  // modal-back
  return std::move(h).Finish();
}

Result<Trusted> RenderConfirm(const Ctx& ctx, const actions::Prompt& prompt, bool clusterStop) {
  return RenderConfirm(BuildConfirm(clusterStop, ctx, prompt));
}

std::string ADActionMessage(const i18n::Translator& t, std::string_view action,
                            std::string_view outcome, const std::optional<Error>& err) {
  // Any action other than leaving AD emergency gets an empty message.
  if (action != actions::kActionLeaveADEmergency) return {};
  // An unconfirmed outcome returns the "adleave.unconfirmed" text whatever the error is.
  if (outcome == actions::OutcomeName(actions::Outcome::Unconfirmed)) return t.T(kADUnconfirmedKey);
  if (!err) return {};
  const std::optional<ClassifiedError> classified = AsClassified(*err);
  // An error that is not a classified cluster error, or has an empty code, gives no message rather
  // than a generic one.
  if (!classified || classified->Code.empty()) return {};
  const std::string key = std::string(kADErrPrefix) + classified->Code;
  // Has is checked first, so an unknown code gives an empty message, never the translator's result
  // for a missing key.
  if (!t.Has(key)) return {};
  return t.T(key);
}

}  // namespace tarvolin::pages
