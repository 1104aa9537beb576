/*
 * Drives each node action through a per-node entry in machines_. Prepare opens a confirmation, and
 * Confirm either moves it to the cluster-stop confirmation or copies a Job and starts a jthread
 * that runs run(). Cancel closes a confirmation that is still open. run() sends through the
 * Backend; a state-changed or last-serving-node conflict reopens the confirmation, other send
 * failures end the action, and a successful send is verified by polling fresh summaries. Every
 * ending reaches finish, which writes one journal record and emits an Idle Update. Shared state
 * sits under mu_, while callbacks, backend calls and thread joins happen outside it.
 */
#include "actions/manager.h"

#include <system_error>
#include <utility>

#include "actions/rules.h"
#include "model/api_errors.h"

namespace tarvolin::actions {
namespace {

// Both confirmation phases count as open, so Confirm and Cancel accept either one.
bool Confirming(actions::Phase phase) {
  return phase == actions::Phase::Confirming || phase == actions::Phase::ConfirmingClusterStop;
}

// The cluster looked at the action and said no; any other failure means it
// could not be sent or the reply was unusable in another way.
Outcome SendFailureOutcome(const std::optional<ClassifiedError>& c) {
  // A missing classification (nullopt) also yields Failed, like any unlisted kind.
  if (c && (c->Kind == model::Name(model::FailureKind::kConflict) ||
            c->Kind == model::Name(model::FailureKind::kNotEntitled) ||
            c->Kind == model::Name(model::FailureKind::kBadResponse))) {
    return Outcome::Refused;
  }
  return Outcome::Failed;
}

// Matches only a classified conflict carrying `code`; another kind with the same code does not
// match.
bool IsConflict(const std::optional<ClassifiedError>& c, model::ErrorCode code) {
  return c && c->Kind == model::Name(model::FailureKind::kConflict) &&
         c->Code == model::Name(code);
}

// The state recorded as the node's state before the action.
std::string StartState(const Prompt& prompt) {
  // Leaving emergency always starts from the emergency state, whatever State the prompt holds.
  if (IsADAction(prompt.Action)) return std::string(kStateADEmergency);
  return prompt.State;
}

}  // namespace

// A null logger becomes a discarding one, so finish can log without checking for null.
Manager::Manager(Backend* backend, Log* journal, std::shared_ptr<logs::Logger> logger,
                 Identity who)
    : backend_(backend),
      journal_(journal),
      logger_(logger ? std::move(logger) : logs::Logger::Discard()),
      who_(std::move(who)),
      now_(SystemNow) {}

// Closing here joins every task thread before the members those tasks use are destroyed.
Manager::~Manager() { Close(); }

void Manager::SetOnUpdate(UpdateFunc onUpdate) {
  MutexLock lock(&mu_);
  onUpdate_ = std::move(onUpdate);
}

void Manager::SetVerifyEvery(std::chrono::milliseconds every) {
  MutexLock lock(&mu_);
  verifyEvery_ = every;
}

void Manager::SetVerifyFor(std::chrono::milliseconds window) {
  MutexLock lock(&mu_);
  verifyFor_ = window;
}

void Manager::SetVerifyADFor(std::chrono::milliseconds window) {
  MutexLock lock(&mu_);
  verifyADFor_ = window;
}

void Manager::SetClock(Clock now) {
  MutexLock lock(&mu_);
  // An empty Clock falls back to SystemNow, so now() never calls an empty function.
  now_ = now ? std::move(now) : Clock(SystemNow);
}

// Copies the clock under mu_ and calls it after releasing the lock.
TimePoint Manager::now() const {
  Clock clock;
  {
    MutexLock lock(&mu_);
    clock = now_;
  }
  return clock();
}

Result<Prompt> Manager::Prepare(const model::Summary& summary, bool fresh, int64_t nodeID,
                                std::string_view action) {
  // These checks and BuildPrompt run without the mutex. Only the closed and in-progress checks and
  // the insertion are locked, so two Prepare calls for one node cannot both succeed.
  if (!IsKnownAction(action)) return Fail(std::string(kErrUnknownAction));
  std::optional<model::Node> node = summary.FindNode(nodeID);
  if (!node) return Fail(std::string(kErrNodeNotInState));
  if (IsADAction(action) && !node->ADEmergency) return Fail(std::string(kErrNotInADEmergency));

  Prompt prompt = BuildPrompt(action, fresh, *node, summary);
  // Becomes the record's StartedAt; reopen keeps it, so a retried action reports its first
  // confirmation time.
  const TimePoint started = now();
  MutexLock lock(&mu_);
  if (closed_) return Fail(std::string(kErrClosed));
  // An entry in any phase blocks a new Prepare; only done and Cancel remove it.
  if (machines_.contains(nodeID)) return Fail(std::string(kErrInProgress));
  machines_[nodeID] = Machine{.phase = actions::Phase::Confirming,
                              .prompt = prompt,
                              .clusterStop = false,
                              .started = started};
  return prompt;
}

Result<bool> Manager::Confirm(int64_t nodeID, bool clusterStopConfirmed) {
  Update update{.NodeID = nodeID};
  Job job;
  std::vector<std::jthread> ended;
  {
    MutexLock lock(&mu_);
    if (closed_) return Fail(std::string(kErrClosed));
    auto it = machines_.find(nodeID);
    if (it == machines_.end() || !Confirming(it->second.phase)) {
      return Fail(std::string(kErrNoConfirmation));
    }
    Machine& m = it->second;
    // Example: when NeedsClusterStop is set, Confirm(id, false) moves to ConfirmingClusterStop and
    // returns true. The page then calls Confirm(id, true), which passes Confirming() and sends
    // with clusterStop set.
    if (m.prompt.NeedsClusterStop && !clusterStopConfirmed) {
      m.phase = actions::Phase::ConfirmingClusterStop;
      update.Phase = m.phase;
      update.Prompt = m.prompt;
    } else {
      m.phase = actions::Phase::Sending;
      // A flag given when no cluster stop is needed is ignored.
      m.clusterStop = clusterStopConfirmed && m.prompt.NeedsClusterStop;
      job = Job{.prompt = m.prompt, .clusterStop = m.clusterStop, .started = m.started};
      update.Phase = m.phase;
      // Counted before the task exists, so that Close waits for it.
      ++running_;
      // Threads of tasks that already ended are collected here and joined below, so tasks_ does
      // not keep a thread for every finished action.
      ended = takeEnded();
    }
  }
  ended.clear();  // Joins threads of ended actions, without the mutex.
  emit(update);
  if (update.Phase == actions::Phase::ConfirmingClusterStop) return true;

  bool started = false;
  std::string startError;
  {
    MutexLock lock(&mu_);
    // Task ids only grow, so the new task of a reopened action never takes the key of an earlier
    // thread still held in tasks_.
    const uint64_t task = nextTask_++;
    try {
      // `this` outlives the task: Close, also run by the destructor, joins it.
      tasks_.emplace(task, std::jthread([this, task, job] {
                       run(job);
                       taskEnded(task);
                     }));
      started = true;
    } catch (const std::system_error& e) {
      --running_;
      cv_.SignalAll();
      startError = e.what();
    }
  }
  if (!started) {
    done(job, Outcome::Failed, job.prompt.State,
         Error("cannot start the node action: " + startError));
  }
  // False is also returned when the thread could not start; that failure arrives through the Idle
  // Update that done emits.
  return false;
}

void Manager::Cancel(int64_t nodeID) {
  std::optional<Machine> cancelled;
  {
    MutexLock lock(&mu_);
    auto it = machines_.find(nodeID);
    // Entries that are Sending or Verifying are left alone, because their task will end them.
    if (it == machines_.end() || !Confirming(it->second.phase)) return;
    cancelled = std::move(it->second);
    machines_.erase(it);
  }
  // Nothing was sent, so the starting state is recorded as the observed state.
  finish(cancelled->started, Outcome::Cancelled, StartState(cancelled->prompt), cancelled->prompt,
         std::nullopt);
}

actions::Phase Manager::Phase(int64_t nodeID) const {
  MutexLock lock(&mu_);
  auto it = machines_.find(nodeID);
  return it == machines_.end() ? actions::Phase::Idle : it->second.phase;
}

bool Manager::Busy(int64_t nodeID) const { return Phase(nodeID) != actions::Phase::Idle; }

std::map<int64_t, actions::Phase> Manager::Phases() const {
  MutexLock lock(&mu_);
  std::map<int64_t, actions::Phase> phases;
  // Idle phases are left out, so the map holds only nodes whose action is under way.
  for (const auto& [id, machine] : machines_) {
    if (machine.phase != actions::Phase::Idle) phases.emplace(id, machine.phase);
  }
  return phases;
}

// Sets closed_ and wakes pause() first, then cancels the context so sends and reads return. It
// then waits for running_ to reach zero, which every task does through taskEnded after its record.
// Threads are swapped out and joined only after that, without the mutex, because a thread may
// still be returning from taskEnded.
void Manager::Close() {
  {
    MutexLock lock(&mu_);
    closed_ = true;
    cv_.SignalAll();
  }
  stop_.request_stop();
  std::map<uint64_t, std::jthread> tasks;
  {
    MutexLock lock(&mu_);
    while (running_ > 0) cv_.Wait();
    tasks.swap(tasks_);
    // Ids in ended_ refer to threads now held in `tasks`, which are joined just below.
    ended_.clear();
  }
  tasks.clear();  // Every task has ended its action; this only joins the threads.
}

void Manager::run(const Job& job) {
  const int64_t nodeID = job.prompt.NodeID;
  const std::string& action = job.prompt.Action;
  const bool ad = IsADAction(action);

  model::ActionOutcome reply;
  if (ad) {
    reply = backend_->LeaveADEmergency(context(), nodeID);
  } else {
    const model::ActionRequest request{.Action = action,
                                       .ExpectedState = job.prompt.State,
                                       .ConfirmClusterStop = job.clusterStop};
    reply = backend_->NodeAction(context(), nodeID, request);
  }
  // A failed send never reaches Verifying; the handlers either reopen the confirmation or end the
  // action.
  if (!reply.Result) {
    if (ad) {
      handleADSendError(job, reply.Result.error(), reply.ConflictNode);
    } else {
      handleSendError(job, reply.Result.error(), reply.ConflictNode);
    }
    return;
  }

  setPhase(nodeID, actions::Phase::Verifying);
  emit(Update{.NodeID = nodeID, .Phase = actions::Phase::Verifying});

  // Starts from the node state in the send reply, or from the emergency state when leaving it,
  // until a read shows otherwise.
  std::string observed = ad ? std::string(kStateADEmergency) : reply.Result->Node.State;
  std::chrono::milliseconds window;
  {
    MutexLock lock(&mu_);
    window = ad ? verifyADFor_ : verifyFor_;
  }
  const TimePoint deadline = now() + window;
  for (;;) {
    // lastErr is reset on each pass, so Unconfirmed carries only the error of the final read.
    std::optional<Error> lastErr;
    Result<model::Summary> summary = backend_->FetchSummary(context());
    if (summary) {
      // A node missing from the state keeps the previous observation.
      if (std::optional<model::Node> node = summary->FindNode(nodeID)) {
        observed = ObservedState(action, *node);
        if (TargetReached(action, observed)) {
          done(job, Outcome::Confirmed, observed, std::nullopt);
          return;
        }
      }
    } else {
      lastErr = summary.error();
    }
    // The deadline is checked after a read, so a window of zero still reads the state once before
    // ending Unconfirmed.
    if (!(now() < deadline)) {
      done(job, Outcome::Unconfirmed, observed, std::move(lastErr));
      return;
    }
    if (!pause()) {
      done(job, Outcome::Unconfirmed, observed, Error(std::string(kErrVerificationInterrupted)));
      return;
    }
  }
}

void Manager::handleSendError(const Job& job, const Error& err,
                              const std::optional<model::Node>& conflict) {
  const std::optional<ClassifiedError> c = AsClassified(err);
  const int64_t nodeID = job.prompt.NodeID;
  // On a state change the confirmation reopens so the operator confirms what the node shows now. A
  // successful fresh read rebuilds the whole prompt (fresh = true); otherwise only State takes the
  // conflict node's state. Without a conflict node the old state stays, though StateChanged is
  // still set.
  if (IsConflict(c, model::ErrorCode::kStateChanged)) {
    Prompt prompt = job.prompt;
    if (conflict) {
      prompt.State = conflict->State;
      Result<model::Summary> summary = backend_->FetchSummary(context());
      if (summary) {
        if (std::optional<model::Node> node = summary->FindNode(nodeID)) {
          prompt = BuildPrompt(prompt.Action, true, *node, *summary);
        }
      }
    }
    prompt.StateChanged = true;
    reopen(nodeID, actions::Phase::Confirming, prompt);
    return;
  }
  // Reopens straight into the cluster-stop confirmation, with NeedsClusterStop forced on, so the
  // next Confirm must carry the flag.
  if (IsConflict(c, model::ErrorCode::kLastServingNode)) {
    Prompt prompt = job.prompt;
    prompt.NeedsClusterStop = true;
    reopen(nodeID, actions::Phase::ConfirmingClusterStop, prompt);
    return;
  }
  // Nothing changed on the node, so its prompt state stands as the observed state.
  done(job, SendFailureOutcome(c), job.prompt.State, err);
}

// Leaving emergency is never reopened. Its conflicts end the action, with the observed state taken
// from the conflict node and then from a fresh read when one succeeds.
void Manager::handleADSendError(const Job& job, const Error& err,
                                const std::optional<model::Node>& conflict) {
  const std::optional<ClassifiedError> c = AsClassified(err);
  const std::string& action = job.prompt.Action;
  std::string observed(kStateADEmergency);
  if (IsConflict(c, model::ErrorCode::kStateChanged)) {
    if (conflict) observed = ObservedState(action, *conflict);
    Result<model::Summary> summary = backend_->FetchSummary(context());
    if (summary) {
      if (std::optional<model::Node> node = summary->FindNode(job.prompt.NodeID)) {
        observed = ObservedState(action, *node);
      }
    }
  }
  done(job, SendFailureOutcome(c), observed, err);
}

// The task returns after this and decrements running_; the next Confirm on the reopened entry
// starts a new task.
void Manager::reopen(int64_t nodeID, actions::Phase phase, const Prompt& prompt) {
  {
    MutexLock lock(&mu_);
    auto it = machines_.find(nodeID);
    if (it != machines_.end()) {
      it->second.phase = phase;
      it->second.prompt = prompt;  // `started` stays: it is the same action
    }
  }
  emit(Update{.NodeID = nodeID, .Phase = phase, .Prompt = prompt});
}

// The entry is erased before the final Update, so a callback sees Idle and can Prepare again at
// once.
void Manager::done(const Job& job, Outcome outcome, std::string_view observed,
                   std::optional<Error> err) {
  {
    MutexLock lock(&mu_);
    machines_.erase(job.prompt.NodeID);
  }
  finish(job.started, outcome, observed, job.prompt, std::move(err));
}

void Manager::finish(TimePoint started, Outcome outcome, std::string_view observed,
                     const Prompt& prompt, std::optional<Error> err) {
  Record record;
  // A failed NewID still writes the record, with an empty ID.
  if (Result<std::string> id = NewID()) {
    record.ID = std::move(*id);
  } else {
    logger_->Error("action record id failed", "error", id.error());
  }
  record.ProfileID = who_.ProfileID;
  record.ClusterName = who_.ClusterName;
  record.NodeID = prompt.NodeID;
  record.NodeName = prompt.NodeName;
  record.Action = prompt.Action;
  record.WindowsUser = who_.WindowsUser;
  record.CertUsername = who_.CertUsername;
  record.PreviousState = StartState(prompt);
  record.ExpectedState = std::string(ExpectedState(prompt.Action));
  record.ObservedState = std::string(observed);
  record.Outcome = std::string(OutcomeName(outcome));
  if (err) record.Error = err->message();
  record.StartedAt = started;
  record.EndedAt = now();

  // A failed journal write is only logged: the outcome and the Update are unchanged.
  if (journal_ != nullptr) {
    if (Result<void> appended = journal_->Append(record); !appended) {
      logger_->Error("action log write failed", "error", appended.error());
    }
  }
  logger_->Info("node action", "cluster", record.ClusterName, "node", record.NodeName, "action",
                record.Action, "previous", record.PreviousState, "observed",
                record.ObservedState, "outcome", record.Outcome, "error", record.Error);
  emit(Update{.NodeID = prompt.NodeID,
              .Phase = actions::Phase::Idle,
              .Outcome = outcome,
              .Record = std::move(record),
              .Err = std::move(err)});
}

void Manager::setPhase(int64_t nodeID, actions::Phase phase) {
  MutexLock lock(&mu_);
  auto it = machines_.find(nodeID);
  if (it != machines_.end()) it->second.phase = phase;
}

// The callback is copied under mu_ and called outside it, so it may call back into the manager.
void Manager::emit(const Update& update) {
  UpdateFunc onUpdate;
  {
    MutexLock lock(&mu_);
    onUpdate = onUpdate_;
  }
  if (onUpdate) onUpdate(update);
}

// Uses steady_clock rather than the settable clock. The deadline is fixed before waiting, so
// signals sent for other reasons, such as another task ending, do not lengthen the pause.
bool Manager::pause() {
  MutexLock lock(&mu_);
  const auto until = std::chrono::steady_clock::now() + verifyEvery_;
  while (!closed_) {
    if (!cv_.WaitUntil(until)) break;
  }
  return !closed_;
}

// Runs on the task's own thread, which cannot join itself, so it only files its id for a later
// Confirm or Close to join.
void Manager::taskEnded(uint64_t task) {
  MutexLock lock(&mu_);
  --running_;
  ended_.push_back(task);
  cv_.SignalAll();
}

std::vector<std::jthread> Manager::takeEnded() {
  std::vector<std::jthread> threads;
  // Ids without a thread in tasks_ are skipped.
  for (uint64_t task : ended_) {
    auto it = tasks_.find(task);
    if (it == tasks_.end()) continue;
    threads.push_back(std::move(it->second));
    tasks_.erase(it);
  }
  ended_.clear();
  return threads;
}

}  // namespace tarvolin::actions
