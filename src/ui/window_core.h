// The desktop window's part that no window system knows: shared by the GTK
// and the WebView2 hosts.
//
// Everything that reaches the page goes through one queue drained on the UI
// thread, in order: documents, entry-point calls, bound calls and their
// replies. A bound call runs when the queue reaches it, and its reply is
// queued behind whatever the call queued, so the page has applied a
// command's own pushes when the call's promise settles. While a document
// loads the queue waits, so that later scripts meet the new document, and
// the notices the old document showed in the last kNoticeLife are shown
// again on the new one.
//
// The page boundary: the only navigation allowed is the host's own document
// load, and no new window ever opens. Bound messages must carry the key
// given to the top frame of the current document; frames and foreign
// documents never see it. The engine decides which of its events are which;
// the core decides what they may do and logs what it refuses.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "logs/logger.h"
#include "ui/bridge.h"
#include "ui/host.h"

namespace tarvolin::ui {

// What only the window system can do. Called by the core on the UI thread,
// except ScheduleDrain and OnUiThread (any thread).
class WebEngine {
 public:
  virtual ~WebEngine() = default;

  // Arranges for `drain` to run soon on the UI thread. Any thread.
  virtual void ScheduleDrain(std::function<void()> drain) = 0;
  // True on the UI thread. Any thread.
  virtual bool OnUiThread() const = 0;
  // Starts loading `document` as the top document, with the engine's start
  // script for `key` running at its start in the top frame only. The
  // engine reports the end with WindowCore::LoadFinished.
  virtual void Load(const std::string& document, const std::string& key) = 0;
  // Runs `script` in the current document; no result is read back.
  virtual void Evaluate(const std::string& script) = 0;
  // The certificate file chooser, modal to the window; empty when cancelled.
  virtual std::string PickFile(std::string_view title) = 0;
  virtual void OpenFolder(const std::filesystem::path& folder) = 0;
};

class WindowCore : public std::enable_shared_from_this<WindowCore> {
 public:
  // A web process that ends this often within a minute is not restarted again.
  static constexpr int kMaxRestoresPerMinute = 3;

  WindowCore(Bridge& bridge, std::shared_ptr<logs::Logger> log);

  // UI thread, once, before anything is queued. The engine stays valid until
  // Close.
  void Attach(WebEngine* engine);
  // The Host to give the Bridge; it outlives the window and then drops
  // everything.
  std::shared_ptr<Host> NewHost();
  // UI thread, after the window's loop ended: later work is dropped.
  void Close() EXCLUDES(mu_);

  // Engine events, UI thread.
  // The document asked for by the engine's Load has loaded.
  void LoadFinished() EXCLUDES(mu_);
  // A navigation of the top frame: allowed only when it is the pending own
  // load (`ownDocument`: the engine recognises its own document load).
  bool AllowNavigation(std::string_view uri, bool ownDocument);
  // Refusals the engine made on the core's rules, for the log.
  void NewWindowRefused(std::string_view uri);
  void FrameRefused(std::string_view uri);
  // A message the engine received from the top frame of the current
  // document, as JSON text: {key, m: {id, name, args}}.
  void ReceiveMessage(std::string_view json) EXCLUDES(mu_);
  // The web process ended (`why` for the log): the page is rendered afresh
  // and loaded again, unless that keeps happening.
  void WebProcessEnded(std::string_view why) EXCLUDES(mu_);

 private:
  struct Task {
    enum class Kind {
      kLoad,     // text: the document
      kScript,   // text: a script for whatever document is current
      kSettle,   // text: a reply script for the document `generation`
      kCall,     // a bound call from the document `generation`
      kRestore,  // loads a freshly rendered document after the web process ended
    };
    Kind kind = Kind::kScript;
    bool notice = false;  // a kScript that shows a notice
    std::string text;
    std::uint64_t generation = 0;
    std::int64_t id = 0;
    std::string name;
    nlohmann::json args;

    // Tasks that call into the Bridge wait while a bound call runs (a modal
    // file chooser keeps the UI loop turning).
    bool TouchesBridge() const { return kind == Kind::kCall || kind == Kind::kRestore; }
  };
  class CoreHost;

  void Enqueue(Task task) EXCLUDES(mu_);
  void ScheduleDrain() EXCLUDES(mu_);
  void Drain() EXCLUDES(mu_);
  void RunTask(Task& task) EXCLUDES(mu_);
  void Load(const std::string& document) EXCLUDES(mu_);
  std::string PickFile(std::string_view title);
  void OpenFolder(const std::filesystem::path& folder);

  Bridge& bridge_;
  const std::shared_ptr<logs::Logger> log_;

  Mutex mu_;
  std::deque<Task> queue_ GUARDED_BY(mu_);
  bool drainScheduled_ GUARDED_BY(mu_) = false;
  bool closed_ GUARDED_BY(mu_) = false;
  // Set on the UI thread only; read by Drain under mu_ so the stop
  // conditions are checked together with the queue's front.
  bool loading_ GUARDED_BY(mu_) = false;
  bool inCall_ GUARDED_BY(mu_) = false;
  // Written on the UI thread under mu_ (Attach, Close); read by any thread
  // under mu_ to schedule drains.
  WebEngine* engine_ GUARDED_BY(mu_) = nullptr;

  // UI thread only.
  WebEngine* uiEngine_ = nullptr;  // engine_ as the UI thread sees it; null once closed
  std::uint64_t generation_ = 0;   // counts documents loaded; 0 before the first
  std::string key_;                // the current document's message key
  int expectedLoads_ = 0;          // our own loads not yet let through
  std::deque<std::chrono::steady_clock::time_point> restores_;
  // The notices evaluated in the current document, oldest first.
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> notices_;
};

}  // namespace tarvolin::ui
