// Ending the console from the terminal: Ctrl-C (SIGINT) and SIGTERM become a
// stop request that the window and browser mode honour, so the process closes
// its session, journal and log in order instead of dying mid-write.
#pragma once

#include <thread>

#include "base/stop.h"

namespace tarvolin::platform {

// Routes the stop signals to `stop` while it lives: a handler hands each
// signal to one watcher thread, which requests the stop. A second signal
// after the stop ends the process at once, after removing the scratch
// folders (scratch_dir.h). Make it first in main.
class StopSignals {
 public:
  explicit StopSignals(StopSource stop);
  ~StopSignals();  // ends and joins the watcher
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::thread watcher_;
};

}  // namespace tarvolin::platform
