// The desktop window: GTK 3 with a WebKitGTK view.
//
// Everything that reaches the page goes through one queue drained on the GTK
// main thread, in order: documents, entry-point calls, bound calls and their
// replies. A bound call runs when the queue reaches it, and its reply is
// queued behind whatever the call queued, so the page has applied a
// command's own pushes when the call's promise settles. While a document
// loads the queue waits, so that later scripts meet the new document, and
// the notices the old document showed in the last kNoticeLife are shown
// again on the new one.
//
// The page boundary: WebKit allows navigation by default, so every
// navigation except the host's own document load is refused, and so is every
// new window. Bound messages must carry the key given to the top frame of the
// current document; frames and foreign documents never see it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "ui/gtk_app_icon.h"
#include "ui/gtk_file_dialog.h"
#include "ui/open_folder.h"
#include "ui/random_token.h"
#include "ui/script_json.h"
#include "ui/window_host.h"

namespace tarvolin::ui {

const ErrorId ErrWindow{"window"};

namespace {

constexpr char kHandlerName[] = "tarvolin";
constexpr char kDocumentUri[] = "about:blank";
// A web process that ends this often within a minute is not restarted again.
constexpr int kMaxRestoresPerMinute = 3;

// Runs at the start of the console's document, in its top frame only: the
// page's messages go out with the document's key, which no other frame or
// document can read. The page keeps calling
// window.webkit.messageHandlers.tarvolin.postMessage({id, name, args}).
std::string KeyScript(const std::string& key) {
  static_assert(std::string_view(kHandlerName) == "tarvolin");
  return R"JS((function () {
  var ns = window.webkit, handlers = ns && ns.messageHandlers;
  var real = handlers && handlers.tarvolin;
  if (!real) return;
  var post = real.postMessage, apply = Reflect.apply, key = ')JS" +
         key + R"JS(';
  var wrapped = Object.freeze({postMessage: function (m) {
    return apply(post, real, [{key: key, m: m}]);
  }});
  Object.defineProperty(ns, 'messageHandlers', {
    value: Object.freeze({tarvolin: wrapped}), writable: false, configurable: false});
  // The engine drops the wrapper of window.webkit, and the property above
  // with it, once no script holds it; a listener of the window holds it for
  // the document's life.
  window.addEventListener('tarvolin-keep', function () { return ns; });
})();
)JS";
}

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
  // file chooser keeps the main loop turning).
  bool TouchesBridge() const { return kind == Kind::kCall || kind == Kind::kRestore; }
};

// The window and its queue. Shared by the Host handed to the Bridge and the
// idle callbacks; the GTK objects are used on the main thread only and are
// gone once Close has run.
class WindowCore : public std::enable_shared_from_this<WindowCore> {
 public:
  WindowCore(Bridge& bridge, const WindowOptions& options)
      : bridge_(bridge),
        debug_(options.debug),
        log_(options.log ? options.log : logs::Logger::Discard()) {}

  // Main thread. Builds the window and its view; false when GTK cannot.
  bool Create();
  void Show() { gtk_widget_show_all(GTK_WIDGET(window_)); }
  // Main thread, after the main loop ended: later work is dropped.
  void Close() EXCLUDES(mu_);

  // Any thread.
  void Enqueue(Task task) EXCLUDES(mu_);

  // Main thread, from inside a bound call.
  std::string PickFile(std::string_view title);

 private:
  static gboolean DrainCallback(gpointer data);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);

  void ScheduleDrain() EXCLUDES(mu_);
  void Drain() EXCLUDES(mu_);
  void RunTask(Task& task);
  void Load(const std::string& document);
  void Evaluate(const std::string& script);
  void ReceiveMessage(WebKitJavascriptResult* message);
  void WebProcessEnded(WebKitWebProcessTerminationReason reason);

  Bridge& bridge_;
  const bool debug_;
  const std::shared_ptr<logs::Logger> log_;

  Mutex mu_;
  std::deque<Task> queue_ GUARDED_BY(mu_);
  bool drainScheduled_ GUARDED_BY(mu_) = false;
  bool closed_ GUARDED_BY(mu_) = false;
  // Set on the main thread only; read by Drain under mu_ so the stop
  // conditions are checked together with the queue's front.
  bool loading_ GUARDED_BY(mu_) = false;
  bool inCall_ GUARDED_BY(mu_) = false;

  // Main thread only.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::uint64_t generation_ = 0;  // counts documents loaded; 0 before the first
  std::string key_;               // the current document's message key
  int expectedLoads_ = 0;         // our own loads not yet let through
  std::deque<std::chrono::steady_clock::time_point> restores_;
  // The notices evaluated in the current document, oldest first.
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> notices_;
};

bool WindowCore::Create() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (window_ == nullptr) return false;
  gtk_window_set_title(window_, std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  SetAppIcon(window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-received::") + kHandlerName).c_str(),
                   G_CALLBACK(OnMessage), this);
  webkit_user_content_manager_register_script_message_handler(content_, kHandlerName);

  // Nothing the page does is kept between runs: no cookies, storage or cache.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, debug_ ? TRUE : FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, debug_ ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  g_object_unref(content_);  // the view holds it from here on
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  return true;
}

void WindowCore::Close() {
  MutexLock lock(&mu_);
  closed_ = true;
  queue_.clear();
  window_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
}

void WindowCore::Enqueue(Task task) {
  {
    MutexLock lock(&mu_);
    if (closed_) return;
    queue_.push_back(std::move(task));
  }
  ScheduleDrain();
}

void WindowCore::ScheduleDrain() {
  {
    MutexLock lock(&mu_);
    if (closed_ || drainScheduled_) return;
    drainScheduled_ = true;
  }
  // The idle source keeps the core alive until it has run.
  g_idle_add_full(G_PRIORITY_DEFAULT, DrainCallback,
                  new std::shared_ptr<WindowCore>(shared_from_this()),
                  [](gpointer data) { delete static_cast<std::shared_ptr<WindowCore>*>(data); });
}

gboolean WindowCore::DrainCallback(gpointer data) {
  (*static_cast<std::shared_ptr<WindowCore>*>(data))->Drain();
  return G_SOURCE_REMOVE;
}

void WindowCore::Drain() {
  {
    MutexLock lock(&mu_);
    drainScheduled_ = false;
  }
  for (;;) {
    Task task;
    {
      MutexLock lock(&mu_);
      if (closed_ || queue_.empty() || loading_) return;
      if (inCall_ && queue_.front().TouchesBridge()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    RunTask(task);
  }
}

void WindowCore::RunTask(Task& task) {
  switch (task.kind) {
    case Task::Kind::kLoad:
      Load(task.text);
      return;
    case Task::Kind::kScript:
      Evaluate(task.text);
      if (task.notice) notices_.emplace_back(std::chrono::steady_clock::now(), task.text);
      return;
    case Task::Kind::kSettle:
      // A reply for a document that has since been replaced would settle an
      // unrelated call of the new one.
      if (task.generation == generation_) Evaluate(task.text);
      return;
    case Task::Kind::kCall: {
      if (task.generation != generation_) return;  // its document is gone
      {
        MutexLock lock(&mu_);
        inCall_ = true;
      }
      CallReply reply = bridge_.Call(task.name, task.args);
      {
        MutexLock lock(&mu_);
        inCall_ = false;
      }
      Task settle;
      settle.kind = Task::Kind::kSettle;
      settle.generation = task.generation;
      settle.text = SettleScript(task.id, task.name, reply);
      Enqueue(std::move(settle));
      return;
    }
    case Task::Kind::kRestore: {
      tarvolin::Result<std::string> document = bridge_.RenderDocument();
      if (!document) {
        log_->Error("ui: page not restored", "error", document.error());
        return;
      }
      Load(*document);
      return;
    }
  }
}

void WindowCore::Load(const std::string& document) {
  if (view_ == nullptr) return;
  tarvolin::Result<std::string> key = RandomHex(16);
  if (!key) {
    log_->Error("ui: page not loaded", "error", key.error());
    return;
  }
  ++generation_;
  key_ = std::move(*key);
  webkit_user_content_manager_remove_all_scripts(content_);
  WebKitUserScript* script =
      webkit_user_script_new(KeyScript(key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  ++expectedLoads_;
  {
    MutexLock lock(&mu_);
    loading_ = true;
  }
  webkit_web_view_load_html(view_, document.c_str(), nullptr);

  // The recent notices go first once the new document has loaded.
  const auto since = std::chrono::steady_clock::now() - kNoticeLife;
  MutexLock lock(&mu_);
  while (!notices_.empty()) {
    auto [shown, script] = std::move(notices_.back());
    notices_.pop_back();
    if (shown <= since) continue;
    Task again;
    again.notice = true;
    again.text = std::move(script);
    queue_.push_front(std::move(again));
  }
}

void WindowCore::Evaluate(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string WindowCore::PickFile(std::string_view title) {
  if (window_ == nullptr) return {};
  return PickCertificateFile(window_, title);
}

gboolean WindowCore::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  auto* core = static_cast<WindowCore*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) && uri != nullptr &&
        std::string_view(uri) == kDocumentUri) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  // The host's own load_html is the only navigation there is: it comes as
  // an "other" navigation to the blank document the host asked for.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && core->expectedLoads_ > 0 &&
      target == kDocumentUri &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER) {
    --core->expectedLoads_;
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    core->log_->Warn("ui: new window refused", "uri", target);
  } else {
    core->log_->Warn("ui: navigation refused", "uri", target);
  }
  return TRUE;
}

GtkWidget* WindowCore::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<WindowCore*>(self)->log_->Warn("ui: new window refused", "uri",
                                             uri != nullptr ? uri : "");
  return nullptr;
}

gboolean WindowCore::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                   WebKitHitTestResult*, gpointer self) {
  return static_cast<WindowCore*>(self)->debug_ ? FALSE : TRUE;
}

void WindowCore::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* core = static_cast<WindowCore*>(self);
  {
    MutexLock lock(&core->mu_);
    core->loading_ = false;
  }
  core->ScheduleDrain();
}

void WindowCore::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                           gpointer self) {
  static_cast<WindowCore*>(self)->ReceiveMessage(message);
}

void WindowCore::ReceiveMessage(WebKitJavascriptResult* message) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  char* text = value != nullptr ? jsc_value_to_json(value, 0) : nullptr;
  nlohmann::json msg = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
  g_free(text);

  // {key, m: {id, name, args}} from the top frame of the current document.
  const nlohmann::json* key = msg.is_object() && msg.contains("key") ? &msg["key"] : nullptr;
  const nlohmann::json* call = msg.is_object() && msg.contains("m") ? &msg["m"] : nullptr;
  const bool ours = key != nullptr && key->is_string() && !key_.empty() &&
                    SameSecret(key->get_ref<const std::string&>(), key_);
  const bool wellFormed = call != nullptr && call->is_object() && call->contains("id") &&
                          (*call)["id"].is_number_integer() &&
                          (*call)["id"].get<std::int64_t>() >= 0 && call->contains("name") &&
                          (*call)["name"].is_string() && call->contains("args") &&
                          (*call)["args"].is_array();
  if (!ours || !wellFormed) {
    log_->Warn("ui: bound call refused", "reason", ours ? "malformed" : "foreign sender");
    return;
  }
  Task task;
  task.kind = Task::Kind::kCall;
  task.generation = generation_;
  task.id = (*call)["id"].get<std::int64_t>();
  task.name = (*call)["name"].get<std::string>();
  task.args = std::move((*call)["args"]);
  Enqueue(std::move(task));
}

void WindowCore::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self) {
  static_cast<WindowCore*>(self)->WebProcessEnded(reason);
}

void WindowCore::WebProcessEnded(WebKitWebProcessTerminationReason reason) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                         : "terminated";
  log_->Error("ui: web process ended", "reason", why);
  // The old document is gone: its pending replies must not reach the next.
  ++generation_;
  key_.clear();
  expectedLoads_ = 0;
  {
    MutexLock lock(&mu_);
    loading_ = false;
  }
  const auto now = std::chrono::steady_clock::now();
  while (!restores_.empty() && now - restores_.front() > std::chrono::minutes(1)) {
    restores_.pop_front();
  }
  if (static_cast<int>(restores_.size()) >= kMaxRestoresPerMinute) {
    log_->Error("ui: page not restored", "error", "the web process keeps ending");
    ScheduleDrain();
    return;
  }
  restores_.push_back(now);
  Task restore;
  restore.kind = Task::Kind::kRestore;
  Enqueue(std::move(restore));
}

void WindowCore::OnDestroy(GtkWidget*, gpointer) { gtk_main_quit(); }

// The Host the Bridge holds. It outlives the window; afterwards the core is
// closed and drops everything.
class GtkHost final : public Host {
 public:
  explicit GtkHost(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

  void SetHTML(std::string document) override {
    Task task;
    task.kind = Task::Kind::kLoad;
    task.text = std::move(document);
    core_->Enqueue(std::move(task));
  }

  void Eval(std::string script) override {
    Task task;
    task.kind = Task::Kind::kScript;
    task.text = std::move(script);
    core_->Enqueue(std::move(task));
  }

  void Push(std::string_view entryPoint, std::string json) override {
    std::optional<std::string> script = EntryPointScript(entryPoint, json);
    if (!script) return;
    Task task;
    task.kind = Task::Kind::kScript;
    task.notice = entryPoint == kNoticeEntryPoint;
    task.text = std::move(*script);
    core_->Enqueue(std::move(task));
  }

  std::string PickFile(std::string_view title) override {
    // The dialog belongs to the main thread, where bound calls run.
    if (!g_main_context_is_owner(g_main_context_default())) return {};
    return core_->PickFile(title);
  }

  void OpenFolder(const std::filesystem::path& folder) override { OpenFolderInDesktop(folder); }

 private:
  const std::shared_ptr<WindowCore> core_;
};

}  // namespace

tarvolin::Result<void> RunWindow(Bridge& bridge, const WindowOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Fail(Error(ErrWindow, std::string(kWindowErrorText)));
  }
  auto core = std::make_shared<WindowCore>(bridge, options);
  if (!core->Create()) return Fail(Error(ErrWindow, std::string(kWindowErrorText)));

  auto host = std::make_shared<GtkHost>(core);
  bridge.SetHost(host);
  if (options.start) options.start();
  if (tarvolin::Result<std::string> document = bridge.RenderDocument()) {
    host->SetHTML(std::move(*document));
  }
  core->Show();
  // A stop request (Ctrl-C in the terminal) closes the window like the
  // operator would; checked on the main thread five times a second.
  struct StopWatch {
    StopToken token;
    bool fired = false;
  } watch{options.stop};
  guint watchSource = 0;
  if (watch.token.stop_possible()) {
    watchSource = g_timeout_add(
        200,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<StopWatch*>(data);
          if (!w->token.stop_requested()) return G_SOURCE_CONTINUE;
          w->fired = true;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        &watch);
  }
  gtk_main();
  if (watchSource != 0 && !watch.fired) g_source_remove(watchSource);
  core->Close();
  return {};
}

}  // namespace tarvolin::ui
