// The background tasks a controller command starts (connection tests, rule
// saves, Kerberos rechecks). Every task is an owned thread: Close waits for
// all of them, so none outlives the application it calls.
#pragma once

#include <functional>
#include <list>
#include <thread>

#include "base/mutex.h"

namespace tarvolin::ui {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { Close(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs `task` on a thread of its own. False, without running it, after
  // Close or when no thread can be started.
  bool Go(std::function<void()> task) EXCLUDES(mu_);

  // Refuses new tasks and joins every task started so far.
  void Close() EXCLUDES(mu_);

 private:
  struct Task {
    std::jthread thread;
    bool done = false;
  };

  // Joins tasks that have finished, so a long run keeps no dead threads.
  void reapLocked() REQUIRES(mu_);

  Mutex mu_;
  std::list<Task> tasks_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace tarvolin::ui
