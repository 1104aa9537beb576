// A background task that polls one data source of the cluster session: once
// at start, then after each period, or at once when kicked. The session owns
// one per data source (its main loop); Stop cancels and joins the task.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/context.h"
#include "base/mutex.h"
#include "base/stop.h"

namespace tarvolin::app {

class Poller {
 public:
  // The wait after a poll, read afresh before every wait.
  using PeriodFunc = std::function<std::chrono::milliseconds()>;
  // One poll; its context is cancelled when the poller stops.
  using PollFunc = std::function<void(const Context&)>;

  // Starts the task: it polls at once, then waits for the period, a kick or
  // cancellation (of `parent` or of Stop), and loops. Polls never overlap.
  static std::unique_ptr<Poller> StartPoller(StopToken parent, PeriodFunc period,
                                             PollFunc poll);

  // Stops.
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Asks for a poll now and returns at once. One kick is kept while a poll
  // runs; further kicks until it is taken are dropped, so any number of
  // kicks during a poll cause one extra poll.
  void Kick() EXCLUDES(mu_);

  // Cancels the task and waits until it has ended. The first call does the
  // work; concurrent calls wait for it, later ones return at once.
  void Stop();

 private:
  Poller(StopToken parent, PeriodFunc period, PollFunc poll);
  void run() EXCLUDES(mu_);

  const PeriodFunc period_;  // Constant after construction.
  const PollFunc poll_;      // Constant after construction.
  // The poller's own cancellation, linked to the parent's.
  StopSource cancel_;
  std::optional<StopCallback<std::function<void()>>> parentLink_;

  Mutex mu_;
  CondVar wake_{&mu_};          // signalled on a kick and on cancellation
  bool kicked_ GUARDED_BY(mu_) = false;  // the one-slot kick queue

  std::once_flag once_;  // makes Stop take effect once
  std::jthread task_;    // started last, joined by Stop
};

}  // namespace tarvolin::app
