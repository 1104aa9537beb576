/*
 * Holds the controller's plumbing: the replies of bound calls, the host that receives all page
 * output, render contexts that share one memo, and the push paths. Whole documents go to the host
 * through SetHTML. View content, patches and toasts are encoded as JSON and pushed to named page
 * entry points through evalCall. Pushes of content and patches hold pushMu_, so the mirror of the
 * page's regions is reset or updated in the order the page receives them.
 */
#include "ui/controller.h"

#include <filesystem>
#include <utility>

#include "app/app.h"
#include "app/event.h"
#include "app/snapshot.h"
#include "pages/ctx.h"
#include "pages/nav.h"
#include "pages/patch.h"
#include "pages/render_memo.h"
#include "pages/render_view.h"
#include "pages/shell.h"
#include "pages/topology_view.h"
#include "ui/host.h"
#include "ui/page_mirror.h"
#include "ui/reply.h"
#include "ui/script_json.h"

namespace tarvolin::ui {

// The extra fields are moved in first, then "ok" is set to true, overriding any "ok" key that
// extra carried.
Result ok(nlohmann::json::object_t extra) {
  Result r = std::move(extra);
  r["ok"] = true;
  return r;
}

Result fail(std::string_view error) {
  return Result{{"ok", false}, {"error", std::string(error)}};
}

namespace {

// A Host that does nothing; it stands in while no window is attached.
class NopHost final : public Host {
 public:
  void SetHTML(std::string) override {}
  void Eval(std::string) override {}
  void Push(std::string_view, std::string) override {}
  std::string PickFile(std::string_view) override { return {}; }
  void OpenFolder(const std::filesystem::path&) override {}
};

}  // namespace

Controller::Controller(app::App& app)
    : app_(app),
      mirror_(std::make_unique<PageMirror>()),
      memo_(std::make_unique<pages::RenderMemo>()) {}

Controller::~Controller() { Close(); }

void Controller::Close() { tasks_.Close(); }

void Controller::SetHost(std::shared_ptr<Host> host) {
  MutexLock lock(&mu_);
  h_ = std::move(host);
}

std::shared_ptr<Host> Controller::host() const {
  MutexLock lock(&mu_);
  if (h_) return h_;
  // One NopHost is shared by the whole process and returned while no host is set, so callers never
  // test for null. Output sent while detached is dropped.
  static const std::shared_ptr<Host> nop = std::make_shared<NopHost>();
  return nop;
}

pages::Ctx Controller::ctx() const {
  pages::Ctx c = pages::NewCtx(app_.Snapshot());
  c.Memo = memo_.get();
  return c;
}

pages::Ctx Controller::ctxOf(std::shared_ptr<const app::Snapshot> snapshot) const {
  pages::Ctx c = pages::NewCtx(std::move(snapshot));
  c.Memo = memo_.get();
  return c;
}

// A translator is built from the language setting on each call, so a language change applies to
// the very next message.
i18n::Translator Controller::tr() const { return i18n::New(app_.Settings().Language); }

void Controller::logErr(std::string_view label, const Error& err) const {
  app_.Logger()->Error("ui: " + std::string(label), "error", err.message());
}

void Controller::evalCall(std::string_view entryPoint, const nlohmann::json& value) const {
  // A value that fails to encode is logged and nothing is pushed.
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
  // The "unless" key is sent only when a selector is given.
  if (!unlessShownIn.empty()) t["unless"] = std::string(unlessShownIn);
  evalCall("__toast", t);
}

tarvolin::Result<pages::Trusted> Controller::renderView(const pages::Ctx& c) const {
  // ChooseView takes the Locked flag into account, so the view drawn may differ from the one set.
  pages::View view = pages::ChooseView(c.S->View, c.S->Locked);
  return pages::RenderView(view, pages::JournalOf(*c.S), c);
}

tarvolin::Result<std::string> Controller::RenderDocument() { return renderDocument(ctx()); }

tarvolin::Result<std::string> Controller::renderDocument(const pages::Ctx& c) {
  pages::View view = pages::ChooseView(c.S->View, c.S->Locked);
  tarvolin::Result<pages::Trusted> doc = pages::RenderShell(view, pages::JournalOf(*c.S), c);
  if (!doc) {
    logErr("render shell", doc.error());
    return std::unexpected(doc.error());
  }
  {
    // The navigation the page now shows: refreshNav compares against it.
    MutexLock lock(&mu_);
    // The navigation signature is stored under mu_ and released before pushMu_ is taken below,
    // which keeps the lock order.
    navSig_ = pages::NavSignature(*c.S);
  }
  noteContent(*c.S);
  {
    MutexLock lock(&pushMu_);
    // The new document holds none of the regions the mirror tracked, so the mirror is forgotten
    // under pushMu_, the lock that guards it.
    mirror_->Forget();
  }
  // A new document has no dialog: a confirmation the page showed is gone
  // with the old one, so its action is cancelled rather than left waiting.
  if (int64_t open = showingConfirm(0); open != 0) app_.CancelAction(open);
  return doc->str();
}

void Controller::RenderShell() {
  tarvolin::Result<std::string> doc = RenderDocument();
  if (doc) host()->SetHTML(std::move(*doc));
}

void Controller::pushContent() const {
  MutexLock lock(&pushMu_);
  const pages::Ctx c = ctx();
  tarvolin::Result<pages::Trusted> html = renderView(c);
  if (!html) {
    logErr("render view", html.error());
    return;
  }
  noteContent(*c.S);
  // The old content's regions are gone from the page, so the mirror starts empty before adopting
  // the new ones.
  mirror_->Forget();
  // The regions that refreshes edit in place are in this content as the
  // view's patches draw them from the same snapshot: the page takes them as
  // known versions, and the next refresh sends edits rather than the
  // regions again (at 5000 nodes, megabytes right after each view change).
  nlohmann::json regions = nlohmann::json::object();
  if (tarvolin::Result<std::vector<pages::Patch>> patches = pages::SummaryPatches(c.S->View, c)) {
    // A view that shows a notice instead (a feature the cluster lacks) does
    // not hold its regions.
    std::erase_if(*patches, [&html](const pages::Patch& p) {
      // Keeps only in-place patches whose element ID, which is the selector without its first
      // character, appears in the HTML. Example: "#nodes" is kept only if the HTML contains
      // id="nodes".
      return !p.InPlace || html->str().find("id=\"" + p.Selector.substr(1) + "\"") == std::string::npos;
    });
    regions = mirror_->Adopt(*std::move(patches));
  }
  // With no adopted regions, the content goes as a bare HTML string; otherwise it goes as an
  // object carrying the html and the regions.
  if (regions.empty()) {
    evalCall("__setContent", html->str());
  } else {
    evalCall("__setContent", nlohmann::json{{"html", html->str()}, {"regions", std::move(regions)}});
  }
}

void Controller::noteContent(const app::Snapshot& s) const {
  // Only the topology view drawn without a summary sets the flag; each new drawing resets it.
  contentLacksSummary_ = pages::ChooseView(s.View, s.Locked) == pages::View::kTopology &&
                         !s.HasSummary;
}

void Controller::pushSummaryPatches() const {
  MutexLock lock(&pushMu_);
  const pages::Ctx c = ctx();
  tarvolin::Result<std::vector<pages::Patch>> patches = pages::SummaryPatches(c.S->View, c);
  if (!patches) {
    logErr("render patch", patches.error());
    return;
  }
  sendPatches(*std::move(patches));
}

void Controller::pushPatches(std::vector<pages::Patch> patches) const {
  if (patches.empty()) return;
  MutexLock lock(&pushMu_);
  sendPatches(std::move(patches));
}

void Controller::sendPatches(std::vector<pages::Patch> patches) const {
  const nlohmann::json list = mirror_->Encode(std::move(patches));
  // An empty encoded list is not sent.
  if (!list.empty()) evalCall("__patch", list);
}

void Controller::pushPatches(tarvolin::Result<std::vector<pages::Patch>> patches) const {
  if (!patches) {
    logErr("render patch", patches.error());
    return;
  }
  pushPatches(*std::move(patches));
}

bool Controller::distReady(const app::Snapshot& s) const {
  // The distribution views are ready only when the session is unlocked, distribution data has
  // arrived, and the cluster's features include "distribution".
  return !s.Locked && s.HasDistribution && s.Features->contains("distribution");
}

bool Controller::background(std::function<void()> task) { return tasks_.Go(std::move(task)); }

}  // namespace tarvolin::ui
