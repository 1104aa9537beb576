// Console control events on Windows: Ctrl-C, Ctrl-Break, closing the console
// window, logoff and shutdown become the stop request.
#include "platform/stop_signals.h"

#include <windows.h>

#include <atomic>

#include "platform/scratch_dir.h"

namespace tarvolin::platform {
namespace {

// Set while a StopSignals lives. The handler runs on a thread the system
// starts for each event and only wakes the watcher.
HANDLE g_wake = nullptr;   // semaphore: one count per event
HANDLE g_ended = nullptr;  // manual-reset event: the StopSignals is gone
std::atomic<bool> g_ending{false};

constexpr DWORD kCloseGraceMs = 3000;

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::ReleaseSemaphore(g_wake, 1, nullptr);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as the handler returns (or after
      // its own time limit, five seconds for a closed console window): wait
      // until main has closed everything in order, and remove the secrets on
      // disk before that limit if main is not done by then.
      ::ReleaseSemaphore(g_wake, 1, nullptr);
      if (::WaitForSingleObject(g_ended, kCloseGraceMs) != WAIT_OBJECT_0) EndScratchDirs();
      ::WaitForSingleObject(g_ended, INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals(StopSource stop) {
  g_wake = ::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
  g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_wake == nullptr || g_ended == nullptr || !::SetConsoleCtrlHandler(OnControl, TRUE)) {
    // No handler: the events keep their default action.
    if (g_wake != nullptr) ::CloseHandle(g_wake);
    if (g_ended != nullptr) ::CloseHandle(g_ended);
    g_wake = g_ended = nullptr;
    return;
  }
  g_ending.store(false);
  watcher_ = std::thread([stop]() mutable {
    bool stopping = false;
    for (;;) {
      if (::WaitForSingleObject(g_wake, INFINITE) != WAIT_OBJECT_0 || g_ending.load()) return;
      if (stopping) {
        // No destructor runs from here on: secrets on disk go first.
        EndScratchDirs();
        ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      }
      stopping = true;
      stop.request_stop();
    }
  });
}

StopSignals::~StopSignals() {
  if (!watcher_.joinable()) return;
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  g_ending.store(true);
  ::ReleaseSemaphore(g_wake, 1, nullptr);
  watcher_.join();
  // A handler still waiting for a close event returns now; the handles stay
  // open for it, as the process is ending.
  ::SetEvent(g_ended);
}

}  // namespace tarvolin::platform
