// The one long-lived object behind the window: the imported profiles, the
// console settings, the vault, the action journal, the operator's view state
// and at most one active cluster session. The controller calls it; the
// session's tasks call back into it; every change reaches the user interface
// through one notification callback.
//
// Lock order: the session mutex before the application mutex (and before the
// action manager's); nothing takes the session mutex while holding mu_. No
// lock is held during a network call, a notification, or while a session is
// built or stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "actions/journal.h"
#include "actions/types.h"
#include "app/event.h"
#include "app/node_sort.h"
#include "app/poller.h"
#include "app/profiles.h"
#include "app/session_host.h"
#include "app/settings.h"
#include "app/snapshot.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "logs/logger.h"
#include "model/distribution.h"
#include "model/kerberos.h"
#include "platform/protector.h"
#include "vault/data.h"
#include "vault/store.h"

namespace tarvolin::app {

class Session;

// Fixed texts of the App's refusals.
inline constexpr std::string_view kErrNoActiveCluster = "no active cluster";
inline constexpr std::string_view kErrUnknownProfile = "unknown profile";
inline constexpr std::string_view kErrNoKerberosRecheck =
    "this cluster version cannot check Kerberos again on request";
inline constexpr std::string_view kErrNoNodeActions =
    "this cluster version does not allow node actions from the console";
// What an import says when the vault could not be written; the error with
// the identity ErrNotStored carries the store's own reason as its message.
inline constexpr std::string_view kErrNotStored = "the certificate could not be stored";
extern const ErrorId ErrNotStored;

// The view shown at start.
inline constexpr std::string_view kStartView = "topology";
// The action journal's file in the configuration folder.
inline constexpr std::string_view kActionLogFileName = "actions.jsonl";
// How long after a Kerberos recheck that asked nodes to check again the
// summary is refreshed once more.
inline constexpr std::chrono::milliseconds kKerberosFollowUp{6000};
// How long one run of the node metrics sweep may start calls: a sweep of a
// large cluster is done in slices, each going on where the last stopped.
inline constexpr std::chrono::milliseconds kNodeSweepSlice{10000};
// How many journal records the action log view shows.
inline constexpr int kJournalShown = 500;

struct Dirs {
  std::filesystem::path Config;  // configuration folder
  std::filesystem::path Logs;    // log folder
};

struct Options {
  app::Dirs Dirs;
  std::shared_ptr<logs::Logger> Logger;  // a discarding one when null
  // Seals the vault; the current user's protector when null.
  std::shared_ptr<const platform::Protector> Protector;
  NotifyFunc Notify;  // a no-op when empty
  std::string Version;
  // Test hooks: the clock of every time the application records, the delay
  // of the summary refresh that follows a Kerberos recheck, the length of a
  // slice of the node metrics sweep, and how long the session's client
  // reuses a connection (0: the client's own default).
  Clock Now = SystemNow;
  std::chrono::milliseconds KerberosFollowUp = kKerberosFollowUp;
  std::chrono::milliseconds NodeSweepSlice = kNodeSweepSlice;
  std::chrono::seconds ConnectionLife{0};
};

// What Import does once the profile is stored: open it as the active cluster
// (the import view), or leave it as the profile to open at the next start
// and start nothing (the -import command, which ends right after).
enum class AfterImport { kActivate, kStoreOnly };

// What Import returns: the new profile's view (empty when nothing was
// stored) and the error of the import (ErrNotUsable for the certificate,
// ErrNotStored for the vault) or of the activation that followed.
struct ImportResult {
  ProfileView View;
  std::optional<Error> Err;
};

// The App is its sessions' host; only they see it as one.
class App final : private SessionHost {
 public:
  // Narrows the configuration and log folders and the vault key to their
  // owner (KeepPrivate, logged), then loads the settings and the vault and
  // every stored certificate. Never fails.
  static std::unique_ptr<App> New(Options options);
  // Closes.
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- Life cycle and profiles ---------------------------------------------
  // Activates the start profile, if there is one; its errors are dropped.
  void Start() EXCLUDES(mu_);
  // Stops the active session and every task of the application.
  void Close() EXCLUDES(mu_);
  ImportResult Import(const std::filesystem::path& path, std::string_view password,
                      AfterImport after = AfterImport::kActivate) EXCLUDES(mu_);
  // Forgets the profile. Its own session is stopped and the start profile
  // activated; the session of another profile runs on untouched.
  Result<void> Remove(std::string_view profileID) EXCLUDES(mu_);
  Result<void> Activate(std::string_view profileID) EXCLUDES(mu_);
  // Most recently used first.
  std::vector<ProfileView> Profiles() const EXCLUDES(mu_);
  // True when no profile is usable (also with none at all).
  bool Locked() const EXCLUDES(mu_);
  // "cluster — user, N ms" from the cluster's answer, without activating.
  Result<std::string> TestConnection(std::string_view profileID) EXCLUDES(mu_);

  // ---- Accessors -------------------------------------------------------------
  const std::shared_ptr<logs::Logger>& Logger() const { return log_; }
  const app::Dirs& Dirs() const { return dirs_; }
  actions::Log& ActionLog() { return *actionLog_; }
  const std::string& Version() const { return version_; }
  std::string View() const EXCLUDES(mu_);
  int64_t OpenNode() const EXCLUDES(mu_);
  std::string Search() const EXCLUDES(mu_);
  app::NodeSort NodeSort() const EXCLUDES(mu_);
  app::Settings Settings() const EXCLUDES(mu_);

  // ---- View state and settings --------------------------------------------
  void SetView(std::string_view view) EXCLUDES(mu_);
  void SetOpenNode(int64_t nodeID) EXCLUDES(mu_);
  void SetSearch(std::string_view search) EXCLUDES(mu_);
  // The node table's order; kept for the run like the search.
  void SetNodeSort(app::NodeSort sort) EXCLUDES(mu_);
  void RefreshNow() EXCLUDES(mu_);
  Result<void> SetRefresh(int seconds) EXCLUDES(mu_);
  Result<void> SetHistoryRange(std::string_view range) EXCLUDES(mu_);
  Result<void> SetLanguage(std::string_view language) EXCLUDES(mu_);

  // ---- Forwarded to the active session -------------------------------------
  Result<void> SetRequestFilters(std::string_view node, std::string_view client,
                                 std::string_view user, std::string_view site,
                                 std::string_view status) EXCLUDES(mu_);
  void PauseRequests(bool paused) EXCLUDES(mu_);
  void ClearEvents() EXCLUDES(mu_);
  Result<int64_t> SaveRule(int64_t ruleID, const model::DistRuleInput& input) EXCLUDES(mu_);
  Result<void> DeleteRule(int64_t ruleID) EXCLUDES(mu_);
  Result<void> MoveRule(int64_t ruleID, bool up) EXCLUDES(mu_);
  Result<model::ApplyResult> ApplyDistribution() EXCLUDES(mu_);
  Result<model::KerberosRecheck> RecheckKerberos() EXCLUDES(mu_);
  Result<actions::Prompt> PrepareAction(int64_t nodeID, std::string_view action) EXCLUDES(mu_);
  Result<bool> ConfirmAction(int64_t nodeID, bool clusterStopConfirmed) EXCLUDES(mu_);
  void CancelAction(int64_t nodeID) EXCLUDES(mu_);

  // ---- Snapshot ---------------------------------------------------------------
  // Safe from any thread; see snapshot.h.
  app::Snapshot Snapshot() const EXCLUDES(mu_);
  // How many snapshots were taken so far (for the benchmarks).
  uint64_t SnapshotsTaken() const { return snapshotsTaken_.load(std::memory_order_relaxed); }

 private:
  explicit App(Options options);

  // The active session, or null.
  std::shared_ptr<Session> session() const EXCLUDES(mu_);
  // Reads the action journal again on the reader's task, which the first
  // call starts; the read ends with JournalChanged.
  void readJournal() EXCLUDES(mu_);
  // Sends `body` with a snapshot taken now to the notification callback.
  // Never under a lock.
  void emit(EventBody body) const;
  TimePoint now() const { return now_(); }

  // ---- SessionHost -------------------------------------------------------------
  TimePoint Now() const override;
  std::chrono::milliseconds RefreshInterval() const override EXCLUDES(mu_);
  std::string HistoryRange() const override EXCLUDES(mu_);
  std::string CurrentView() const override EXCLUDES(mu_);
  int64_t CurrentOpenNode() const override EXCLUDES(mu_);
  std::chrono::milliseconds KerberosFollowUp() const override;
  std::chrono::milliseconds NodeSweepSlice() const override;
  // Re-evaluates the certificate of the session's profile at the current
  // time and returns the refreshed bundle status and reason.
  std::pair<certificates::Status, std::string> EvaluateProfile(const Session& sess) override
      EXCLUDES(mu_);
  // Drops `sess` if it is still the active one, marks its profile refused by
  // the cluster when `refused`, stops it on a task of its own and tells the
  // operator.
  void LockProfile(Session* sess, bool refused, const std::string& reason) override
      EXCLUDES(mu_);
  void Emit(EventBody body) override;

  // REQUIRES: mu_ held. Writes the profile list to the vault; a failure is
  // logged ("vault write failed") and returned, for the callers that undo
  // what could not be stored.
  Result<void> saveLocked() REQUIRES(mu_);
  ProfileView viewOf(const Profile& profile) const REQUIRES(mu_);
  Profile* findProfile(std::string_view id) REQUIRES(mu_);
  Profile* findSerial(uint64_t serial) REQUIRES(mu_);
  // Stops `sess` on a task that Close joins; used where the caller is one of
  // the session's own tasks, which the stop waits for.
  void stopLater(std::shared_ptr<Session> sess) REQUIRES(mu_);

  // Constant after construction.
  const app::Dirs dirs_;
  const std::shared_ptr<logs::Logger> log_;
  const std::shared_ptr<actions::Log> actionLog_;
  const NotifyFunc notify_;
  const std::string version_;
  const std::string windowsUser_;
  const Clock now_;
  const std::chrono::milliseconds kerberosFollowUp_;
  const std::chrono::milliseconds nodeSweepSlice_;
  const std::chrono::seconds connectionLife_;
  mutable std::atomic<uint64_t> snapshotsTaken_{0};

  mutable Mutex mu_;
  vault::Store store_ GUARDED_BY(mu_);
  app::Settings settings_ GUARDED_BY(mu_);
  vault::Data data_ GUARDED_BY(mu_);
  std::vector<Profile> profiles_ GUARDED_BY(mu_);
  uint64_t nextSerial_ GUARDED_BY(mu_) = 1;
  std::shared_ptr<Session> sess_ GUARDED_BY(mu_);
  std::string view_ GUARDED_BY(mu_){kStartView};
  int64_t openNode_ GUARDED_BY(mu_) = 0;
  std::string search_ GUARDED_BY(mu_);
  app::NodeSort nodeSort_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
  Shared<JournalTail> journal_ GUARDED_BY(mu_);
  StopSource stop_;  // ends the journal reader
  std::unique_ptr<Poller> journalReader_ GUARDED_BY(mu_);
  // Tasks stopping locked sessions; joined by Close.
  std::vector<std::jthread> stoppers_ GUARDED_BY(mu_);
};

}  // namespace tarvolin::app
