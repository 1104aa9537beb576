// Reuse of HTTPS connections between the calls of one client. libcurl cannot
// share one connection cache between transfers running at once on different
// threads, so each call takes a slot of its own: a libcurl multi handle with
// one easy handle, which keeps at most one connection alive between calls.
// At most four slots are kept idle; a slot idle for 60 s is closed by the
// pool's reaper thread. Used by the transport only.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"
#include "client/tls_setup.h"

namespace tarvolin::client {

// One connection's worth of libcurl state. Used by one call at a time.
struct Slot {
  Slot();
  ~Slot();
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  const TlsMaterial* tls = nullptr;  // Set by the transport before each call.
  // Written by the TLS layer during a call; what the server of the kept
  // connection proved stays from call to call.
  TlsProgress progress;
  SteadyTime idleSince;              // When the slot went back to the pool.
};

class ConnectionPool {
 public:
  static constexpr size_t kMaxIdle = 4;
  static constexpr std::chrono::seconds kIdleTimeout{60};

  explicit ConnectionPool(std::chrono::milliseconds idleTimeout = kIdleTimeout);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently used idle slot, or a new one; nullptr only when libcurl
  // cannot make handles.
  std::unique_ptr<Slot> Take() EXCLUDES(mu_);
  // Keeps `slot` for reuse, or closes it when four are idle already.
  void Give(std::unique_ptr<Slot> slot) EXCLUDES(mu_);
  // Closes every idle slot. Slots in use come back later as usual.
  void CloseIdle() EXCLUDES(mu_);

  size_t IdleCountForTest() EXCLUDES(mu_);

 private:
  void Reap() EXCLUDES(mu_);
  // CondVar names its mutex through a pointer of its own, which the analysis
  // cannot match to mu_; these wrappers state the requirement on mu_ itself.
  void Wait() REQUIRES(mu_) NO_THREAD_SAFETY_ANALYSIS { cv_.Wait(); }
  void WaitUntil(SteadyTime t) REQUIRES(mu_) NO_THREAD_SAFETY_ANALYSIS { cv_.WaitUntil(t); }

  const std::chrono::milliseconds idleTimeout_;  // Constant after construction.
  Mutex mu_;
  CondVar cv_{&mu_};
  std::vector<std::unique_ptr<Slot>> idle_ GUARDED_BY(mu_);  // Oldest first.
  bool stopping_ GUARDED_BY(mu_) = false;
  std::jthread reaper_;  // Last member: started after the others exist, joined first.
};

}  // namespace tarvolin::client
