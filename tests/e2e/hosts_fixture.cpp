/*
 * Builds the page and the fake controller that the host tests put behind a window. HostsPage
 * assembles one standalone document from the page policy, the embedded styles, fixed markup and
 * the embedded page script. FakeBridge counts each RenderDocument into that document's status bar,
 * answers bound calls by name in Call, and reaches the page only through the Host given to
 * SetHost. That host pointer is read under mu_ and used outside it. Every Call and RenderDocument
 * first passes NoteThread, which keeps the first thread seen and whether every later one matched
 * it.
 */
#include "e2e/hosts_fixture.h"

#include "ui/script_json.h"
#include "web/page_assets.h"

namespace tarvolin::testing {
namespace {

// Names the page may call that need no behaviour of their own. Call answers each with {"ok": true}
// after the named cases; any name in neither place gets Unknown.
const char* const kPageFunctions[] = {
    "navigate",        "setSearch",         "setLanguage",       "setRefresh",
    "refreshNow",      "pickCertificate",   "importCertificate", "testConnection",
    "removeProfile",   "switchCluster",     "prepareAction",     "nodeAction",
    "cancelAction",    "openNode",          "closeNode",         "newRule",
    "editRule",        "askDeleteRule",     "deleteRule",        "moveRule",
    "toggleRule",      "recheckKerberos",   "askApplyRules",     "applyRules",
    "saveRule",        "setRequestFilters", "pauseRequests",     "setHistoryRange",
    "clearEventsView", "openLogFolder"};

// Escapes the five characters that could end a text node or a quoted attribute, so a view name
// sent by the page lands in __setContent as text. For example, "a<b" becomes "a&lt;b". Every other
// byte, non-ASCII included, passes unchanged.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Rebuilt on each call; only the render number differs between documents, which is how a test sees
// that setLanguage replaced the page. Styles and script are spliced raw into <style> and <script>,
// which the policy's 'unsafe-inline' allows.
std::string HostsPage(int render) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  // Inserted as is inside a double-quoted attribute; the policy text holds no double quote.
  page += kHostsPagePolicy;
  page += "\">\n<link rel=\"icon\" href=\"data:,\">\n<title>Tarvolin Console</title>\n<style>\n";
  page += web::Styles();
  page +=
      "</style></head>\n<body>\n<div class=\"app-shell\">\n"
      "<header class=\"titlebar\"><span class=\"brand\"><i class=\"fa fa-network-wired\"></i>"
      "Tarvolin Console</span></header>\n"
      "<div class=\"cmdbar\"><div id=\"conn\"></div><span class=\"spacer\"></span>"
      "<div id=\"kpi\"></div></div>\n"
      "<nav id=\"nav\"><div class=\"nav-head\">Views</div>"
      "<a id=\"nav-topology\" class=\"active\" data-act=\"hcNav\" data-view=\"topology\">"
      "<i class=\"fa fa-project-diagram\"></i>Topology</a>"
      "<a id=\"nav-events\" data-act=\"hcNav\" data-view=\"events\">"
      "<i class=\"fa fa-list-alt\"></i>Events</a></nav>\n"
      "<main id=\"content\"><div class=\"import\"><div id=\"dropzone\" class=\"dropzone\" "
      "data-max-files=\"8\" data-max-bytes=\"1048576\"><button id=\"pick\" data-act=\"hcPick\">"
      "Pick</button><span id=\"picked\"></span></div><div id=\"import-result\"></div></div>"
      "</main>\n"
      "<footer id=\"statusbar\"><span class=\"version\">render " +
      std::to_string(render) +
      "</span></footer>\n"
      "</div>\n<div id=\"modals\"></div><div id=\"toasts\"></div>"
      "<div id=\"tip\" class=\"tooltip hidden\"></div>\n<script>";
  page += web::AppJS();
  page += "</script>\n</body></html>\n";
  return page;
}

FakeBridge::FakeBridge(std::filesystem::path logFolder) : logFolder_(std::move(logFolder)) {}

FakeBridge::~FakeBridge() {
  std::vector<std::jthread> tasks;
  {
    MutexLock lock(&mu_);
    // The task threads are moved out under the lock but destroyed after it is released. Their
    // destructors join, and a task's Push takes mu_ through host(), so joining while holding mu_
    // would deadlock.
    tasks.swap(tasks_);
  }
}

void FakeBridge::SetHost(std::shared_ptr<ui::Host> host) {
  MutexLock lock(&mu_);
  // Calls made while no host is set still answer, but their pushes are dropped.
  host_ = std::move(host);
}

// Hands out a copy of the shared pointer, so callers use the host without holding mu_. The copy
// also keeps the host alive through the call if SetHost replaces it meanwhile.
std::shared_ptr<ui::Host> FakeBridge::host() const {
  MutexLock lock(&mu_);
  return host_;
}

void FakeBridge::Push(std::string_view entryPoint, const nlohmann::json& arg) const {
  std::shared_ptr<ui::Host> h = host();
  tarvolin::Result<std::string> json = ui::EncodeScriptJSON(arg);
  // Drops the push silently when there is no host or the argument cannot be encoded.
  if (h && json) h->Push(entryPoint, *json);
}

void FakeBridge::NoteThread() {
  MutexLock lock(&mu_);
  // A default id means no call yet, so the first caller's id is kept. oneThread_ turns false at
  // the first call from another thread and never turns back.
  if (thread_ == std::thread::id()) thread_ = std::this_thread::get_id();
  oneThread_ = oneThread_ && thread_ == std::this_thread::get_id();
}

tarvolin::Result<std::string> FakeBridge::RenderDocument() {
  NoteThread();
  int render;
  {
    MutexLock lock(&mu_);
    // Pre-increment makes the first document read "render 1"; the page itself is built outside the
    // lock.
    render = ++renders_;
  }
  return HostsPage(render);
}

ui::CallReply FakeBridge::Call(std::string_view name, const nlohmann::json& args) {
  NoteThread();
  {
    MutexLock lock(&mu_);
    // Every name is recorded before dispatch, so Calls() also lists rejected and unknown calls.
    calls_.emplace_back(name);
  }
  const auto ok = [] { return nlohmann::json{{"ok", true}}; };
  if (name == "navigate") {
    // args must be a one-element array holding a string. For example, ["events"] pushes <p
    // id="view">events</p>, then the nav change, then the toast, in that order.
    if (args.size() != 1 || !args[0].is_string()) {
      return ui::CallReply::Reject("navigate: expected a view");
    }
    const std::string view = args[0].get<std::string>();
    Push("__setContent", "<p id=\"view\">" + Escape(view) + "</p>");
    Push("__setNav", view);
    Push("__toast", {{"level", "info"}, {"text", "navigated to " + view}});
    return ui::CallReply::Resolve({{"ok", true}, {"oneThread", OneThread()}});
  }
  if (name == "setSearch") {
    // A burst of 50 one-patch lists, each prepending its index (0 to 49) to #kpi with a limit of
    // 100 children.
    for (int i = 0; i < 50; ++i) {
      Push("__patch", nlohmann::json::array({{{"selector", "#kpi"},
                                              {"html", "<span>" + std::to_string(i) + "</span>"},
                                              {"mode", "prepend"},
                                              {"max", 100}}}));
    }
    return ui::CallReply::Resolve(ok());
  }
  if (name == "setRefresh") {
    if (args.size() != 1 || !args[0].is_number_integer()) {
      return ui::CallReply::Reject("setRefresh: expected an integer");
    }
    return ui::CallReply::Resolve({{"ok", true}, {"n", args[0]}});
  }
  if (name == "refreshNow") {
    MutexLock lock(&mu_);
    // The thread starts at once but blocks in host() until this lock is released. The toast then
    // comes from the task's own thread, not from the thread that ran Call.
    tasks_.emplace_back([this] {
      Push("__toast", {{"level", "ok"}, {"text", "from another thread"}});
    });
    return ui::CallReply::Resolve({{"ok", true}, {"pending", true}});
  }
  if (name == "setLanguage") {
    // Counts as a render on the calling thread. The replacement document shows the next number,
    // and the language argument is ignored.
    tarvolin::Result<std::string> document = RenderDocument();
    if (std::shared_ptr<ui::Host> h = host(); h && document) h->SetHTML(*document);
    return ui::CallReply::Resolve(ok());
  }
  if (name == "pickCertificate") {
    std::shared_ptr<ui::Host> h = host();
    // With no host, the path is empty. An empty path yields an empty file name, and the answer
    // still carries ok true.
    const std::string path = h ? h->PickFile("Choose a certificate") : std::string();
    return ui::CallReply::Resolve(
        {{"ok", true}, {"file", std::filesystem::path(path).filename().string()}, {"path", path}});
  }
  if (name == "dropCertificate") {
    if (args.size() != 1 || !args[0].is_array()) {
      return ui::CallReply::Reject("dropCertificate: expected a list of files");
    }
    std::string certificate;
    nlohmann::json files = nlohmann::json::array();
    // Picks the first name ending in ".crt" or ".p12" other than "ca.crt". For example, [op.p12,
    // ca.crt] picks "op.p12", and [ca.crt] alone answers ok false. Every file is echoed back, with
    // a missing name becoming "" and missing data becoming null. One non-object element rejects
    // the whole call, even after a match.
    for (const nlohmann::json& f : args[0]) {
      if (!f.is_object()) return ui::CallReply::Reject("dropCertificate: expected file objects");
      const std::string fileName = f.value("name", "");
      files.push_back({{"name", fileName}, {"data", f.value("data", nlohmann::json())}});
      const bool looksLikeOne = fileName.ends_with(".crt") || fileName.ends_with(".p12");
      if (certificate.empty() && looksLikeOne && fileName != "ca.crt") certificate = fileName;
    }
    if (certificate.empty()) {
      return ui::CallReply::Resolve({{"ok", false}, {"error", "no certificate file"}});
    }
    return ui::CallReply::Resolve({{"ok", true}, {"file", certificate}, {"files", files}});
  }
  if (name == "openLogFolder") {
    // Opens the folder given at construction, which is an empty path when none was given.
    if (std::shared_ptr<ui::Host> h = host()) h->OpenFolder(logFolder_);
    return ui::CallReply::Resolve(ok());
  }
  for (const char* known : kPageFunctions) {
    if (name == known) return ui::CallReply::Resolve(ok());
  }
  return ui::CallReply::Unknown();
}

std::vector<std::string> FakeBridge::Calls() const {
  MutexLock lock(&mu_);
  return calls_;
}

int FakeBridge::Renders() const {
  MutexLock lock(&mu_);
  return renders_;
}

// Stays the default id until the first Call or RenderDocument.
std::thread::id FakeBridge::BridgeThread() const {
  MutexLock lock(&mu_);
  return thread_;
}

bool FakeBridge::OneThread() const {
  MutexLock lock(&mu_);
  return oneThread_;
}

}  // namespace tarvolin::testing
