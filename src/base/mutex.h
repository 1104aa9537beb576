// Mutex and condition variable with thread-safety annotations. They are thin
// wrappers over std::mutex and std::condition_variable: libstdc++'s own types
// carry no annotations, so clang could not check GUARDED_BY fields against
// them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace tarvolin {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  void AssertHeld() ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds a Mutex for the lifetime of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() { mu_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mu_;
};

// Waits on a condition while the associated Mutex is held; the mutex is
// released during the wait and held again when a Wait returns.
//
// Callers pass the mutex they hold (Wait(&mu_)), as Abseil's CondVar does:
// clang then checks that the caller holds it, which it cannot prove through
// the pointer the condition variable keeps. That pointer must name the same
// mutex; the plain Wait() forms are kept for callers that cannot name it.
class CondVar {
 public:
  explicit CondVar(Mutex* mu) : mu_(mu) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex* mu) REQUIRES(mu) { WaitImpl(mu); }
  // Returns false when the deadline passed without a signal.
  template <class Clock, class Duration>
  bool WaitUntil(Mutex* mu, std::chrono::time_point<Clock, Duration> deadline) REQUIRES(mu) {
    return WaitUntilImpl(mu, deadline);
  }

  void Wait() { WaitImpl(mu_); }
  template <class Clock, class Duration>
  bool WaitUntil(std::chrono::time_point<Clock, Duration> deadline) {
    return WaitUntilImpl(mu_, deadline);
  }

  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  void WaitImpl(Mutex* mu) NO_THREAD_SAFETY_ANALYSIS {
    std::unique_lock<std::mutex> lock(mu->mu_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  template <class Clock, class Duration>
  bool WaitUntilImpl(Mutex* mu, std::chrono::time_point<Clock, Duration> deadline)
      NO_THREAD_SAFETY_ANALYSIS {
    std::unique_lock<std::mutex> lock(mu->mu_, std::adopt_lock);
    const bool signalled = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
  }

  Mutex* const mu_;
  std::condition_variable cv_;
};

}  // namespace tarvolin
