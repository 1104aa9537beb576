// Cooperative stop requests: a StopSource asks once, its StopTokens see it,
// StopCallbacks run when it happens. The shape and names follow the standard
// stop_source, stop_token and stop_callback, so code reads the same.
//
// Why not the standard ones: libstdc++ 12 on targets without futexes (the
// mingw-w64 build) waits for a callback that another thread is running with
// an atomic wait that can miss its wakeup (it reads the value, then blocks on
// a condition variable that the notifier signals without the mutex). A
// thread destroying such a callback then sleeps for ever. Here the wait is a
// plain mutex and condition variable.
//
// Rules, as for the standard types:
// - request_stop runs the registered callbacks on the calling thread, once;
//   a callback registered after the stop runs at once in its constructor.
// - Destroying a callback unregisters it; when another thread is running it,
//   the destructor waits until it has returned. A callback may destroy
//   itself from within its own run.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace tarvolin {

namespace stop_internal {

class CallbackBase;

struct State {
  Mutex mu;
  CondVar ran{&mu};  // signalled when a running callback returns
  std::atomic<bool> stopped = false;
  CallbackBase* head GUARDED_BY(mu) = nullptr;
  CallbackBase* running GUARDED_BY(mu) = nullptr;
  std::thread::id requester GUARDED_BY(mu);

  bool RequestStop();
};

class CallbackBase {
 public:
  CallbackBase(const CallbackBase&) = delete;
  CallbackBase& operator=(const CallbackBase&) = delete;

 protected:
  CallbackBase() = default;
  ~CallbackBase() = default;
  // Registers, or runs at once when the stop was already requested. Called
  // by the derived constructor once the callable exists.
  void Register(std::shared_ptr<State> state);
  // Unregisters or waits for a run on another thread to end.
  void Unregister();

 private:
  friend struct State;
  virtual void Run() = 0;

  std::shared_ptr<State> state_;
  CallbackBase* prev_ = nullptr;  // list links, guarded by state_->mu
  CallbackBase* next_ = nullptr;
  bool listed_ = false;
};

}  // namespace stop_internal

class StopToken {
 public:
  // A token no source will ever stop.
  StopToken() = default;

  bool stop_requested() const { return state_ && state_->stopped.load(std::memory_order_acquire); }
  // False for the default token, which can never be stopped.
  bool stop_possible() const { return state_ != nullptr; }

 private:
  friend class StopSource;
  friend class stop_internal::CallbackBase;
  template <class F>
  friend class StopCallback;
  explicit StopToken(std::shared_ptr<stop_internal::State> state) : state_(std::move(state)) {}

  std::shared_ptr<stop_internal::State> state_;
};

// Copies share one stop state.
class StopSource {
 public:
  StopSource() : state_(std::make_shared<stop_internal::State>()) {}

  StopToken get_token() const { return StopToken(state_); }
  bool stop_requested() const { return state_->stopped.load(std::memory_order_acquire); }
  // True for the call that made the request.
  bool request_stop() { return state_->RequestStop(); }

 private:
  std::shared_ptr<stop_internal::State> state_;
};

template <class F>
class StopCallback final : private stop_internal::CallbackBase {
 public:
  template <class G>
  StopCallback(const StopToken& token, G&& f) : f_(std::forward<G>(f)) {
    Register(token.state_);
  }
  ~StopCallback() { Unregister(); }

 private:
  void Run() override { f_(); }

  F f_;
};

template <class F>
StopCallback(StopToken, F) -> StopCallback<F>;

// Sleeps until `deadline` or until `token` is stopped, whichever is first;
// false when it was stopped.
bool SleepUntil(const StopToken& token, std::chrono::steady_clock::time_point deadline);

}  // namespace tarvolin
