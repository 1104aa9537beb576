// The desktop window on a real display (Xvfb) with the fake controller of
// hosts_fixture.h: RunWindow runs on the test's main thread, as in the
// program, and a scenario thread drives the window and its page through the
// GTK main loop. One case runs without any display.
#include "ui/window_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "e2e/hosts_fixture.h"
#include "e2e/window_driver.h"
#include "support/temp_dir.h"
#include "ui/cert_filter.h"

namespace tarvolin::ui {
namespace {

using namespace std::chrono_literals;

using namespace window_driver;

// The page counts as ready only once loading is complete, hcCall exists and the status bar is in
// the document; Js hands back JSON text, so success is the string "true", and any "error" text
// counts as not ready.
bool PageReady() {
  return Js("return document.readyState === 'complete' && typeof hcCall === 'function' && "
            "!!document.getElementById('statusbar')") == "true";
}

// Runs the window with `scenario` on another thread; the window is closed
// when the scenario ends, however it ends.
tarvolin::Result<void> RunWith(ui::Bridge& bridge, WindowOptions options,
                               const std::function<void()>& scenario) {
  // RunWindow blocks the calling thread in the GTK loop, so the scenario runs on this jthread and
  // reaches GTK only through OnUi; the jthread is joined when RunWith returns.
  std::jthread driver([&] {
    // The closer's destructor runs however the lambda is left: after the scenario, after a fatal
    // assertion inside it, or on the early return below.
    struct CloseAtEnd {
      ~CloseAtEnd() {
        // Waiting for the window first matters when the scenario ends before the window exists:
        // closing nothing would leave RunWindow running and the join would never finish.
        WaitFor([] { return OnUi([] { return ConsoleWindow() != nullptr; }); });
        OnUi([] {
          // Closing the console's window is what lets RunWindow return on the main thread.
          if (GtkWindow* w = ConsoleWindow()) gtk_window_close(w);
          return 0;
        });
      }
    } closer;
    // Polled every 50 ms for up to 30 s, and each poll's Js can itself wait up to a minute.
    if (!WaitFor(PageReady)) {
      ADD_FAILURE() << "the page never became ready";
      return;
    }
    scenario();
  });
  // Runs on the test's main thread, as in the program; the driver thread is joined only after this
  // returns.
  return RunWindow(bridge, options);
}

// Gives empty text while console.log does not exist yet, so polling before the logger's first
// write is not an error; the error_code overload keeps exists from throwing.
std::string LogText(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir / "console.log", ec)) return {};
  return testing::ReadAll(dir / "console.log");
}

// Each test gets its own temporary log folder with a Debug-level logger in options_, so Logged can
// search the console's log for the lines a case expects.
class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarvolin::Result<std::shared_ptr<logs::Logger>> logger =
        logs::Logger::New(logDir_.path(), logs::Level::Debug);
    ASSERT_TRUE(logger);
    options_.log = *logger;
  }

  ::testing::AssertionResult Logged(std::string_view text) {
    // Log lines are written asynchronously, so the whole file is reread until the text appears or
    // 20 s pass; a failure shows the log as it then stands.
    if (WaitFor([&] { return LogText(logDir_.path()).find(text) != std::string::npos; }, 20s)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the log holds:\n" << LogText(logDir_.path());
  }

  testing::TempDir logDir_;
  WindowOptions options_;
};

TEST_F(WindowHostTest, ShowsThePageInItsWindowAndSettlesEachCallAfterItsPushes) {
  testing::TempDir dir;
  // A stand-in for xdg-open that records its arguments.
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  // The script writes its pid to "$OPENED.pid", then the argument count and each argument on its
  // own line to a temporary file, and renames that into place so the test never reads a
  // half-written file.
  testing::WriteAll(bin / "xdg-open",
                    "#!/bin/sh\necho $$ > \"$OPENED\".pid\n"
                    "printf '%s\\n' \"$#\" \"$@\" > \"$OPENED\".tmp\n"
                    "mv \"$OPENED\".tmp \"$OPENED\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // With bin first on PATH, the console runs the recording script whenever it looks up xdg-open.
  const std::string path = bin.string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  setenv("OPENED", (dir / "opened").c_str(), 1);
  // The folder name holds shell syntax: if any shell read the path, `touch pwned` would create a
  // file in the working folder, which the test looks for after openLogFolder.
  const std::filesystem::path folder = dir / "log folder; $(touch pwned)";

  testing::FakeBridge bridge(folder);
  const std::thread::id mainThread = std::this_thread::get_id();
  bool startedFirst = false;
  // start records whether it ran on the main thread before any render; startedFirst is read only
  // after RunWith returns, once the driver thread has been joined.
  options_.start = [&] {
    startedFirst = bridge.Renders() == 0 && std::this_thread::get_id() == mainThread;
  };

  tarvolin::Result<void> run = RunWith(bridge, options_, [&] {
    struct Geometry {
      std::string title;
      int width, height, x, y, screenWidth, screenHeight, icons;
      bool devTools;
    };
    // Every GTK read is made in one OnUi call on the main thread, and the struct comes back by
    // value through the task's future.
    const Geometry g = OnUi([] {
      GtkWindow* w = ConsoleWindow();
      Geometry out{};
      out.title = gtk_window_get_title(w);
      gtk_window_get_size(w, &out.width, &out.height);
      gtk_window_get_position(w, &out.x, &out.y);
      GdkRectangle area{};
      // The primary monitor's size is what centring is checked against: on a 1920 x 1080 screen a
      // 1440 x 900 window should sit at (240, 90).
      gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
      out.screenWidth = area.width;
      out.screenHeight = area.height;
      GList* icons = gtk_window_get_icon_list(w);
      out.icons = static_cast<int>(g_list_length(icons));
      g_list_free(icons);
      out.devTools = webkit_settings_get_enable_developer_extras(
                         webkit_web_view_get_settings(View())) != FALSE;
      return out;
    });
    EXPECT_EQ(g.title, "Tarvolin Console");
    EXPECT_EQ(g.width, 1440);
    EXPECT_EQ(g.height, 900);
    EXPECT_EQ(g.x, (g.screenWidth - 1440) / 2) << "centred";
    EXPECT_EQ(g.y, (g.screenHeight - 900) / 2) << "centred";
    EXPECT_EQ(g.icons, 7) << "the icon in seven sizes";
    EXPECT_FALSE(g.devTools) << "no developer tools without -debug";
    // The context-menu signal is emitted directly with an empty menu and a synthetic button press;
    // `handled` collects the handlers' boolean result, and TRUE means no menu is shown.
    EXPECT_TRUE(OnUi([] {
      WebKitContextMenu* menu = webkit_context_menu_new();
      GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
      gboolean handled = FALSE;
      g_signal_emit_by_name(View(), "context-menu", menu, event, nullptr, &handled);
      gdk_event_free(event);
      g_object_unref(menu);
      return handled != FALSE;
    })) << "the context menu is suppressed without -debug";

    // The page as drawn: the navigation's colour among many others.
    std::set<std::uint32_t> colours = OnUi([] {
      // A heap copy of the shared_ptr is the callback's data and is freed by the callback's
      // unique_ptr, so the promise outlives the call whichever side finishes first.
      auto done = std::make_shared<std::promise<cairo_surface_t*>>();
      std::future<cairo_surface_t*> shot = done->get_future();
      webkit_web_view_get_snapshot(
          View(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::promise<cairo_surface_t*>>> p(
                static_cast<std::shared_ptr<std::promise<cairo_surface_t*>>*>(data));
            (*p)->set_value(
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
          },
          new std::shared_ptr<std::promise<cairo_surface_t*>>(done));
      // The snapshot arrives through the main loop, which this runs on.
      while (shot.wait_for(0s) != std::future_status::ready)
        g_main_context_iteration(nullptr, TRUE);
      // Null if the snapshot failed, its error being discarded; the empty set then fails the size
      // check below.
      cairo_surface_t* surface = shot.get();
      std::set<std::uint32_t> seen;
      if (surface == nullptr) return seen;
      // Pending drawing is flushed before the pixel memory is read directly.
      cairo_surface_flush(surface);
      const int w = cairo_image_surface_get_width(surface);
      const int h = cairo_image_surface_get_height(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      for (int y = 0; y < h; ++y) {
        // Rows lie stride bytes apart, which can exceed width times four, so each row is addressed
        // from the start of the data.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        // Keeping the low 24 bits drops each pixel's top byte, so a colour such as 0x2f4050
        // matches whatever that byte holds.
        for (int x = 0; x < w; ++x) seen.insert(row[x] & 0xFFFFFF);
      }
      cairo_surface_destroy(surface);
      return seen;
    });
    EXPECT_GT(colours.size(), 10u) << "the snapshot is not blank";
    EXPECT_TRUE(colours.contains(0x2f4050)) << "the navigation is drawn in its colour";

    // The array is built in the promise's then, so the view text, the active navigation mark and
    // the toast must already be in place when the call settles.
    EXPECT_EQ(JsValue("return hcCall('navigate', ['events']).then((r) => [r, "
                      "document.getElementById('view')?.textContent, "
                      "document.querySelector('#nav .active')?.id, "
                      "document.getElementById('toasts').textContent])"),
              nlohmann::json::parse(R"([{"ok": true, "oneThread": true}, "events", "nav-events",
                                        "navigated to events"])"))
        << "the call's content, navigation mark and toast are there when it settles";
    // The bridge records the thread its bound calls ran on.
    EXPECT_EQ(bridge.BridgeThread(), mainThread) << "bound calls run on the GTK main thread";
    // All fifty items, 49 down to 0, must be present when setSearch settles; Js returns the joined
    // text as a JSON string, hence the quotes.
    EXPECT_EQ(Js("return hcCall('setSearch', ['x']).then(() => [...document.getElementById('kpi')"
                 ".children].map((c) => c.textContent).join(' '))"),
              "\"49 48 47 46 45 44 43 42 41 40 39 38 37 36 35 34 33 32 31 30 29 28 27 26 25 24 23 "
              "22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0\"");
    EXPECT_EQ(JsValue("return hcCall('setRefresh', [5])"),
              (nlohmann::json{{"ok", true}, {"n", 5}}));
    // A string where an integer is expected still resolves, with ok false and the error text,
    // rather than rejecting.
    EXPECT_EQ(JsValue("return hcCall('setRefresh', ['5'])"),
              (nlohmann::json{{"ok", false}, {"error", "setRefresh: expected an integer"}}))
        << "a rejected call";
    // refreshNow settles at once as pending; the toast it causes later, pushed from another
    // thread, is polled for.
    EXPECT_EQ(JsValue("return hcCall('refreshNow', [])"),
              (nlohmann::json{{"ok", true}, {"pending", true}}));
    EXPECT_TRUE(WaitFor([] {
      return Js("return document.getElementById('toasts').textContent.includes('from another "
                "thread')") == "true";
    }));

    EXPECT_EQ(JsValue("return hcCall('openLogFolder', [])"), (nlohmann::json{{"ok", true}}));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "opened"); }));
    // "1" is the argument count the script printed, so the folder, spaces and shell syntax
    // included, arrived as a single unsplit argument.
    EXPECT_EQ(testing::ReadAll(dir / "opened"), "1\n" + folder.string() + "\n")
        << "the folder as the one argument, read by no shell";
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    const pid_t opener = std::stoi(testing::ReadAll(dir / "opened.pid"));
    int status = 0;
    // waitpid on a pid that is not a child of this process fails with -1 and sets errno to ECHILD.
    EXPECT_EQ(waitpid(opener, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "xdg-open is no child of the console: nothing to wait for";

    // A new document: the page is replaced and keeps working.
    // The old document goes with its pending call; the new one is loaded.
    EXPECT_EQ(Js("window.oldDocument = true"), "undefined");
    // The future is dropped: this call belongs to the old document and may never settle, and a
    // promise's future does not block when destroyed.
    StartJs("return hcCall('setLanguage', ['de'])");
    EXPECT_TRUE(WaitFor(
        [] { return PageReady() && Js("return window.oldDocument === undefined") == "true"; }));
    // "render 2" shows the document was rendered a second time.
    EXPECT_EQ(Js("return document.getElementById('statusbar').textContent"), "\"render 2\"");
    EXPECT_EQ(Js("return hcCall('navigate', ['nodes']).then((r) => r.ok)"), "true");

    // The window keeps its minimum size.
    EXPECT_TRUE(WaitFor([] {
      return OnUi([] {
        GtkWindow* w = ConsoleWindow();
        gtk_window_resize(w, 800, 600);
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        return width == 1280 && height == 800;
      });
    })) << "a request for 800 x 600 gives 1280 x 800";
  });
  ASSERT_TRUE(run) << run.error().message();
  // Read only here, after the driver thread has been joined.
  EXPECT_TRUE(startedFirst) << "start ran on the main thread before the first document";
}

// Scripts that try to leave the console's document or open windows must each be logged as refused;
// then the same document is still shown, there is one window, and messages without the document's
// key never reach the bridge.
TEST_F(WindowHostTest, RefusesNavigationNewWindowsAndCallsFromAnyOtherFrameOrDocument) {
  testing::FakeBridge bridge;
  tarvolin::Result<void> run = RunWith(bridge, options_, [&] {
    struct Case {
      const char* name;
      const char* script;
      const char* logged;
    };
    const Case cases[] = {
        {"location", "location.href = 'http://away.invalid/away'",
         "navigation refused\" uri=http://away.invalid/away"},
        {"link",
         "const a = document.createElement('a'); a.href = 'http://away.invalid/link';"
         "document.body.appendChild(a); a.click()",
         "navigation refused\" uri=http://away.invalid/link"},
        {"form",
         "const f = document.createElement('form'); f.action = 'http://away.invalid/form';"
         "f.method = 'post'; document.body.appendChild(f); f.submit()",
         "navigation refused\" uri=http://away.invalid/form"},
        {"blank document", "location.href = 'about:blank'", "navigation refused\" uri=about:blank"},
        {"new window", "return window.open('http://away.invalid/open') === null",
         "new window refused\" uri=http://away.invalid/open"},
        {"new tab",
         "const a = document.createElement('a'); a.href = 'http://away.invalid/tab';"
         "a.target = '_blank'; document.body.appendChild(a); a.click()",
         "new window refused\" uri=http://away.invalid/tab"},
        {"frame",
         "const f = document.createElement('iframe'); f.srcdoc = '<p>framed</p>';"
         "document.body.appendChild(f)",
         "navigation refused\" uri=about:srcdoc"},
        // The document's own policy refuses a data: frame before the host is
        // asked (nothing to log); the calls checked below show nothing came of it.
        {"data frame",
         "const f = document.createElement('iframe');"
         "f.src = 'data:text/html,<script>window.webkit.messageHandlers.tarvolin.postMessage("
         "{id:905,name:\"navigate\",args:[\"data\"]})</script>';"
         "document.body.appendChild(f)",
         nullptr},
    };
    for (const Case& c : cases) {
      // A navigating script must still return without error, because the refused navigation leaves
      // the calling document in place.
      const std::string result = Js(c.script);
      EXPECT_FALSE(result.starts_with("error")) << c.name << ": " << result;
      // window.open gives null when the new window is refused.
      if (std::string(c.name) == "new window") {
        EXPECT_EQ(result, "true") << "window.open gives no window";
      }
      if (c.logged != nullptr) {
        EXPECT_TRUE(Logged(c.logged)) << c.name;
      }
    }
    // "render 1" shows the document was never replaced by any of the attempts.
    EXPECT_EQ(Js("return document.getElementById('statusbar').textContent"), "\"render 1\"")
        << "the console's document is still shown";
    EXPECT_EQ(OnUi([] { return std::string(webkit_web_view_get_uri(View())); }), "about:blank");
    // Every visible toplevel is counted, so exactly one means no refused navigation produced a
    // window.
    EXPECT_EQ(OnUi([] {
                GList* all = gtk_window_list_toplevels();
                int shown = 0;
                for (GList* l = all; l != nullptr; l = l->next) {
                  if (gtk_widget_get_visible(GTK_WIDGET(l->data))) ++shown;
                }
                g_list_free(all);
                return shown;
              }),
              1)
        << "no second window";

    // Messages without the document's key: from a frame, and from the page
    // reaching past the key around the handler.
    Js("const f = document.createElement('iframe'); document.body.appendChild(f);"
       "f.contentWindow.webkit.messageHandlers.tarvolin.postMessage("
       "{id: 901, name: 'navigate', args: ['framed']})");
    // A message posted through a frame's own handler is refused as coming from a foreign sender.
    EXPECT_TRUE(Logged("bound call refused\" reason=\"foreign sender\""));
    // The messageHandlers getter, taken from window.webkit's prototype and called directly,
    // reaches the handler without the key the page normally adds.
    Js("const get = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(window.webkit),"
       "'messageHandlers').get; get.call(window.webkit).tarvolin.postMessage("
       "{id: 902, name: 'navigate', args: ['raw']})");
    // Give the collector a reason to run: the key must outlive it.
    Js("let junk = []; for (let i = 0; i < 300000; i++) junk.push({i: i, s: 'x' + i}); junk = "
       "null");
    // The page's own path: the promise is registered under id 903 in hcPending.calls, and the
    // unknown name comes back as a rejection whose message is returned.
    EXPECT_EQ(Js("return new Promise((resolve, reject) => {"
                 "  hcPending.calls[903] = {resolve: resolve, reject: reject};"
                 "  window.webkit.messageHandlers.tarvolin.postMessage({id: 903, name: 'noSuch', "
                 "args: []});"
                 "}).then(() => 'resolved', (e) => e.message)"),
              "\"unknown function noSuch\"");
    // Only noSuch arrived, so the calls with ids 901, 902 and the data frame's 905 were all
    // dropped.
    EXPECT_EQ(bridge.Calls(), std::vector<std::string>{"noSuch"})
        << "only the page's own call reached the controller";
  });
  ASSERT_TRUE(run) << run.error().message();
}

// With debug on, developer tools are enabled; after the web process is ended, the end is logged, a
// freshly rendered document appears and calls work again.
TEST_F(WindowHostTest, RestoresThePageWhenTheWebProcessEnds) {
  testing::FakeBridge bridge;
  options_.debug = true;
  tarvolin::Result<void> run = RunWith(bridge, options_, [&] {
    EXPECT_TRUE(OnUi([] {
      return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(View())) !=
             FALSE;
    })) << "developer tools with -debug";
    OnUi([] {
      // Ends the web process as a crash would; the log reports the reason as terminated.
      webkit_web_view_terminate_web_process(View());
      return 0;
    });
    EXPECT_TRUE(Logged("web process ended\" reason=terminated"));
    EXPECT_TRUE(WaitFor([] {
      return PageReady() &&
             Js("return document.getElementById('statusbar').textContent") == "\"render 2\"";
    })) << "a freshly rendered document";
    EXPECT_EQ(Js("return hcCall('navigate', ['events']).then((r) => r.ok)"), "true");
  });
  ASSERT_TRUE(run) << run.error().message();
}

// The pick runs twice, accepted and then cancelled, checking the chooser's title, filters and
// preselected filter each time, and that the working folder never changes.
TEST_F(WindowHostTest, PicksACertificateWithTheCertificateFilterPreselected) {
  testing::TempDir dir;
  testing::WriteAll(dir / "ops.p12", "bundle");
  const std::filesystem::path cwd = std::filesystem::current_path();
  testing::FakeBridge bridge;
  tarvolin::Result<void> run = RunWith(bridge, options_, [&] {
    for (const bool accept : {true, false}) {
      // The call is started first because the chooser it opens is modal; OnUi work still runs
      // inside the dialog's loop.
      std::future<std::string> reply = StartJs("return hcCall('pickCertificate', [])");
      ASSERT_TRUE(WaitFor([] { return OnUi([] { return OpenChooser() != nullptr; }); }));
      struct Seen {
        std::string title;
        std::vector<std::string> filters;
        std::string current;
        std::vector<std::string> matched;
      };
      const Seen seen = OnUi([] {
        GtkFileChooser* chooser = OpenChooser();
        Seen out;
        out.title = gtk_window_get_title(GTK_WINDOW(chooser));
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        for (GSList* f = filters; f != nullptr; f = f->next) {
          out.filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
        }
        g_slist_free(filters);
        GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
        out.current = gtk_file_filter_get_name(current);
        // Matching is by display name alone; the expected list shows the certificate filter
        // ignoring case for .p12, .pfx, .crt and .pem and leaving out .key, .txt and .p12.bak.
        for (const char* name :
             {"a.p12", "B.PFX", "c.crt", "d.Pem", "e.key", "f.txt", "g.p12.bak"}) {
          GtkFileFilterInfo info{};
          info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
          info.display_name = name;
          if (gtk_file_filter_filter(current, &info)) out.matched.emplace_back(name);
        }
        return out;
      });
      EXPECT_EQ(seen.title, "Choose a certificate");
      EXPECT_EQ(seen.filters, (std::vector<std::string>{std::string(kCertFilterLabel),
                                                        std::string(kAllFilesLabel)}));
      EXPECT_EQ(seen.current, kCertFilterLabel) << "the certificate filter is preselected";
      EXPECT_EQ(seen.matched, (std::vector<std::string>{"a.p12", "B.PFX", "c.crt", "d.Pem"}));

      if (accept) {
        const std::string file = (dir / "ops.p12").string();
        // The selection is retried until the chooser reports the file, as it can take effect only
        // after the folder has loaded.
        EXPECT_TRUE(WaitFor([&] {
          return OnUi([&] {
            GtkFileChooser* chooser = OpenChooser();
            gtk_file_chooser_select_filename(chooser, file.c_str());
            char* chosen = gtk_file_chooser_get_filename(chooser);
            const bool ok = chosen != nullptr && file == chosen;
            g_free(chosen);
            return ok;
          });
        }));
      }
      OnUi([&] {
        // The response ends the modal dialog, which lets the pending pickCertificate call settle.
        gtk_dialog_response(GTK_DIALOG(OpenChooser()),
                            accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        return 0;
      });
      ASSERT_EQ(reply.wait_for(60s), std::future_status::ready);
      const nlohmann::json result = nlohmann::json::parse(reply.get());
      if (accept) {
        // file holds the base name and path the full path.
        EXPECT_EQ(result["file"], "ops.p12");
        EXPECT_EQ(result["path"], (dir / "ops.p12").string());
      } else {
        // A cancelled choice still resolves, with an empty file name.
        EXPECT_EQ(result["file"], "") << "a cancelled choice";
      }
    }
  });
  ASSERT_TRUE(run) << run.error().message();
  // Choosing a file must not leave the process in another working folder.
  EXPECT_EQ(std::filesystem::current_path(), cwd) << "the working folder is unchanged";
}

// Without DISPLAY or WAYLAND_DISPLAY, RunWindow fails with ErrWindow and its fixed text, and
// neither start nor any render happens.
TEST(WindowHostWithoutDisplayTest, ReturnsTheWindowErrorAndDoesNothingElse) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::FakeBridge bridge;
  bool started = false;
  WindowOptions options;
  options.start = [&] { started = true; };
  tarvolin::Result<void> run = RunWindow(bridge, options);
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().Is(ErrWindow));
  EXPECT_EQ(run.error().message(), kWindowErrorText);
  EXPECT_FALSE(started);
  EXPECT_EQ(bridge.Renders(), 0);
}

}  // namespace
}  // namespace tarvolin::ui
