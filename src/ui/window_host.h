// The desktop window: a GTK window with a WebKit view on Linux, a Win32
// window with a WebView2 view on Windows. It shows the controller's
// document, carries the page's bound calls to the Bridge and offers the
// certificate file chooser and folder opening. Start-up runs it
// once and maps its window error to the "missing browser" message.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/stop.h"
#include "logs/logger.h"
#include "ui/bridge.h"

namespace tarvolin::ui {

// The error RunWindow returns when no window can be made (no display, no
// GTK, no WebView2 runtime or loader); start-up recognises it by identity
// with Error::Is.
extern const ErrorId ErrWindow;
inline constexpr std::string_view kWindowErrorText =
    "could not create the WebView2 window (WebView2 Runtime missing?)";

inline constexpr std::string_view kWindowTitle = "Tarvolin Console";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 1280;
inline constexpr int kWindowMinHeight = 800;

struct WindowOptions {
  // Developer tools and the page's context menu; off otherwise.
  bool debug = false;
  // Called once on the UI thread after the host is attached and before the
  // first document is loaded (start-up passes the application's Start).
  std::function<void()> start;
  // Refused navigations and calls, and an ended web process, are logged
  // here; null logs nothing.
  std::shared_ptr<logs::Logger> log;
  // Closes the window when requested (Ctrl-C in the terminal that started
  // the console); a default token never stops.
  StopToken stop;
  // Where the web engine may keep its own data (WebView2's user data
  // folder); the engines that keep nothing ignore it.
  std::filesystem::path userDataDir;
};

// Creates the window (title, 1440 x 900 centred, at least 1280 x 800, the
// application icon), attaches its Host to `bridge`, calls `start`, loads the
// document from RenderDocument and runs until the operator closes the
// window. Returns ErrWindow when the window cannot be created; then nothing
// else has been done.
tarvolin::Result<void> RunWindow(Bridge& bridge, const WindowOptions& options);

}  // namespace tarvolin::ui
