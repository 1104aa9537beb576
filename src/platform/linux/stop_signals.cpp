#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/scratch_dir.h"

namespace tarvolin::platform {
namespace {

// Written by the handler, read by the watcher. A handler, not a blocked mask:
// libraries start threads of their own before main (WebKit's script engine
// does), and a signal delivered to one of those would otherwise kill the
// process with its default action.
int pipeFds[2] = {-1, -1};

constexpr char kEnd = 0;  // from the destructor: the watcher ends

void onSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  (void)!write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(StopSource stop) {
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;  // no pipe: signals keep their defaults
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  watcher_ = std::thread([stop]() mutable {
    bool stopping = false;
    char byte = 0;
    for (;;) {
      ssize_t n = read(pipeFds[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kEnd) return;
      if (stopping) {
        // No destructor runs from here on: secrets on disk go first.
        EndScratchDirs();
        _exit(128 + byte);
      }
      stopping = true;
      stop.request_stop();
    }
  });
}

StopSignals::~StopSignals() {
  if (!watcher_.joinable()) return;
  // Back to the default actions first, so no handler writes to a closed pipe.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  const char end = kEnd;
  (void)!write(pipeFds[1], &end, 1);
  watcher_.join();
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace tarvolin::platform
