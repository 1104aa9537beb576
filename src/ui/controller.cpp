#include "ui/controller.h"

#include <utility>

#include "app/snapshot.h"
#include "pages/nav.h"
#include "pages/render_view.h"
#include "pages/shell.h"
#include "ui/script_json.h"

namespace tarvolin::ui {
namespace {

// How many journal records the action log view shows.
constexpr int kJournalShown = 500;

}  // namespace

// The journal records of the action log view; nothing for other views. The
// ActionJournal it hands out points into `read`.
struct Controller::Extra {
  actions::Log::ReadResult read;
  std::string path;

  pages::ActionJournal journal() const { return {read.Records, path, read.Err}; }
};

Controller::Extra Controller::extra(pages::View view) const {
  Extra e;
  if (view == pages::View::kActions) {
    e.read = app_.ActionLog().Read(kJournalShown);
    e.path = app_.ActionLog().Path().string();
  }
  return e;
}

Result ok(nlohmann::json::object_t extra) {
  Result r = std::move(extra);
  r["ok"] = true;
  return r;
}

Result fail(std::string_view error) {
  return Result{{"ok", false}, {"error", std::string(error)}};
}

Controller::Controller(app::App& app) : app_(app) {}

Controller::~Controller() { Close(); }

void Controller::Close() { tasks_.Close(); }

void Controller::SetHost(std::shared_ptr<Host> host) {
  MutexLock lock(&mu_);
  h_ = std::move(host);
}

std::shared_ptr<Host> Controller::host() const {
  MutexLock lock(&mu_);
  if (h_) return h_;
  static const std::shared_ptr<Host> nop = std::make_shared<nopHost>();
  return nop;
}

pages::Ctx Controller::ctx() const { return pages::NewCtx(app_.Snapshot()); }

i18n::Translator Controller::tr() const { return i18n::New(app_.Settings().Language); }

void Controller::logErr(std::string_view label, const Error& err) const {
  app_.Logger()->Error("ui: " + std::string(label), "error", err.message());
}

void Controller::evalCall(std::string_view entryPoint, const nlohmann::json& value) const {
  tarvolin::Result<std::string> json = EncodeScriptJSON(value);
  if (!json) {
    logErr("encode " + std::string(entryPoint), json.error());
    return;
  }
  host()->Push(entryPoint, std::move(*json));
}

void Controller::toast(std::string_view level, std::string_view text,
                       std::string_view unlessShownIn) const {
  nlohmann::json t{{"level", std::string(level)}, {"text", std::string(text)}};
  if (!unlessShownIn.empty()) t["unless"] = std::string(unlessShownIn);
  evalCall("__toast", t);
}

tarvolin::Result<pages::Trusted> Controller::renderView(const pages::Ctx& c) const {
  pages::View view = pages::ChooseView(c.S->View, c.S->Locked);
  Extra e = extra(view);
  return pages::RenderView(view, e.journal(), c);
}

tarvolin::Result<std::string> Controller::RenderDocument() { return renderDocument(ctx()); }

tarvolin::Result<std::string> Controller::renderDocument(const pages::Ctx& c) {
  pages::View view = pages::ChooseView(c.S->View, c.S->Locked);
  Extra e = extra(view);
  tarvolin::Result<pages::Trusted> doc = pages::RenderShell(view, e.journal(), c);
  if (!doc) {
    logErr("render shell", doc.error());
    return std::unexpected(doc.error());
  }
  {
    // The navigation the page now shows: refreshNav compares against it.
    MutexLock lock(&mu_);
    navSig_ = pages::NavSignature(*c.S);
  }
  noteContent(*c.S);
  // A new document has no dialog: a confirmation the page showed is gone
  // with the old one, so its action is cancelled rather than left waiting.
  if (int64_t open = showingConfirm(0); open != 0) app_.CancelAction(open);
  return doc->str();
}

void Controller::RenderShell() {
  tarvolin::Result<std::string> doc = RenderDocument();
  if (doc) host()->SetHTML(std::move(*doc));
}

void Controller::pushContent(const pages::Ctx& c) const {
  tarvolin::Result<pages::Trusted> html = renderView(c);
  if (!html) {
    logErr("render view", html.error());
    return;
  }
  noteContent(*c.S);
  evalCall("__setContent", html->str());
}

void Controller::noteContent(const app::Snapshot& s) const {
  contentLacksSummary_ = pages::ChooseView(s.View, s.Locked) == pages::View::kTopology &&
                         !s.HasSummary;
}

void Controller::pushPatches(const std::vector<pages::Patch>& patches) const {
  if (patches.empty()) return;
  nlohmann::json list = nlohmann::json::array();
  for (const pages::Patch& p : patches) list.push_back(pages::ToJSON(p));
  evalCall("__patch", list);
}

void Controller::pushPatches(const tarvolin::Result<std::vector<pages::Patch>>& patches) const {
  if (!patches) {
    logErr("render patch", patches.error());
    return;
  }
  pushPatches(*patches);
}

bool Controller::distReady(const app::Snapshot& s) const {
  return !s.Locked && s.HasDistribution && s.Features->contains("distribution");
}

bool Controller::background(std::function<void()> task) { return tasks_.Go(std::move(task)); }

}  // namespace tarvolin::ui
