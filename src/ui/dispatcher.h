// The one thread on which browser mode runs the Bridge: page loads and bound
// calls arrive on the server's many threads and are handed here one at a
// time, in arrival order, so the controller sees a single UI thread as it
// does in the desktop window.
#pragma once

#include <deque>
#include <functional>
#include <thread>

#include "base/mutex.h"

namespace tarvolin::ui {

class Dispatcher {
 public:
  Dispatcher();
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Runs `work` on the dispatcher thread after everything handed in before
  // it and waits for it to finish. False, without running it, once closed.
  // Never call it from the dispatcher thread itself.
  bool Run(const std::function<void()>& work) EXCLUDES(mu_);

  // Finishes the work already handed in, then ends the thread and joins it.
  void Close() EXCLUDES(mu_);

 private:
  struct Job {
    const std::function<void()>* work;
    bool done = false;
  };

  void Loop() EXCLUDES(mu_);

  Mutex mu_;
  CondVar changed_{&mu_};
  std::deque<Job*> jobs_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
  std::jthread thread_;  // started last, joined by Close
};

}  // namespace tarvolin::ui
