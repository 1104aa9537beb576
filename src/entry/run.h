// Running the console once the App exists: the controller is made and
// receives the App's events, then the window (or browser mode with -serve)
// runs until it is closed or a stop is requested. -headless and -import
// end without a window.
#pragma once

#include "base/stop.h"

#include "app/app.h"
#include "entry/notify_holder.h"
#include "entry/options.h"

namespace tarvolin::entry {

// The exit code: 0 after a normal close, 1 when the window or browser mode
// failed (logged as "window failed" and shown to the operator) or an import
// failed, 2 for a malformed -serve address.
int Run(app::App& app, NotifyHolder& holder, const Options& options, StopToken stop);

}  // namespace tarvolin::entry
