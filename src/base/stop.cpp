#include "base/stop.h"

namespace tarvolin::stop_internal {

bool State::RequestStop() {
  mu.Lock();
  if (stopped.load(std::memory_order_relaxed)) {
    mu.Unlock();
    return false;
  }
  requester = std::this_thread::get_id();
  stopped.store(true, std::memory_order_release);
  while (CallbackBase* cb = head) {
    head = cb->next_;
    if (head) head->prev_ = nullptr;
    cb->listed_ = false;
    running = cb;
    mu.Unlock();
    // Unlocked: the callback may register or destroy callbacks, and its
    // destructor on another thread waits on `ran` below. After Run returns
    // `cb` may be gone (a callback may destroy itself), so it is not read.
    cb->Run();
    mu.Lock();
    running = nullptr;
    ran.SignalAll();
  }
  mu.Unlock();
  return true;
}

void CallbackBase::Register(std::shared_ptr<State> state) {
  if (!state) return;
  {
    MutexLock lock(&state->mu);
    if (!state->stopped.load(std::memory_order_relaxed)) {
      next_ = state->head;
      if (next_) next_->prev_ = this;
      state->head = this;
      listed_ = true;
      state_ = std::move(state);
      return;
    }
  }
  Run();
}

void CallbackBase::Unregister() {
  if (!state_) return;
  State& s = *state_;
  MutexLock lock(&s.mu);
  if (listed_) {
    if (prev_) prev_->next_ = next_;
    else s.head = next_;
    if (next_) next_->prev_ = prev_;
    listed_ = false;
    return;
  }
  // Being run, or run already. Running on this thread means the callback
  // destroys itself: waiting would never end, and the run reads nothing
  // of it afterwards.
  if (s.requester == std::this_thread::get_id()) return;
  while (s.running == this) s.ran.Wait(&s.mu);
}

}  // namespace tarvolin::stop_internal

namespace tarvolin {

bool SleepUntil(const StopToken& token, std::chrono::steady_clock::time_point deadline) {
  Mutex mu;
  CondVar woken(&mu);
  // Taking the mutex orders the signal after the sleeper's last look at the
  // token, so the signal cannot be lost.
  StopCallback wake(token, [&] {
    MutexLock lock(&mu);
    woken.SignalAll();
  });
  MutexLock lock(&mu);
  while (!token.stop_requested()) {
    if (!woken.WaitUntil(&mu, deadline) && std::chrono::steady_clock::now() >= deadline) break;
  }
  return !token.stop_requested();
}

}  // namespace tarvolin
