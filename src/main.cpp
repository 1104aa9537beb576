// tarvolin-console: parses the command line, opens the log, loads the
// translations and builds the application before any window exists, then
// runs the window (or browser mode) until the operator closes it.
#include <iostream>
#include <span>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/utf8_path.h"
#include "entry/dirs.h"
#include "entry/notify_holder.h"
#include "entry/options.h"
#include "entry/run.h"
#include "entry/scripted.h"
#include "i18n/translator.h"
#include "logs/logger.h"
#include "platform/allocator.h"
#include "platform/process.h"
#include "platform/stop_signals.h"

namespace {

// Passed to the application as appOptions.Version; main reads it nowhere else.
constexpr std::string_view kVersion = "20261017.1840";

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvolin;
  platform::TuneAllocator();
  // Ctrl-C becomes a stop request.
  StopSource stop;
  platform::StopSignals signals(stop);

  platform::UseUtf8Terminal();
  // args holds views into utf8Args, which therefore stays alive until main returns.
  const std::vector<std::string> utf8Args = platform::CommandLineArgs(argc, argv);
  std::vector<std::string_view> args(utf8Args.begin(), utf8Args.end());
  Result<entry::Options> options = entry::ParseOptions(args);
  if (!options) {
    std::cerr << options.error().message() << "\n" << entry::Usage();
    // Exit codes: 2 for a bad command line, 0 for help, 1 when the password file cannot be read.
    return 2;
  }
  if (options->Help) {
    std::cerr << entry::Usage();
    return 0;
  }
  // Certificate inspection runs before the log, translations and application exist, and main
  // returns its code directly.
  if (!options->Inspect.empty()) {
    Result<std::string> password = entry::ReadPassword(PathFromUtf8(options->PasswordFile));
    if (!password) {
      std::cerr << password.error().message() << "\n";
      return 1;
    }
    return entry::InspectCertificate(PathFromUtf8(options->Inspect), *password, SystemNow(), std::cout,
                                     std::cerr);
  }

  app::Dirs dirs = entry::DefaultDirs(options->ConfigDir);
  std::shared_ptr<logs::Logger> log;
  Result<std::shared_ptr<logs::Logger>> opened =
      logs::Logger::New(dirs.Logs, options->Debug ? logs::Level::Debug : logs::Level::Info);
  if (opened) {
    log = *opened;
  } else {
    std::cerr << "cannot open the log folder: " << opened.error().message() << "\n";
    // With no log folder, the Discard logger stands in, so the code below always has a logger to
    // call.
    log = logs::Logger::Discard();
  }
  // Missing translations are only logged; startup goes on.
  if (Result<void> loaded = i18n::Load(); !loaded) {
    log->Error("translations unavailable", "error", loaded.error().message());
  }

  entry::NotifyHolder holder;
  app::Options appOptions;
  appOptions.Dirs = dirs;
  appOptions.Logger = log;
  // The application gets only the holder's Forwarder, while entry::Run below receives the holder
  // itself.
  appOptions.Notify = holder.Forwarder();
  appOptions.Version = std::string(kVersion);
  std::unique_ptr<app::App> app = app::App::New(std::move(appOptions));

  int code = entry::Run(*app, holder, *options, stop.get_token());

  // The application closes before the log, so anything it logs while closing still reaches an open
  // log; the log's own close result is ignored.
  app->Close();
  (void)log->Close();
  return code;
}
