#include "ui/task_group.h"

#include <system_error>
#include <utility>

namespace tarvolin::ui {

bool TaskGroup::Go(std::function<void()> task) {
  MutexLock lock(&mu_);
  if (closed_) return false;
  reapLocked();
  Task& slot = tasks_.emplace_back();
  try {
    // The thread marks its own slot done; the slot stays put (list) until
    // reaped, and reaping joins before erasing.
    slot.thread = std::jthread([this, &slot, task = std::move(task)] {
      task();
      MutexLock done(&mu_);
      slot.done = true;
    });
  } catch (const std::system_error&) {
    tasks_.pop_back();
    return false;
  }
  return true;
}

void TaskGroup::Close() {
  std::list<Task> running;
  {
    MutexLock lock(&mu_);
    closed_ = true;
    running.swap(tasks_);
  }
  // Joined without the lock: a finishing task takes it to mark itself done.
  for (Task& t : running) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void TaskGroup::reapLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done) {
      // The task has finished its work and only returns from its lambda.
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tarvolin::ui
