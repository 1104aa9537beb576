// The live connection to the cluster of one profile: its API client, its node
// action manager, one observation or series per data source, and the
// pollers that keep them current (the console's main loop). The App builds a
// session when a profile is activated and stops it when the profile is
// switched, removed or locked, or at exit; a stopped session never restarts.
// The session is also the node action manager's backend.
//
// Lock order: mu_ before the application mutex and before the action
// manager's mutex. mu_ is held only for short copies and updates, never
// during a network call or a notification.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/manager.h"
#include "app/delayed_kick.h"
#include "app/poller.h"
#include "app/profiles.h"
#include "app/session_host.h"
#include "app/sources.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/stop.h"
#include "client/api.h"
#include "client/client.h"
#include "live/event_journal.h"
#include "live/observation.h"
#include "live/request_stream.h"
#include "live/sample_series.h"
#include "live/trend.h"
#include "model/cluster_settings.h"
#include "model/distribution.h"
#include "model/history.h"
#include "model/itcharter.h"
#include "model/kerberos.h"
#include "model/node_metrics.h"
#include "model/session.h"
#include "model/summary.h"

namespace tarvolin::app {

struct Snapshot;

// What a session is built from; the host builds it.
struct SessionParts {
  SessionHost* Host = nullptr;          // outlives the session
  std::shared_ptr<client::Api> Client;  // of the profile's cluster
  std::shared_ptr<logs::Logger> Logger;
  actions::Log* ActionLog = nullptr;  // the action journal; outlives the session
  std::string WindowsUser;            // the operator's account, for the journal
  Clock Now = SystemNow;
};

// A sweep over every node starts at most this often, counted from the start
// of the last one.
inline constexpr std::chrono::seconds kSweepEvery{60};
// Windows of the per-node live series.
inline constexpr std::chrono::seconds kLBLiveWindow{900};
inline constexpr std::chrono::seconds kProxyLiveWindow{3600};
// Page sizes asked of the cluster.
inline constexpr int kEventsPageSize = 200;
inline constexpr int kRequestsPageSize = 1000;
// Time limits of the commands.
inline constexpr std::chrono::seconds kRuleChangeLimit{15};
inline constexpr std::chrono::seconds kApplyLimit{90};
inline constexpr std::chrono::seconds kRecheckLimit{90};

class Session final : public actions::Backend {
 public:
  // Builds the session and its action manager; no task runs until start.
  static std::shared_ptr<Session> newSession(const Profile& profile, SessionParts parts);

  // Stops.
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the pollers; does nothing once stopped.
  void start() EXCLUDES(mu_);
  // Cancels the root token (and with it every request in flight), closes the
  // manager, stops the pollers and the follow-up timer, and drops idle
  // connections. Must not run on one of the session's own tasks.
  void stop() EXCLUDES(mu_);

  const std::string& profileID() const { return profileID_; }
  uint64_t profileSerial() const { return profileSerial_; }
  const certificates::Bundle& bundle() const { return bundle_; }
  const std::string& target() const { return target_; }
  actions::Manager& actionManager() { return *actions_; }

  // The refresh setting.
  std::chrono::milliseconds interval() const;
  void kickAll() EXCLUDES(mu_);
  // True once the identity was read and lists `name` exactly.
  bool hasFeature(std::string_view name) const EXCLUDES(mu_);
  // Records the outcome of `source` (`err` null on success): logs a change
  // of failure kind once, and locks the profile on "client_rejected".
  void handleErr(std::string_view source, const Error* err) EXCLUDES(mu_);
  // Reads the identity unless it was read successfully before.
  Result<void> ensureInfo(const Context& ctx) EXCLUDES(mu_);

  // ---- Polls ---------------------------------------------------------------
  void pollSummary(const Context& ctx) EXCLUDES(mu_);
  void pollEvents(const Context& ctx) EXCLUDES(mu_);
  void pollRequests(const Context& ctx) EXCLUDES(mu_);
  void pollHistory(const Context& ctx) EXCLUDES(mu_);
  void pollSettings(const Context& ctx) EXCLUDES(mu_);
  void pollNodeMetrics(const Context& ctx) EXCLUDES(mu_);
  void pollNodeSweep(const Context& ctx) EXCLUDES(mu_);
  void pollDistribution(const Context& ctx) EXCLUDES(mu_);
  void pollITCharter(const Context& ctx) EXCLUDES(mu_);

  // The latest summary and whether it is fresh for the refresh interval.
  std::pair<model::Summary, bool> summaryForAction() const EXCLUDES(mu_);

  // ---- actions::Backend ------------------------------------------------------
  Result<model::Summary> FetchSummary(const Context& ctx) EXCLUDES(mu_) override;
  model::ActionOutcome LeaveADEmergency(const Context& ctx, int64_t nodeID) override;
  model::ActionOutcome NodeAction(const Context& ctx, int64_t nodeID,
                                  const model::ActionRequest& request) override;

  // ---- The application's view state ------------------------------------------
  void onView(std::string_view view) EXCLUDES(mu_);
  void onOpenNode(int64_t nodeID) EXCLUDES(mu_);
  void reloadHistory() EXCLUDES(mu_);

  // ---- Commands (on the caller's thread) -----------------------------------
  // Runs a rule change with a 15 s limit; marks the rules pending on success.
  Result<void> distChange(const std::function<Result<void>(const Context&)>& op) EXCLUDES(mu_);
  Result<int64_t> saveRule(int64_t ruleID, const model::DistRuleInput& input) EXCLUDES(mu_);
  Result<void> deleteRule(int64_t ruleID) EXCLUDES(mu_);
  Result<void> moveRule(int64_t ruleID, bool up) EXCLUDES(mu_);
  Result<model::ApplyResult> applyDistribution() EXCLUDES(mu_);
  Result<model::KerberosRecheck> recheckKerberos() EXCLUDES(mu_);
  Result<void> setFilters(std::string_view node, std::string_view client, std::string_view user,
                          std::string_view site, std::string_view status) EXCLUDES(mu_);
  void setPaused(bool paused) EXCLUDES(mu_);
  void clearEvents() EXCLUDES(mu_);

  // Copies the session's part of a snapshot into `snap`, whose OpenNode and
  // Now are already set. Takes mu_, then the manager's mutex.
  void fillSnapshot(Snapshot& snap) const EXCLUDES(mu_);

 private:
  Session(const Profile& profile, SessionParts& parts);

  void kick(Source source) EXCLUDES(mu_);
  Context commandContext(std::chrono::milliseconds limit) const;
  void addProxySample(int64_t nodeID, const model::NodeMetricsPage& page) REQUIRES(mu_);
  void updateTrendValues() REQUIRES(mu_);
  // Copies the series of the open node (nodeMetricsID_) for the snapshots:
  // once per new sample, so that a snapshot only shares them.
  void publishOpenSeries() REQUIRES(mu_);
  // The common end of the view polls: the bookkeeping, then the event.
  void finishPoll(Source source, const Error* err);
  // The shape shared by the polls of one page for one view: the settings,
  // distribution and IT charter pages.
  template <class T>
  void pollPage(const Context& ctx, Source source, live::Observation<T> Session::*obs,
                Result<T> (client::Api::*get)(const Context&) const) EXCLUDES(mu_);

  // Constant after construction.
  SessionHost& host_;  // outlives the session: the host stops it before it ends
  const std::shared_ptr<logs::Logger> log_;
  const std::string profileID_;
  const uint64_t profileSerial_;
  const certificates::Bundle bundle_;  // as loaded when the session was built
  const std::string target_;
  const std::shared_ptr<client::Api> client_;
  // The root cancellation of every poll and command of this session.
  StopSource root_;
  std::unique_ptr<actions::Manager> actions_;  // set in newSession, then constant
  DelayedKick followUp_;

  mutable Mutex mu_;
  live::Observation<model::Session> info_ GUARDED_BY(mu_);
  std::chrono::steady_clock::duration rtt_ GUARDED_BY(mu_){};
  live::Observation<model::Summary> summary_ GUARDED_BY(mu_);
  live::Observation<model::History> history_ GUARDED_BY(mu_);
  live::Observation<model::Settings> settings_ GUARDED_BY(mu_);
  live::Observation<model::NodeMetricsPage> nodeMetrics_ GUARDED_BY(mu_);
  int64_t nodeMetricsID_ GUARDED_BY(mu_) = 0;
  std::map<int64_t, live::SampleSeries> lbLive_ GUARDED_BY(mu_);
  std::map<int64_t, live::SampleSeries> pxLive_ GUARDED_BY(mu_);
  // The series of nodeMetricsID_, as publishOpenSeries last copied them.
  Shared<std::vector<live::Sample>> openLB_ GUARDED_BY(mu_);
  Shared<std::vector<live::Sample>> openProxy_ GUARDED_BY(mu_);
  TimePoint lastSweep_ GUARDED_BY(mu_);  // when the current or last sweep started
  // The nodes the current sweep has yet to fetch, in summary order; empty
  // when no sweep is under way.
  std::deque<int64_t> sweepLeft_ GUARDED_BY(mu_);
  live::Observation<model::DistributionPage> distribution_ GUARDED_BY(mu_);
  bool distPending_ GUARDED_BY(mu_) = false;
  live::Observation<model::ITCharterPage> itCharter_ GUARDED_BY(mu_);
  std::string historyRange_ GUARDED_BY(mu_);
  std::map<int64_t, live::Trend> trends_ GUARDED_BY(mu_);
  // The values of trends_, rebuilt whole whenever a trend changes; shared
  // with the snapshots.
  Shared<std::map<int64_t, std::vector<double>>> trendValues_ GUARDED_BY(mu_);
  // The features of info_, kept as a set for the views' lookups.
  Shared<std::set<std::string, std::less<>>> features_ GUARDED_BY(mu_);
  live::RequestStream requests_ GUARDED_BY(mu_);
  live::EventJournal events_ GUARDED_BY(mu_);
  std::array<std::optional<TimePoint>, kSourceCount> lastRefresh_ GUARDED_BY(mu_);
  std::map<std::string, std::string, std::less<>> lastErrKind_ GUARDED_BY(mu_);
  std::array<std::unique_ptr<Poller>, kSourceCount> pollers_ GUARDED_BY(mu_);
  bool stopped_ GUARDED_BY(mu_) = false;
};

// "address:port" of a certificate's cluster: the client's target label.
std::string TargetOf(const certificates::Metadata& meta);

// A client for the cluster of `bundle`, trusting only its authority;
// `connectionLife` 0 leaves the client's default.
Result<std::shared_ptr<client::Client>> NewClientFor(
    const certificates::Bundle& bundle, std::shared_ptr<logs::Logger> logger,
    std::chrono::seconds connectionLife = std::chrono::seconds::zero());

// Reads the identity of `profile`'s cluster with a client of its own, without
// touching the active session: "cluster — user, N ms".
Result<std::string> testProfile(std::shared_ptr<logs::Logger> logger, const Profile& profile);

}  // namespace tarvolin::app
