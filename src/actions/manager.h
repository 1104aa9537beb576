// The node action manager: runs each drain, disable, enable, out-of-service
// or leave-emergency action through a guarded sequence — confirmation from the
// latest cluster state, a second confirmation when no node would serve any
// more, the send with the state the operator saw, a reopened confirmation
// when the node changed meanwhile, verification against fresh cluster states,
// and exactly one journal record per action. One Manager per cluster session;
// at most one action per node, actions on different nodes run side by side.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "actions/journal.h"
#include "actions/types.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/stop.h"
#include "logs/logger.h"
#include "model/actions.h"
#include "model/summary.h"

namespace tarvolin::actions {

// Error texts of Prepare and Confirm.
inline constexpr std::string_view kErrUnknownAction = "unknown action";
inline constexpr std::string_view kErrNodeNotInState =
    "this node is not in the latest cluster state";
inline constexpr std::string_view kErrNotInADEmergency =
    "this node is not in Active Directory emergency mode";
inline constexpr std::string_view kErrInProgress = "an action is already in progress on this node";
inline constexpr std::string_view kErrNoConfirmation = "no confirmation is open for this node";
inline constexpr std::string_view kErrClosed = "the cluster session has ended";
// Recorded when the manager is closed while an action is being verified.
inline constexpr std::string_view kErrVerificationInterrupted = "verification interrupted";

// What the manager needs from its cluster session. Called from the manager's
// background tasks, never with the manager's mutex held; the context is the
// manager's own, cancelled by Close.
class Backend {
 public:
  virtual ~Backend() = default;
  // A cluster state read from the cluster now, not a cached one.
  virtual Result<model::Summary> FetchSummary(const Context& ctx) = 0;
  virtual model::ActionOutcome LeaveADEmergency(const Context& ctx, int64_t nodeID) = 0;
  virtual model::ActionOutcome NodeAction(const Context& ctx, int64_t nodeID,
                                          const model::ActionRequest& request) = 0;
};

class Manager {
 public:
  using UpdateFunc = std::function<void(const Update&)>;

  static constexpr std::chrono::milliseconds kVerifyEvery{1000};
  static constexpr std::chrono::milliseconds kVerifyFor{15000};
  static constexpr std::chrono::milliseconds kVerifyADFor{60000};

  // `backend` must outlive the manager's Close; `journal` (may be null: no
  // journal) must outlive the manager. A null logger discards.
  Manager(Backend* backend, Log* journal, std::shared_ptr<logs::Logger> logger, Identity who);
  // Closes.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Receives every Update, on the task that caused it (the caller's for
  // Confirm and Cancel, the action's task otherwise), never under the
  // manager's mutex: it may call back into the manager.
  void SetOnUpdate(UpdateFunc onUpdate) EXCLUDES(mu_);
  // Verification periods: how often the state is read, and for how long for
  // the node actions and for leaving emergency mode. Later reads see them.
  void SetVerifyEvery(std::chrono::milliseconds every) EXCLUDES(mu_);
  void SetVerifyFor(std::chrono::milliseconds window) EXCLUDES(mu_);
  void SetVerifyADFor(std::chrono::milliseconds window) EXCLUDES(mu_);
  // The clock of record times and verification deadlines.
  void SetClock(Clock now) EXCLUDES(mu_);

  // Opens a confirmation for `action` on `nodeID` from `summary`, the
  // session's latest state (`fresh` when it is current for the refresh
  // interval). Emits nothing: the caller shows the prompt.
  Result<Prompt> Prepare(const model::Summary& summary, bool fresh, int64_t nodeID,
                         std::string_view action) EXCLUDES(mu_);

  // Confirms the open confirmation. Returns true when the cluster-stop
  // confirmation is needed first (the page must ask again with the flag);
  // otherwise the action is sent in the background and false is returned.
  Result<bool> Confirm(int64_t nodeID, bool clusterStopConfirmed) EXCLUDES(mu_);

  // Closes an open confirmation ("cancelled"); does nothing once the action
  // is being sent or verified.
  void Cancel(int64_t nodeID) EXCLUDES(mu_);

  // The node's phase; Idle when it has no action. Safe from any task.
  actions::Phase Phase(int64_t nodeID) const EXCLUDES(mu_);
  bool Busy(int64_t nodeID) const EXCLUDES(mu_);
  // Every node whose action is not idle, with its phase, in one look.
  std::map<int64_t, actions::Phase> Phases() const EXCLUDES(mu_);

  // Cancels sends and verification waits, and waits until every running
  // action has ended with its record. Later Prepare and Confirm fail with
  // kErrClosed. Never called from an update callback: it waits for the task
  // that runs the callback.
  void Close() EXCLUDES(mu_);

 private:
  struct Machine {
    actions::Phase phase = actions::Phase::Idle;
    actions::Prompt prompt;
    bool clusterStop = false;  // the operator confirmed the cluster stop
    TimePoint started;         // when the confirmation was first opened
  };
  // What a background task needs; copied when the action is confirmed.
  struct Job {
    actions::Prompt prompt;
    bool clusterStop = false;
    TimePoint started;
  };

  void run(const Job& job) EXCLUDES(mu_);
  void handleSendError(const Job& job, const Error& err, const std::optional<model::Node>& conflict)
      EXCLUDES(mu_);
  void handleADSendError(const Job& job, const Error& err,
                         const std::optional<model::Node>& conflict) EXCLUDES(mu_);
  void reopen(int64_t nodeID, actions::Phase phase, const actions::Prompt& prompt) EXCLUDES(mu_);
  void done(const Job& job, actions::Outcome outcome, std::string_view observed,
            std::optional<Error> err) EXCLUDES(mu_);
  void finish(TimePoint started, actions::Outcome outcome, std::string_view observed,
              const actions::Prompt& prompt, std::optional<Error> err) EXCLUDES(mu_);
  void setPhase(int64_t nodeID, actions::Phase phase) EXCLUDES(mu_);
  void emit(const Update& update) EXCLUDES(mu_);
  // Waits `every`; false when the manager was closed first.
  bool pause() EXCLUDES(mu_);
  void taskEnded(uint64_t task) EXCLUDES(mu_);
  // Hands over the threads of ended tasks, to be joined without the mutex.
  std::vector<std::jthread> takeEnded() REQUIRES(mu_);
  TimePoint now() const EXCLUDES(mu_);
  Context context() const { return Context(stop_.get_token()); }

  // Constant after construction.
  Backend* const backend_;
  Log* const journal_;
  const std::shared_ptr<logs::Logger> logger_;
  const Identity who_;
  // Cancels the sends and state reads of every action; thread-safe itself.
  StopSource stop_;

  mutable Mutex mu_;
  // Signalled when a task ends and when the manager closes.
  CondVar cv_{&mu_};
  std::map<int64_t, Machine> machines_ GUARDED_BY(mu_);  // no entry means Idle
  bool closed_ GUARDED_BY(mu_) = false;
  // Confirmed actions whose task has not ended (counted before it starts).
  int running_ GUARDED_BY(mu_) = 0;
  uint64_t nextTask_ GUARDED_BY(mu_) = 0;
  std::map<uint64_t, std::jthread> tasks_ GUARDED_BY(mu_);
  std::vector<uint64_t> ended_ GUARDED_BY(mu_);  // tasks whose thread can be joined
  std::chrono::milliseconds verifyEvery_ GUARDED_BY(mu_) = kVerifyEvery;
  std::chrono::milliseconds verifyFor_ GUARDED_BY(mu_) = kVerifyFor;
  std::chrono::milliseconds verifyADFor_ GUARDED_BY(mu_) = kVerifyADFor;
  UpdateFunc onUpdate_ GUARDED_BY(mu_);
  Clock now_ GUARDED_BY(mu_);
};

}  // namespace tarvolin::actions
