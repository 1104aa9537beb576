#include "client/connection_pool.h"

#include <algorithm>
#include <utility>

namespace tarvolin::client {

Slot::Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {
  // One connection per slot: the pool, not libcurl, decides how many are kept.
  if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
}

Slot::~Slot() {
  // The easy handle is never left inside the multi handle between calls.
  if (easy != nullptr) curl_easy_cleanup(easy);
  // Closes the connection the multi handle kept.
  if (multi != nullptr) curl_multi_cleanup(multi);
}

ConnectionPool::ConnectionPool(std::chrono::milliseconds idleTimeout) : idleTimeout_(idleTimeout) {
  reaper_ = std::jthread([this] { Reap(); });
}

ConnectionPool::~ConnectionPool() {
  {
    MutexLock lock(&mu_);
    stopping_ = true;
  }
  cv_.SignalAll();
  reaper_.join();
  CloseIdle();
}

std::unique_ptr<Slot> ConnectionPool::Take() {
  {
    MutexLock lock(&mu_);
    if (!idle_.empty()) {
      std::unique_ptr<Slot> slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
  }
  auto slot = std::make_unique<Slot>();
  if (slot->multi == nullptr || slot->easy == nullptr) return nullptr;
  return slot;
}

void ConnectionPool::Give(std::unique_ptr<Slot> slot) {
  slot->idleSince = std::chrono::steady_clock::now();
  std::unique_ptr<Slot> extra;
  {
    MutexLock lock(&mu_);
    if (idle_.size() < kMaxIdle) {
      const bool wasEmpty = idle_.empty();
      idle_.push_back(std::move(slot));
      if (wasEmpty) cv_.Signal();
    } else {
      extra = std::move(slot);
    }
  }
  // `extra`, when set, closes its connection here, outside the lock.
}

void ConnectionPool::CloseIdle() {
  std::vector<std::unique_ptr<Slot>> closing;
  {
    MutexLock lock(&mu_);
    closing.swap(idle_);
  }
}

size_t ConnectionPool::IdleCountForTest() {
  MutexLock lock(&mu_);
  return idle_.size();
}

void ConnectionPool::Reap() {
  for (;;) {
    std::vector<std::unique_ptr<Slot>> expired;
    {
      MutexLock lock(&mu_);
      if (stopping_) return;
      if (idle_.empty()) {
        Wait();
        continue;
      }
      const SteadyTime closeAt = idle_.front()->idleSince + idleTimeout_;
      if (std::chrono::steady_clock::now() < closeAt) {
        WaitUntil(closeAt);
        continue;
      }
      const SteadyTime now = std::chrono::steady_clock::now();
      auto firstKept = std::find_if(idle_.begin(), idle_.end(), [&](const auto& s) {
        return s->idleSince + idleTimeout_ > now;
      });
      std::move(idle_.begin(), firstKept, std::back_inserter(expired));
      idle_.erase(idle_.begin(), firstKept);
    }
    // `expired` closes its connections here, outside the lock.
  }
}

}  // namespace tarvolin::client
