// How application events become page updates: one table by event kind, the
// navigation refresh when the offered views change, and the progress of node
// actions (dialogs, busy markers, outcome toasts).
#include <string>
#include <utility>

#include "pages/confirm.h"
#include "pages/distribution_view.h"
#include "pages/events_view.h"
#include "pages/itcharter_view.h"
#include "pages/nav.h"
#include "pages/node_detail.h"
#include "pages/requests_view.h"
#include "pages/settings_view.h"
#include "pages/telemetry_view.h"
#include "pages/topology_view.h"
#include "ui/controller.h"

namespace tarvolin::ui {

void Controller::OnEvent(const app::Event& event) {
  const std::string view = app_.View();
  const std::string& kind = event.Kind;
  if (kind == app::kEventShell) {
    app_.SetOpenNode(0);
    RenderShell();
  } else if (kind == app::kEventToast) {
    i18n::Translator t = tr();
    toast(event.Level, t.Fill(event.Key, event.Args));
  } else if (kind == app::kEventAction) {
    if (event.Action) onAction(*event.Action, view);
  } else if (kind == app::kEventSummary) {
    refreshNav();
    pages::Ctx c = ctx();
    if (c.S->HasSummary && contentLacksSummary_.exchange(false)) pushContent();
    pushPatches(pages::SummaryPatches(view, c));
    if (int64_t node = app_.OpenNode(); node > 0) {
      pushPatches(pages::NodeDetailPatches(node, ctx()));
    }
  } else if (kind == app::kEventEvents) {
    pushPatches(pages::EventPatches(view, ctx()));
  } else if (kind == app::kEventHistory) {
    pushPatches(pages::HistoryPatches(view, ctx()));
  } else if (kind == app::kEventRequests) {
    // No list at all (as opposed to an empty one) redraws the whole table:
    // filters or pause changed, or the poll failed.
    pushPatches(pages::RequestPatches(view, ctx(), event.NewLines));
  } else if (kind == app::kEventSettings) {
    pushPatches(pages::SettingsPatches(view, ctx()));
  } else if (kind == app::kEventITCharter) {
    pushPatches(pages::ITCharterPatches(view, ctx()));
  } else if (kind == app::kEventDistribution) {
    pushPatches(pages::DistributionPatches(view, ctx()));
  } else if (kind == app::kEventNodeMetrics) {
    pushPatches(pages::NodeDetailPatches(app_.OpenNode(), ctx()));
  }
}

void Controller::refreshNav() {
  pages::Ctx c = ctx();
  std::string sig = pages::NavSignature(*c.S);
  {
    MutexLock lock(&mu_);
    if (sig == navSig_) return;
    navSig_ = sig;
  }
  pushPatches(pages::NavPatch(c));
  pushPatches(pages::ITCharterPatches(c.S->View, c));
}

namespace {

std::string_view toastLevel(actions::Outcome outcome) {
  switch (outcome) {
    case actions::Outcome::Confirmed: return kLevelOK;
    case actions::Outcome::Unconfirmed: return kLevelWarn;
    case actions::Outcome::Cancelled: return kLevelInfo;
    default: return kLevelError;
  }
}

}  // namespace

void Controller::onAction(const actions::Update& update, const std::string& view) {
  pages::Ctx c = ctx();
  if (update.Prompt) {
    bool clusterStop = update.Phase == actions::Phase::ConfirmingClusterStop;
    tarvolin::Result<pages::Trusted> dialog = pages::RenderConfirm(c, *update.Prompt, clusterStop);
    if (!dialog) {
      logErr("render confirm", dialog.error());
      return;
    }
    evalCall("__modal", dialog->str());
    // A prompt that arrives on its own (the cluster refused the send) takes
    // the place of another node's open confirmation: that one is cancelled,
    // so its action ends with a record and its node can be asked again.
    if (int64_t displaced = showingConfirm(update.NodeID);
        displaced != 0 && displaced != update.NodeID) {
      app_.CancelAction(displaced);
    }
    return;
  }
  // Only this node's own confirmation closes; any other dialog stays.
  if (takeConfirm(update.NodeID)) evalCall("__modal", "");
  if (update.Outcome == actions::Outcome::None) {
    pushPatches(pages::SummaryPatches(view, c));
    return;
  }
  if (update.Outcome != actions::Outcome::Cancelled && update.Record) {
    const actions::Record& rec = *update.Record;
    const std::string outcome(actions::OutcomeName(update.Outcome));
    std::string text = c.T.Tf("toast.action", "action", c.T.T("action." + rec.Action), "node",
                              rec.NodeName, "outcome", c.T.T("outcome." + outcome), "state",
                              c.T.T("state." + rec.ObservedState));
    std::string ad = pages::ADActionMessage(c.T, rec.Action, outcome, update.Err);
    if (!ad.empty()) {
      text += " \u2014 " + ad;
    } else if (!rec.Error.empty()) {
      text += " \u2014 " + rec.Error;
    }
    toast(toastLevel(update.Outcome), text);
  }
  if (view == "actions") pushContent();
  pushPatches(pages::SummaryPatches(view, ctx()));
}

int64_t Controller::showingConfirm(int64_t nodeID) {
  MutexLock lock(&mu_);
  return std::exchange(confirmNode_, nodeID);
}

bool Controller::takeConfirm(int64_t nodeID) {
  MutexLock lock(&mu_);
  if (confirmNode_ != nodeID) return false;
  confirmNode_ = 0;
  return true;
}

}  // namespace tarvolin::ui
