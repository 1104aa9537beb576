#include "app/poller.h"

#include <utility>

namespace tarvolin::app {

std::unique_ptr<Poller> Poller::StartPoller(StopToken parent, PeriodFunc period,
                                            PollFunc poll) {
  std::unique_ptr<Poller> p(new Poller(std::move(parent), std::move(period), std::move(poll)));
  // The task reads only members built above; the Poller outlives it (Stop
  // joins before destruction).
  p->task_ = std::jthread([raw = p.get()] { raw->run(); });
  return p;
}

Poller::Poller(StopToken parent, PeriodFunc period, PollFunc poll)
    : period_(std::move(period)), poll_(std::move(poll)) {
  parentLink_.emplace(std::move(parent), [this] { cancel_.request_stop(); });
}

Poller::~Poller() { Stop(); }

void Poller::Kick() {
  {
    MutexLock lock(&mu_);
    if (kicked_) return;
    kicked_ = true;
  }
  wake_.Signal();
}

void Poller::Stop() {
  std::call_once(once_, [this] {
    cancel_.request_stop();
    if (task_.joinable()) task_.join();
  });
}

void Poller::run() {
  const StopToken token = cancel_.get_token();
  // Wakes the wait on cancellation. Taking the mutex orders the signal after
  // the waiter's last look at the token, so the signal cannot be lost.
  StopCallback wakeOnStop(token, [this] {
    MutexLock lock(&mu_);
    wake_.SignalAll();
  });
  const Context ctx(token);
  while (!token.stop_requested()) {
    poll_(ctx);
    const auto deadline = std::chrono::steady_clock::now() + period_();
    MutexLock lock(&mu_);
    while (!kicked_ && !token.stop_requested()) {
      if (!wake_.WaitUntil(deadline) && std::chrono::steady_clock::now() >= deadline) break;
    }
    kicked_ = false;
  }
}

}  // namespace tarvolin::app
