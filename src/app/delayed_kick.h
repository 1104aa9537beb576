// A timer task that runs one action at each moment it was armed for, such as
// the summary refresh a few seconds after a Kerberos recheck. Its owner (the
// session) stops it, which drops the moments still pending and joins the task.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"

namespace tarvolin::app {

class DelayedKick {
 public:
  // `fire` runs on the timer task, never under the timer's lock.
  explicit DelayedKick(std::function<void()> fire) : fire_(std::move(fire)) {}
  // Stops.
  ~DelayedKick();
  DelayedKick(const DelayedKick&) = delete;
  DelayedKick& operator=(const DelayedKick&) = delete;

  // Runs `fire` once after `delay`, unless stopped first. The task starts on
  // the first call. Does nothing once stopped.
  void Arm(std::chrono::milliseconds delay) EXCLUDES(mu_);

  // Drops what is pending and waits for the task to end. Idempotent.
  void Stop() EXCLUDES(mu_);

 private:
  void run() EXCLUDES(mu_);

  const std::function<void()> fire_;  // Constant after construction.
  Mutex mu_;
  CondVar wake_{&mu_};
  std::vector<SteadyTime> due_ GUARDED_BY(mu_);  // unordered
  bool stopped_ GUARDED_BY(mu_) = false;
  std::jthread task_ GUARDED_BY(mu_);
};

}  // namespace tarvolin::app
