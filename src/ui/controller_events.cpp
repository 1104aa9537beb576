// How application events become page updates: one table by source, the
// navigation refresh when the offered views change, and the progress of node
// actions (dialogs, busy markers, outcome toasts). Every update is drawn from
// the event's own snapshot.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "app/app.h"
#include "app/event.h"
#include "app/snapshot.h"
#include "pages/confirm.h"
#include "pages/ctx.h"
#include "pages/distribution_view.h"
#include "pages/events_view.h"
#include "pages/itcharter_view.h"
#include "pages/nav.h"
#include "pages/node_detail.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "pages/requests_view.h"
#include "pages/settings_view.h"
#include "pages/telemetry_view.h"
#include "pages/topology_view.h"
#include "ui/controller.h"
#include "ui/host.h"
#include "ui/reply.h"

namespace tarvolin::ui {

// What each source's event redraws, in the order of the sources. The
// sweep of the other nodes' metrics draws nothing: it feeds series that a
// node dialog shows when it opens.
const Controller::SourceHandler Controller::kSourceHandlers[] = {
    &Controller::onSummary,     &Controller::onEvents,    &Controller::onRequests,
    &Controller::onHistory,     &Controller::onSettings,  &Controller::onNodeMetrics,
    nullptr,                    &Controller::onDistribution, &Controller::onITCharter,
};

void Controller::OnEvent(const app::Event& event) {
  const pages::Ctx c = ctxOf(event.Snap);
  if (const auto* changed = std::get_if<app::SourceChanged>(&event.Body)) {
    static_assert(std::size(kSourceHandlers) == app::kSourceCount);
    if (SourceHandler handler = kSourceHandlers[static_cast<size_t>(changed->Source)]) {
      (this->*handler)(*changed, c);
    }
  } else if (std::holds_alternative<app::ShellChanged>(event.Body)) {
    // A new document has no node dialog: it is drawn as closed.
    app_.SetOpenNode(0);
    auto closed = std::make_shared<app::Snapshot>(*event.Snap);
    closed->OpenNode = 0;
    const pages::Ctx shell = ctxOf(std::shared_ptr<const app::Snapshot>(std::move(closed)));
    if (tarvolin::Result<std::string> doc = renderDocument(shell)) host()->SetHTML(std::move(*doc));
  } else if (const auto* t = std::get_if<app::Toast>(&event.Body)) {
    toast(t->Level, c.T.Fill(t->Key, t->Args));
  } else if (const auto* action = std::get_if<app::ActionChanged>(&event.Body)) {
    onAction(action->Update, c);
  } else if (std::holds_alternative<app::JournalChanged>(event.Body)) {
    if (pages::ChooseView(c.S->View, c.S->Locked) == pages::View::kActions) pushContent();
  }
}

void Controller::onSummary(const app::SourceChanged&, const pages::Ctx& c) {
  refreshNav(c);
  if (c.S->HasSummary && contentLacksSummary_.exchange(false)) pushContent();
  // One list, so that the page applies the view and the open dialog in one
  // pass.
  tarvolin::Result<std::vector<pages::Patch>> patches = pages::SummaryPatches(c.S->View, c);
  if (patches && c.S->OpenNode > 0) {
    tarvolin::Result<std::vector<pages::Patch>> dialog = pages::NodeDetailPatches(c.S->OpenNode, c);
    if (!dialog) {
      patches = std::move(dialog);
    } else {
      patches->insert(patches->end(), std::make_move_iterator(dialog->begin()),
                      std::make_move_iterator(dialog->end()));
    }
  }
  pushPatches(std::move(patches));
}

void Controller::onEvents(const app::SourceChanged&, const pages::Ctx& c) {
  pushPatches(pages::EventPatches(c.S->View, c));
}

void Controller::onRequests(const app::SourceChanged& e, const pages::Ctx& c) {
  // No list at all (as opposed to an empty one) redraws the whole table:
  // filters or pause changed, or the poll failed.
  pushPatches(pages::RequestPatches(c.S->View, c, e.NewLines));
}

void Controller::onHistory(const app::SourceChanged&, const pages::Ctx& c) {
  pushPatches(pages::HistoryPatches(c.S->View, c));
}

void Controller::onSettings(const app::SourceChanged&, const pages::Ctx& c) {
  pushPatches(pages::SettingsPatches(c.S->View, c));
}

void Controller::onNodeMetrics(const app::SourceChanged&, const pages::Ctx& c) {
  pushPatches(pages::NodeDetailPatches(c.S->OpenNode, c));
}

void Controller::onDistribution(const app::SourceChanged&, const pages::Ctx& c) {
  pushPatches(pages::DistributionPatches(c.S->View, c));
}

void Controller::onITCharter(const app::SourceChanged&, const pages::Ctx& c) {
  pushPatches(pages::ITCharterPatches(c.S->View, c));
}

void Controller::refreshNav(const pages::Ctx& c) {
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

void Controller::onAction(const actions::Update& update, const pages::Ctx& c) {
  const std::string& view = c.S->View;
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
  // The journal is read again after the record, and that read redraws the
  // action log view.
  pushPatches(pages::SummaryPatches(view, c));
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
