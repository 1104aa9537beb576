// The only object that talks to the page. It carries the page's 33 bound
// functions to the application (bridge.cpp decodes their arguments,
// commands*.cpp run them), turns every application event into page updates
// (a whole document, a view's content, region patches, a dialog, a toast),
// and reaches the window only through the Host it is given.
//
// Threading: bound calls arrive on the host's single UI thread; OnEvent runs
// on whichever thread raised the event, often several at once. mu_ guards
// a few small fields and is never held during a render or a host call;
// pushMu_ orders the pushes that change the page's regions (the mirror of
// what the page shows goes with them). An event's patches are drawn from the
// snapshot it carries; a whole view from the state read under pushMu_.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/mutex.h"
#include "ui/bridge.h"
#include "ui/task_group.h"

namespace tarvolin::app {
class App;
struct Event;
struct Snapshot;
struct SourceChanged;
}  // namespace tarvolin::app
namespace tarvolin::actions {
struct Update;
}  // namespace tarvolin::actions
namespace tarvolin::html {
class Trusted;
}  // namespace tarvolin::html
namespace tarvolin::i18n {
class Translator;
}  // namespace tarvolin::i18n
namespace tarvolin::model {
struct RequestFilters;
struct RuleForm;
}  // namespace tarvolin::model
namespace tarvolin::pages {
struct Ctx;
class RenderMemo;
struct Patch;
}  // namespace tarvolin::pages

namespace tarvolin::ui {

class DroppedCertificate;
class Host;
class PageMirror;

// The reply of a bound call (ui/reply.h writes them).
using Result = nlohmann::json;

// A file dropped on the page. The page reads only files that may be a
// certificate file by size; of a larger one it sends the name and size.
struct DroppedFile {
  std::string Name;
  std::string Content;
  uint64_t Size = 0;
};

class Controller final : public Bridge {
 public:
  explicit Controller(app::App& app);
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Bridge.
  void SetHost(std::shared_ptr<Host> host) override EXCLUDES(mu_);
  CallReply Call(std::string_view name, const nlohmann::json& args) override;
  tarvolin::Result<std::string> RenderDocument() override EXCLUDES(mu_);

  // The application's notification sink.
  void OnEvent(const app::Event& event);

  // Renders the whole page and hands it to the host; a failed render is
  // logged and the page keeps what it had.
  void RenderShell() EXCLUDES(mu_);

  // Waits for the background tasks of the commands and refuses new ones.
  // Start-up calls it before the App closes.
  void Close();

  // Names of the bound functions, in no particular order.
  static std::vector<std::string_view> BoundNames();

  // The commands, as the bound functions call them (arguments decoded).
  Result Navigate(std::string_view view);
  Result SwitchCluster(std::string_view profileID);
  Result PickCertificate() EXCLUDES(mu_);
  // Keeps dropped files (a certificate with its key and authority files) in
  // memory and picks their certificate, as PickCertificate does; an import
  // writes them to a private folder that it removes when it is done.
  Result DropCertificate(const std::vector<DroppedFile>& files) EXCLUDES(mu_);
  Result ImportCertificate(std::string_view password) EXCLUDES(mu_);
  Result RemoveProfile(std::string_view profileID);
  Result TestConnection(std::string_view profileID);
  Result SetRefresh(int64_t seconds);
  Result SetSearch(std::string_view text);
  // The node table's order: a column name of app::kNodeColumns and "asc" or
  // "desc"; it holds until the operator sorts again.
  Result SortNodes(std::string_view column, std::string_view direction);
  Result PrepareAction(int64_t nodeID, std::string_view action);
  Result NodeAction(int64_t nodeID, std::string_view action, std::string_view expectedState,
                    bool confirmClusterStop);
  Result CancelAction(int64_t nodeID);
  Result OpenNode(int64_t nodeID);
  Result CloseNode();
  Result NewRule();
  Result EditRule(int64_t ruleID);
  Result SaveRule(int64_t ruleID, const model::RuleForm& form);
  Result AskDeleteRule(int64_t ruleID);
  Result DeleteRule(int64_t ruleID);
  Result MoveRule(int64_t ruleID, std::string_view direction);
  Result ToggleRule(int64_t ruleID);
  Result AskApplyRules();
  Result ApplyRules();
  Result RecheckKerberos();
  Result SetRequestFilters(const model::RequestFilters& filters);
  Result PauseRequests(bool paused);
  Result SetHistoryRange(std::string_view range);
  Result ClearEventsView();
  Result OpenLogFolder();
  Result SetLanguage(std::string_view code);
  Result RefreshNow();
  // The page could not bring a region up to date in place (it does not
  // show what the edits start from): the view's content is drawn again.
  Result Redraw();

 private:
  std::shared_ptr<Host> host() const EXCLUDES(mu_);
  pages::Ctx ctx() const;
  // The render context of `snapshot`, with the controller's memo.
  pages::Ctx ctxOf(std::shared_ptr<const app::Snapshot> snapshot) const;
  i18n::Translator tr() const;
  void logErr(std::string_view label, const Error& err) const;
  void evalCall(std::string_view entryPoint, const nlohmann::json& value) const;
  // A notice; with `unlessShownIn` (a selector) the page skips it while that
  // element is there, because the text is shown in it already.
  void toast(std::string_view level, std::string_view text, std::string_view unlessShownIn = {}) const;
  // Draws the current view whole from the state as it is when the push may
  // go: the state is read under pushMu_, after any patch already being sent,
  // so the drawing is never older than a patch the page applied before it.
  void pushContent() const EXCLUDES(pushMu_);
  // Notes whether the content just drawn for the page is the topology view
  // without a summary, whose regions the summary patches cannot reach.
  void noteContent(const app::Snapshot& s) const;
  // The patches are taken over: the mirror keeps the regions' markup.
  void pushPatches(tarvolin::Result<std::vector<pages::Patch>> patches) const EXCLUDES(pushMu_);
  void pushPatches(std::vector<pages::Patch> patches) const EXCLUDES(pushMu_);
  // The current view's summary regions, drawn as pushContent draws.
  void pushSummaryPatches() const EXCLUDES(pushMu_);
  void sendPatches(std::vector<pages::Patch> patches) const REQUIRES(pushMu_);
  bool distReady(const app::Snapshot& snapshot) const;
  tarvolin::Result<std::string> renderDocument(const pages::Ctx& c) EXCLUDES(mu_);
  // Patches the navigation when the views it offers changed.
  void refreshNav(const pages::Ctx& c) EXCLUDES(mu_);
  void onAction(const actions::Update& update, const pages::Ctx& c);
  // The handlers of the sources' events; kSourceHandlers lists them.
  using SourceHandler = void (Controller::*)(const app::SourceChanged&, const pages::Ctx&);
  static const SourceHandler kSourceHandlers[];  // one per source, in their order
  void onSummary(const app::SourceChanged& e, const pages::Ctx& c) EXCLUDES(mu_);
  void onEvents(const app::SourceChanged& e, const pages::Ctx& c);
  void onRequests(const app::SourceChanged& e, const pages::Ctx& c);
  void onHistory(const app::SourceChanged& e, const pages::Ctx& c);
  void onSettings(const app::SourceChanged& e, const pages::Ctx& c);
  void onNodeMetrics(const app::SourceChanged& e, const pages::Ctx& c);
  void onDistribution(const app::SourceChanged& e, const pages::Ctx& c);
  void onITCharter(const app::SourceChanged& e, const pages::Ctx& c);
  // Notes that the page now shows the confirmation of `nodeID`; returns the
  // node whose confirmation it showed before (0 when none).
  int64_t showingConfirm(int64_t nodeID) EXCLUDES(mu_);
  // True, and forgets it, when the page shows the confirmation of `nodeID`.
  bool takeConfirm(int64_t nodeID) EXCLUDES(mu_);
  tarvolin::Result<html::Trusted> renderView(const pages::Ctx& c) const;
  // Starts a background task; false when the controller is closing.
  bool background(std::function<void()> task);
  // The import task: imports the picked file, or the dropped files written
  // to a private folder for it alone, and reports with a notice, then in the
  // import view's result region (last: the page's sign that it is over).
  void runImport(const std::string& picked,
                 const std::shared_ptr<const DroppedCertificate>& dropped,
                 std::string_view password) EXCLUDES(mu_);
  // Runs a rule command (save, delete, move, toggle) in the background.
  Result distOp(std::string_view label, std::function<tarvolin::Result<void>()> op);

  app::App& app_;
  // Taken before mu_ (host() takes it while pushing).
  mutable Mutex pushMu_ ACQUIRED_BEFORE(mu_);
  const std::unique_ptr<PageMirror> mirror_ PT_GUARDED_BY(pushMu_);
  // What the views drew last, shared by every render (it locks itself).
  const std::unique_ptr<pages::RenderMemo> memo_;
  mutable Mutex mu_;
  std::shared_ptr<Host> h_ GUARDED_BY(mu_);
  // The pick: a file the host's dialog chose, or dropped files (at most
  // one of the two is set).
  std::string picked_ GUARDED_BY(mu_);
  std::shared_ptr<const DroppedCertificate> dropped_ GUARDED_BY(mu_);
  std::string navSig_ GUARDED_BY(mu_);
  // The node whose confirmation dialog the page was last given, 0 when
  // none: the end of another node's action must not close that dialog, or
  // its action would wait for an answer nobody can give.
  int64_t confirmNode_ GUARDED_BY(mu_) = 0;
  std::atomic<bool> krbBusy_{false};
  // Set while an import task runs: a second import is refused meanwhile.
  std::atomic<bool> importBusy_{false};
  // The page's content is the topology view drawn before any summary came
  // (a session's first identity read re-renders the page just before its
  // first summary): the next summary draws the whole content.
  mutable std::atomic<bool> contentLacksSummary_{false};
  TaskGroup tasks_;
};

}  // namespace tarvolin::ui
