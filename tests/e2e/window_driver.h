// Driving the console's desktop window from a test thread: work run on the
// GTK main thread, the window and its view, the file chooser, and script
// evaluated in the page. Shared by the window tests, which run RunWindow on
// the test's main thread and a scenario on another.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace tarvolin::ui::window_driver {

using namespace std::chrono_literals;

// Runs `work` on the GTK main thread (also inside a modal dialog's loop)
// and returns its result.
template <class F>
auto OnUi(F work) -> decltype(work()) {
  using R = decltype(work());
  auto* task = new std::packaged_task<R()>(std::move(work));
  std::future<R> result = task->get_future();
  // An idle source, not g_main_context_invoke: before the main loop runs,
  // invoke would run the work right here on the calling thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer p) { delete static_cast<std::packaged_task<R()>*>(p); });
  return result.get();
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Main thread only: the console's window and its view.
inline GtkWindow* ConsoleWindow() {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w)))) found = w;
  }
  g_list_free(all);
  return found;
}

inline WebKitWebView* View() {
  GtkWindow* w = ConsoleWindow();
  return w == nullptr ? nullptr : WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w)));
}

// Main thread only: the file chooser GTK shows for the window (its fallback
// dialog), null while none is shown.
inline GtkFileChooser* OpenChooser() {
  GList* all = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* l = all; l != nullptr; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_FILE_CHOOSER(l->data);
    }
  }
  g_list_free(all);
  return found;
}

namespace internal {

using Promise = std::shared_ptr<std::promise<std::string>>;

inline void JsDone(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Promise> promise(static_cast<Promise*>(data));
  GError* err = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err);
  if (value == nullptr) {
    (*promise)->set_value(std::string("error: ") + (err != nullptr ? err->message : "?"));
    g_clear_error(&err);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  (*promise)->set_value(json != nullptr ? json : "undefined");
  g_free(json);
  g_object_unref(value);
}

}  // namespace internal

// Starts `body` as an async function in the page; the future gives the JSON
// of what it returns (promises are awaited), or a text starting with "error".
inline std::future<std::string> StartJs(const std::string& body) {
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = promise->get_future();
  OnUi([&] {
    WebKitWebView* view = View();
    if (view == nullptr) {
      promise->set_value("error: no view");
      return 0;
    }
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, internal::JsDone,
                                                   new internal::Promise(promise));
    return 0;
  });
  return result;
}

// StartJs, waited for up to a minute.
inline std::string Js(const std::string& body) {
  std::future<std::string> result = StartJs(body);
  if (result.wait_for(60s) != std::future_status::ready) return "error: timeout";
  return result.get();
}

inline nlohmann::json JsValue(const std::string& body) {
  return nlohmann::json::parse(Js(body), nullptr, false);
}

}  // namespace tarvolin::ui::window_driver
