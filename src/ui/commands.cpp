// The controller's commands behind the page's bound functions: checks of the
// decoded arguments, the application call, and the reply. Commands that wait
// for the cluster or read a certificate reply "pending" at once and report
// from a background task through toasts and patches.
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/event.h"
#include "app/node_sort.h"
#include "app/snapshot.h"
#include "base/utf8_path.h"
#include "base/wiped_text.h"
#include "certificates/status.h"
#include "client/checks.h"
#include "model/requests.h"
#include "model/text_fold.h"
#include "pages/confirm.h"
#include "pages/ctx.h"
#include "pages/import_view.h"
#include "pages/nav.h"
#include "pages/node_detail.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "pages/status_classes.h"
#include "ui/controller.h"
#include "ui/dropped_certificate.h"
#include "ui/host.h"
#include "ui/reply.h"
#include "ui/text_units.h"

namespace tarvolin::ui {
namespace {

// The search and password limits count characters as Characters counts them. The profile ID length
// is compared with its size in bytes.
constexpr size_t kMaxSearch = 128;
constexpr size_t kMaxPassword = 256;
constexpr size_t kProfileIDLength = 16;
constexpr size_t kMaxADExpectedState = 32;

// The only actions PrepareAction and NodeAction accept. Any other action string is refused as an
// invalid argument before the application sees it.
constexpr std::array<std::string_view, 5> kNodeActions = {
    actions::kActionDrain, actions::kActionEnable, actions::kActionDisable,
    actions::kActionOutOfService, actions::kActionLeaveADEmergency};

// Ties the page's drop-zone limits to DroppedCertificate's limits, so changing one without the
// other fails to compile.
static_assert(pages::kMaxDroppedFiles == DroppedCertificate::kMaxFiles &&
                  pages::kMaxDroppedFileBytes == DroppedCertificate::kMaxFileBytes,
              "the drop zone reads what the controller keeps");

bool isNodeAction(std::string_view action) {
  return std::ranges::find(kNodeActions, action) != kNodeActions.end();
}

}  // namespace

// An unknown view ID is logged and refused. Otherwise the view is set before pushContent, so the
// content is drawn for the new view, and then the page's navigation is told which entry to mark.
Result Controller::Navigate(std::string_view view) {
  if (!pages::IsViewID(view)) {
    app_.Logger()->Warn("bridge: invalid argument", "fn", "navigate", "view", view);
    return fail(kInvalidArgument);
  }
  app_.SetView(view);
  pushContent();
  evalCall("__setNav", std::string(view));
  return ok();
}

Result Controller::SwitchCluster(std::string_view profileID) {
  // Application errors reach the page as their message text.
  if (auto r = app_.Activate(profileID); !r) return fail(r.error().message());
  return ok();
}

Result Controller::RemoveProfile(std::string_view profileID) {
  if (auto r = app_.Remove(profileID); !r) return fail(r.error().message());
  return ok();
}

Result Controller::SetRefresh(int64_t seconds) {
  // The range of 0 to 3600 seconds is checked here, before narrowing to int. The application may
  // still refuse a value inside that range.
  if (seconds < 0 || seconds > 3600) return fail(kInvalidArgument);
  if (!app_.SetRefresh(static_cast<int>(seconds))) return fail(kInvalidArgument);
  return ok();
}

Result Controller::SetSearch(std::string_view text) {
  // The length is checked before trimming, so surrounding spaces count toward the 128 characters.
  if (Characters(text) > kMaxSearch) return fail(kInvalidArgument);
  app_.SetSearch(model::TrimSpace(text));
  pushSummaryPatches();
  return ok();
}

Result Controller::SortNodes(std::string_view column, std::string_view direction) {
  const std::optional<app::NodeSort> sort = app::ParseNodeSort(column, direction);
  if (!sort) {
    app_.Logger()->Warn("bridge: invalid argument", "fn", "sortNodes", "column", column,
                        "direction", direction);
    return fail(kInvalidArgument);
  }
  app_.SetNodeSort(*sort);
  // The table's region comes back in the new order; the page redraws what
  // moved.
  pushSummaryPatches();
  return ok();
}

// Node ID 0 stands for "no node open".
Result Controller::CloseNode() {
  app_.SetOpenNode(0);
  return ok();
}

Result Controller::CancelAction(int64_t nodeID) {
  if (nodeID <= 0) return fail(kInvalidArgument);
  app_.CancelAction(nodeID);
  return ok();
}

Result Controller::SetRequestFilters(const model::RequestFilters& f) {
  // The status is trimmed and lowered; the other filters are only trimmed.
  std::string status = model::LowerText(model::TrimSpace(f.Status));
  auto r = app_.SetRequestFilters(model::TrimSpace(f.Node), model::TrimSpace(f.Client),
                                  model::TrimSpace(f.User), model::TrimSpace(f.Site), status);
  if (!r) {
    // A filter the operator typed wrong is said as such, not as a failed
    // request.
    const std::optional<ClassifiedError> refused = AsClassified(r.error());
    if (refused && refused->Code == client::kFilterBadStatus) return fail(tr().T("requests.filter_status"));
    if (refused && refused->Code == client::kFilterTooLong) return fail(tr().T("requests.filter_too_long"));
    return fail(ctx().ErrText(r.error()));
  }
  return ok();
}

Result Controller::PauseRequests(bool paused) {
  app_.PauseRequests(paused);
  return ok();
}

Result Controller::SetHistoryRange(std::string_view range) {
  if (!app_.SetHistoryRange(range)) return fail(kInvalidArgument);
  pushContent();
  return ok();
}

Result Controller::ClearEventsView() {
  app_.ClearEvents();
  return ok();
}

Result Controller::OpenLogFolder() {
  host()->OpenFolder(app_.Dirs().Logs);
  return ok();
}

Result Controller::SetLanguage(std::string_view code) {
  if (!app_.SetLanguage(code)) return fail(kInvalidArgument);
  return ok();
}

Result Controller::RefreshNow() {
  app_.RefreshNow();
  return ok();
}

Result Controller::Redraw() {
  pushContent();
  return ok();
}

Result Controller::OpenNode(int64_t nodeID) {
  if (nodeID <= 0) return fail(kInvalidArgument);
  {
    // Only a node listed in the current snapshot's summary can be opened. The snapshot is held
    // just for this check.
    std::shared_ptr<const app::Snapshot> s = ctx().S;
    bool known = std::ranges::any_of(s->Summary->Nodes,
                                     [&](const model::Node& n) { return n.ID == nodeID; });
    if (!known) {
      app_.Logger()->Warn("bridge: invalid argument", "fn", "openNode", "node", nodeID);
      return fail(kInvalidArgument);
    }
  }
  // The node is marked open before its detail is rendered into the reply's "html" field.
  app_.SetOpenNode(nodeID);
  tarvolin::Result<pages::Trusted> dialog = pages::RenderNodeDetail(nodeID, ctx());
  if (!dialog) {
    logErr("render node detail", dialog.error());
    return fail(kInternalError);
  }
  return ok({{"html", dialog->str()}});
}

Result Controller::PickCertificate() {
  // An empty path means the dialog chose nothing. The reply then carries an empty file name, and
  // the earlier pick or drop stays as it was.
  std::string path = host()->PickFile(tr().T("import.pick"));
  if (path.empty()) return ok({{"file", ""}});
  // Only the file name goes to the page; the full path stays in picked_.
  std::string name = PathToUtf8(PathFromUtf8(path).filename());
  {
    // A pick replaces any earlier drop, so at most one of the two is set.
    MutexLock lock(&mu_);
    picked_ = std::move(path);
    dropped_.reset();
  }
  return ok({{"file", name}});
}

Result Controller::DropCertificate(const std::vector<DroppedFile>& files) {
  const i18n::Translator t = tr();
  // Refusals the operator can act on, in the operator's words.
  struct Reason {
    const ErrorId* id;
    std::string_view key;
  };
  // Errors of these four kinds map to their own translated text. Any other error is shown with its
  // message inside "import.drop.failed".
  static constexpr std::array<Reason, 4> kReasons = {{
      {&kDropTooMany, "import.drop.too_many"},
      {&kDropTooLarge, "import.drop.too_large"},
      {&kDropNoCertificate, "import.drop.no_certificate"},
      {&kDropSeveralCertificates, "import.drop.several_certificates"},
  }};
  const auto refuse = [&](const Error& err) {
    for (const Reason& r : kReasons) {
      if (err.Is(*r.id)) return fail(t.T(r.key));
    }
    return fail(t.Tf("import.drop.failed", "reason", err.message()));
  };
  std::vector<DroppedCertificate::File> kept;
  kept.reserve(files.size());
  for (const DroppedFile& f : files) {
    // Unread files are refused by size before anything is kept.
    if (f.Size > DroppedCertificate::kMaxFileBytes ||
        f.Content.size() > DroppedCertificate::kMaxFileBytes) {
      return refuse(Error(kDropTooLarge, "too large"));
    }
    kept.push_back({f.Name, f.Content});
  }
  // From chooses the certificate among the kept files. Its errors are worded by refuse.
  tarvolin::Result<DroppedCertificate> dropped = DroppedCertificate::From(std::move(kept));
  if (!dropped) return refuse(dropped.error());
  std::string name = dropped->name();
  {
    MutexLock lock(&mu_);
    // The drop is held as a shared const object, so an import task that has already taken it keeps
    // it while a later drop replaces dropped_.
    dropped_ = std::make_shared<const DroppedCertificate>(std::move(*dropped));
    picked_.clear();
  }
  return ok({{"file", name}});
}

Result Controller::ImportCertificate(std::string_view password) {
  if (Characters(password) > kMaxPassword) return fail(kInvalidArgument);
  std::string path;
  std::shared_ptr<const DroppedCertificate> dropped;
  {
    MutexLock lock(&mu_);
    // The pick is copied under the lock, and the task works on these copies. A pick or drop that
    // arrives later does not change an import that has already started.
    path = picked_;
    dropped = dropped_;
  }
  i18n::Translator t = tr();
  if (path.empty() && !dropped) return fail(t.T("import.no_file"));
  // Reading a bundle may take seconds (its password derivations), so the
  // import runs as a task of its own; one at a time.
  bool idle = false;
  // Only the call that moves importBusy_ from false to true goes on; any other gets "import.busy".
  // A failed start below, and each return path of runImport, set the flag back to false.
  if (!importBusy_.compare_exchange_strong(idle, true)) return fail(t.T("import.busy"));
  // The password stays in this one object, which every copy of the task
  // shares and which wipes it when the last copy goes.
  auto secret = std::make_shared<const WipedText>(password);
  bool started = background(
      [this, path, dropped, secret] { runImport(path, dropped, secret->view()); });
  if (!started) {
    importBusy_.store(false);
    return fail(kInternalError);
  }
  // The reply says only that the import started. The outcome arrives later as a toast and a patch
  // of the import result region.
  return ok({{"pending", true}});
}

void Controller::runImport(const std::string& picked,
                           const std::shared_ptr<const DroppedCertificate>& dropped,
                           std::string_view password) {
  const i18n::Translator t = tr();
  const auto refuse = [&](const std::string& text) {
    // The file stays chosen, so the operator can try another password.
    toast(kLevelError, t.Tf("toast.error", "error", text));
    pushPatches(std::vector<pages::Patch>{pages::ImportResultPatch(text)});
  };
  // Dropped files are on disk for this import only: the folder goes when
  // `onDisk` does, whatever the import's outcome.
  std::string path = picked;
  std::optional<DroppedCertificate::OnDisk> onDisk;
  if (dropped) {
    tarvolin::Result<DroppedCertificate::OnDisk> written = dropped->Write();
    // A failed write clears importBusy_ before reporting, just as the path after the import does.
    if (!written) {
      importBusy_.store(false);
      logErr("write dropped files", written.error());
      refuse(t.Tf("import.drop.failed", "reason", written.error().message()));
      return;
    }
    onDisk = std::move(*written);
    path = PathToUtf8(onDisk->certificate);
  }
  app::ImportResult r = app_.Import(PathFromUtf8(path), password);
  onDisk.reset();
  // Done before the report, so that the page may import again once it has it.
  importBusy_.store(false);
  if (r.Err) {
    std::string text = r.Err->message();
    // An unusable certificate is reported as its translated status, an em dash, and the reason.
    if (std::optional<app::NotUsable> nu = app::AsNotUsable(*r.Err)) {
      text = t.T("cert." + std::string(certificates::StatusText(nu->Status))) + " \u2014 " +
             nu->Reason;
    } else if (r.Err->Is(app::ErrNotStored)) {
      text = t.Tf("import.not_stored", "error", r.Err->message());
    }
    refuse(text);
    return;
  }
  {
    MutexLock lock(&mu_);
    // Unless another pick came meanwhile, this one is used up.
    if (dropped_ == dropped && (dropped || picked_ == picked)) {
      picked_.clear();
      dropped_.reset();
    }
  }
  toast(kLevelOK, t.Tf("toast.imported", "cluster", r.View.Display));
  // An empty result text in the patch marks success.
  pushPatches(std::vector<pages::Patch>{pages::ImportResultPatch("")});
}

Result Controller::TestConnection(std::string_view profileID) {
  // A profile ID of any length other than 16 bytes is refused without starting a task.
  if (profileID.size() != kProfileIDLength) return fail(kInvalidArgument);
  std::string id(profileID);
  // The ID is copied into the task because the view passed in may not outlive this call.
  bool started = background([this, id] {
    tarvolin::Result<std::string> r = app_.TestConnection(id);
    pages::Ctx c = ctx();
    std::string text = r ? *r : c.ErrText(r.error());
    pushPatches(std::vector<pages::Patch>{
        {pages::IdSelector("test-" + id), pages::EscapeText(text), "", 0}});
    if (r) {
      toast(kLevelOK, c.T.Tf("toast.test_ok", "result", text));
    } else {
      toast(kLevelError, c.T.Tf("toast.error", "error", text));
    }
  });
  if (!started) return fail(kInternalError);
  return ok({{"pending", true}});
}

Result Controller::PrepareAction(int64_t nodeID, std::string_view action) {
  if (nodeID <= 0 || !isNodeAction(action)) return fail(kInvalidArgument);
  // Any open node detail is closed before the confirmation dialog is shown.
  app_.SetOpenNode(0);
  tarvolin::Result<actions::Prompt> prompt = app_.PrepareAction(nodeID, action);
  if (!prompt) return fail(prompt.error().message());
  tarvolin::Result<pages::Trusted> dialog = pages::RenderConfirm(ctx(), *prompt, false);
  if (!dialog) {
    // A failed render cancels the action just prepared, so it does not wait for an answer the page
    // cannot give.
    app_.CancelAction(nodeID);
    return fail(dialog.error().message());
  }
  // showingConfirm records this node and returns the node recorded before it. The action of a
  // different earlier node is cancelled, because its dialog has been replaced by this one.
  if (int64_t displaced = showingConfirm(nodeID); displaced != 0 && displaced != nodeID) {
    app_.CancelAction(displaced);
  }
  return ok({{"html", dialog->str()}});
}

Result Controller::NodeAction(int64_t nodeID, std::string_view action,
                              std::string_view expectedState, bool confirmClusterStop) {
  if (nodeID <= 0 || !isNodeAction(action)) return fail(kInvalidArgument);
  // For leaving AD emergency, the expected state is free text of up to 32 characters. For every
  // other action it must be a known node state.
  bool stateOK = action == actions::kActionLeaveADEmergency
                     ? Characters(expectedState) <= kMaxADExpectedState
                     : pages::IsKnownNodeState(expectedState);
  if (!stateOK) return fail(kInvalidArgument);
  tarvolin::Result<bool> needStop = app_.ConfirmAction(nodeID, confirmClusterStop);
  if (!needStop) return fail(needStop.error().message());
  // When the application reports that the action needs a cluster stop, the reply asks the page to
  // confirm again, and the answer comes back through confirmClusterStop.
  if (*needStop) return ok({{"needClusterStop", true}});
  return ok();
}

}  // namespace tarvolin::ui
