/*
 * Runs the console once the App exists, choosing one path by option: -headless lists profiles,
 * -import stores a certificate, -serve runs browser mode, and anything else opens the native
 * window. For the last two, the controller is made first and registered in the holder. The host
 * gets a callback that starts the App, so the App is not started here. When the host returns, the
 * holder is cleared before the controller is closed.
 */
#include "entry/run.h"

#include <iostream>

#include "app/app.h"
#include "app/event.h"
#include "app/snapshot.h"
#include "base/utf8_path.h"
#include "entry/scripted.h"
#include "i18n/translator.h"
#include "ui/browser_host.h"
#include "ui/controller.h"
#include "ui/message_box.h"
#include "ui/serve_address.h"
#include "ui/window_host.h"

namespace tarvolin::entry {
namespace {

// Tells the operator why there is no window, in the console's language.
void reportWindowFailure(app::App& app, const Error& err) {
  // Window-class errors are shown with the translated text for a missing runtime; any other error
  // shows its own message.
  app.Logger()->Error("window failed", "error", err.message());
  i18n::Translator t = i18n::New(app.Settings().Language);
  std::string text = err.Is(ui::ErrWindow) ? t.T("msg.webview2_missing") : err.message();
  ui::ShowErrorBox(t.T("msg.webview2_title"), text);
}

int serve(app::App& app, ui::Controller& ctrl, const Options& options, StopToken stop) {
  // A malformed address returns 2 before anything is served, and the echoed value goes through
  // TerminalSafe because it comes from the command line.
  tarvolin::Result<ui::ServeAddress> address = ui::ParseServeAddress(options.Serve);
  if (!address) {
    std::cerr << "invalid value \"" << TerminalSafe(options.Serve) << "\" for flag -serve: "
              << address.error().message() << "\n";
    return 2;
  }
  ui::ServeOptions so;
  so.address = *address;
  so.start = [&app] { app.Start(); };
  so.log = app.Logger();
  so.announce = [](const std::string& url) {
    std::cout << "Tarvolin Console is served at " << url << std::endl;
  };
  if (tarvolin::Result<void> r = ui::ServeBrowser(ctrl, so, stop); !r) {
    app.Logger()->Error("window failed", "error", r.error().message());
    std::cerr << "browser mode failed: " << r.error().message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int Run(app::App& app, NotifyHolder& holder, const Options& options, StopToken stop) {
  // -headless wins over every other option, and -import wins over -serve and the window.
  if (options.Headless) return PrintProfiles(app, std::cout);
  if (!options.Import.empty()) {
    tarvolin::Result<std::string> password = ReadPassword(PathFromUtf8(options.PasswordFile));
    if (!password) {
      std::cerr << password.error().message() << "\n";
      return 1;
    }
    return ImportCertificate(app, PathFromUtf8(options.Import), *password, std::cout, std::cerr);
  }

  ui::Controller ctrl(app);
  // The handler captures ctrl by reference, so it must be cleared from the holder before ctrl is
  // destroyed.
  holder.Set([&ctrl](const app::Event& event) { ctrl.OnEvent(event); });
  int code = 0;
  if (!options.Serve.empty()) {
    code = serve(app, ctrl, options, stop);
  } else {
    ui::WindowOptions wo;
    wo.debug = options.Debug;
    wo.start = [&app] { app.Start(); };
    wo.log = app.Logger();
    wo.stop = stop;
    wo.userDataDir = app.Dirs().Config / "WebView2";
    if (tarvolin::Result<void> r = ui::RunWindow(ctrl, wo); !r) {
      reportWindowFailure(app, r.error());
      code = 1;
    }
  }
  // Nothing reaches the controller any more; its background tasks end
  // before the App they call closes.
  holder.Clear();
  ctrl.Close();
  return code;
}

}  // namespace tarvolin::entry
