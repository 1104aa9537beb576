#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace tarvolin::platform {
namespace {

// SIGUSR1 comes only from the destructor and ends the watcher.
sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

StopSignals::StopSignals(std::stop_source stop) {
  sigset_t set = watchedSignals();
  // Inherited by every thread started after this point.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([set, stop]() mutable {
    int sig = 0;
    bool stopping = false;
    while (sigwait(&set, &sig) == 0) {
      if (sig == SIGUSR1) return;
      if (stopping) _exit(128 + sig);
      stopping = true;
      stop.request_stop();
    }
  });
}

StopSignals::~StopSignals() {
  pthread_kill(watcher_.native_handle(), SIGUSR1);
  watcher_.join();
}

}  // namespace tarvolin::platform
