// The desktop window: GTK 3 with a WebKitGTK view, as the engine of the
// shared window core (ui/window_core.h), which holds the queue, the bound
// calls and the page boundary's rules. WebKit allows navigation by default,
// so every navigation goes to the core, which lets through only the host's
// own document load; new windows are refused.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>

#include "ui/gtk_app_icon.h"
#include "ui/gtk_file_dialog.h"
#include "ui/open_folder.h"
#include "ui/window_core.h"
#include "ui/window_host.h"

namespace tarvolin::ui {

const ErrorId ErrWindow{"window"};

namespace {

constexpr char kHandlerName[] = "tarvolin";
constexpr char kDocumentUri[] = "about:blank";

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

// The GTK side of the window: the window, its view and the signals, turned
// into the core's engine calls and events. GTK objects are used on the main
// thread only and are gone once Close has run.
class GtkEngine final : public WebEngine {
 public:
  GtkEngine(WindowCore& core, bool debug) : core_(core), debug_(debug) {}

  // Main thread. Builds the window and its view; false when GTK cannot.
  bool Create();
  void Show() { gtk_widget_show_all(GTK_WIDGET(window_)); }
  // Main thread, after the main loop ended.
  void Close();

  void ScheduleDrain(std::function<void()> drain) override;
  bool OnUiThread() const override { return g_main_context_is_owner(g_main_context_default()); }
  void Load(const std::string& document, const std::string& key) override;
  void Evaluate(const std::string& script) override;
  std::string PickFile(std::string_view title) override;
  void OpenFolder(const std::filesystem::path& folder) override { OpenFolderInDesktop(folder); }

 private:
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);

  WindowCore& core_;
  const bool debug_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

bool GtkEngine::Create() {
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

void GtkEngine::Close() {
  window_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
}

void GtkEngine::ScheduleDrain(std::function<void()> drain) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(drain)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkEngine::Load(const std::string& document, const std::string& key) {
  if (view_ == nullptr) return;
  webkit_user_content_manager_remove_all_scripts(content_);
  WebKitUserScript* script =
      webkit_user_script_new(KeyScript(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_web_view_load_html(view_, document.c_str(), nullptr);
}

void GtkEngine::Evaluate(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string GtkEngine::PickFile(std::string_view title) {
  if (window_ == nullptr) return {};
  return PickCertificateFile(window_, title);
}

gboolean GtkEngine::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
  auto* engine = static_cast<GtkEngine*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Only the main resource of the top frame, the blank document the host
    // loads into, may be shown; frames and subresources get nothing.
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
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    engine->core_.NewWindowRefused(target);
    return TRUE;
  }
  // The host's own load_html comes as an "other" navigation to the blank
  // document the host asked for.
  const bool own = target == kDocumentUri &&
                   webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
  if (engine->core_.AllowNavigation(target, own)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* GtkEngine::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<GtkEngine*>(self)->core_.NewWindowRefused(uri != nullptr ? uri : "");
  return nullptr;
}

gboolean GtkEngine::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self) {
  return static_cast<GtkEngine*>(self)->debug_ ? FALSE : TRUE;
}

void GtkEngine::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  static_cast<GtkEngine*>(self)->core_.LoadFinished();
}

void GtkEngine::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                          gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  char* text = value != nullptr ? jsc_value_to_json(value, 0) : nullptr;
  const std::string json = text != nullptr ? text : "";
  g_free(text);
  static_cast<GtkEngine*>(self)->core_.ReceiveMessage(json);
}

void GtkEngine::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                             gpointer self) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                         : "terminated";
  static_cast<GtkEngine*>(self)->core_.WebProcessEnded(why);
}

void GtkEngine::OnDestroy(GtkWidget*, gpointer) { gtk_main_quit(); }

}  // namespace

tarvolin::Result<void> RunWindow(Bridge& bridge, const WindowOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Fail(Error(ErrWindow, std::string(kWindowErrorText)));
  }
  auto core = std::make_shared<WindowCore>(bridge, options.log);
  GtkEngine engine(*core, options.debug);
  if (!engine.Create()) return Fail(Error(ErrWindow, std::string(kWindowErrorText)));
  core->Attach(&engine);

  std::shared_ptr<Host> host = core->NewHost();
  bridge.SetHost(host);
  if (options.start) options.start();
  if (tarvolin::Result<std::string> document = bridge.RenderDocument()) {
    host->SetHTML(std::move(*document));
  }
  engine.Show();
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
  engine.Close();
  return {};
}

}  // namespace tarvolin::ui
