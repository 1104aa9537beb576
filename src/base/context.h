// Cancellation context of a call or a background task: a stop token plus an
// optional deadline. A child context is cancelled with its parent; a child
// made with a timeout also ends at its own deadline.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/stop.h"

namespace tarvolin {

using SteadyTime = std::chrono::steady_clock::time_point;

class Context {
 public:
  // A context that is never cancelled and has no deadline.
  Context() = default;
  explicit Context(StopToken token, std::optional<SteadyTime> deadline = std::nullopt)
      : token_(std::move(token)), deadline_(deadline) {}

  const StopToken& token() const { return token_; }
  const std::optional<SteadyTime>& deadline() const { return deadline_; }

  bool Cancelled() const { return token_.stop_requested(); }
  bool Expired() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }
  bool Done() const { return Cancelled() || Expired(); }

  // The same cancellation with the earlier of the current deadline and
  // now + `timeout`.
  Context WithTimeout(std::chrono::steady_clock::duration timeout) const;

 private:
  StopToken token_;
  std::optional<SteadyTime> deadline_;
};

// A cancellation scope of its own, linked to a parent: cancelling the parent
// cancels the scope; cancelling the scope leaves the parent alone.
class CancelScope {
 public:
  explicit CancelScope(const Context& parent);
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  Context context() const { return Context(source_.get_token(), deadline_); }
  void Cancel() { source_.request_stop(); }

 private:
  struct Forward {
    StopSource* target;
    void operator()() const { target->request_stop(); }
  };
  StopSource source_;
  std::optional<SteadyTime> deadline_;
  // Registered after source_ exists; destroyed before it.
  std::optional<StopCallback<Forward>> link_;
};

}  // namespace tarvolin
