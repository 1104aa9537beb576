/*
 * Runs the action once per armed deadline on one thread that the first Arm starts; run waits under
 * the lock for the earliest due deadline, removes it and calls the action unlocked, while Stop
 * drops pending deadlines and joins.
 */
#include "app/delayed_kick.h"

#include <algorithm>

namespace tarvolin::app {

DelayedKick::~DelayedKick() { Stop(); }

void DelayedKick::Arm(std::chrono::milliseconds delay) {
  {
    MutexLock lock(&mu_);
    if (stopped_) return;
    due_.push_back(std::chrono::steady_clock::now() + delay);
    // The task reads only this object, which joins it in Stop.
    if (!task_.joinable()) task_ = std::jthread([this] { run(); });
  }
  wake_.Signal();
}

void DelayedKick::Stop() {
  std::jthread task;
  {
    MutexLock lock(&mu_);
    stopped_ = true;
    due_.clear();
    // The thread is moved out and joined only after unlocking, because run must take mu_ again to
    // see stopped_ and return.
    task = std::move(task_);
  }
  wake_.SignalAll();
  if (task.joinable()) task.join();
}

void DelayedKick::run() {
  for (;;) {
    {
      MutexLock lock(&mu_);
      for (;;) {
        if (stopped_) return;
        if (due_.empty()) {
          wake_.Wait();
          continue;
        }
        const auto first = std::min_element(due_.begin(), due_.end());
        if (std::chrono::steady_clock::now() >= *first) {
          due_.erase(first);
          break;
        }
        wake_.WaitUntil(*first);
      }
    }
    fire_();
  }
}

}  // namespace tarvolin::app
