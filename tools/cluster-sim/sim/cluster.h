// The simulated cluster: a load balancer (optionally a failover pair) in front
// of proxy nodes on several sites, whose figures move with time, whose nodes
// change state on request (and, unless calm, by themselves), and which keeps
// an event journal, a request stream, distribution rules, IT-charter
// acceptances and Kerberos diagnoses. Every answer of the console API is
// computed here; the routes only turn them into replies.
//
// Deterministic: the same configuration (seed included), the same clock
// readings and the same calls give the same answers. Time advances in whole
// seconds of the injected clock at each call; nothing runs in the background.
// Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"
#include "model/actions.h"
#include "model/cluster_settings.h"
#include "model/distribution.h"
#include "model/history.h"
#include "model/itcharter.h"
#include "model/kerberos.h"
#include "model/node_metrics.h"
#include "model/requests.h"
#include "model/session.h"
#include "model/summary.h"
#include "sim/api_failure.h"
#include "sim/cluster_config.h"
#include "sim/distribution_rules.h"
#include "sim/event_log.h"
#include "sim/figures.h"
#include "sim/request_log.h"
#include "sim/rng.h"

namespace tarvolin::sim {

// A change of one node's simulated condition, from the control endpoint or a
// scenario. Absent fields stay as they are.
struct NodeOverride {
  int64_t ID = 0;
  std::optional<NodeState> State;  // the observed state to show from now on
  std::optional<std::string> Reason;
  std::optional<bool> ADEmergency;
  // A Kerberos issue kind ("kinit_failed", ...) to report, or "" to clear it.
  std::optional<std::string> Kerberos;
  std::optional<bool> KerberosClearsOnRecheck;
  std::optional<bool> Metrics;  // the node sends metrics reports
};

// Seconds between two history points of a range ("1h", "6h", "24h"), or 0.
int64_t HistoryStepSeconds(std::string_view range);

// At most this many nodes are listed in a history, so that the reply stays
// far below the client's size limit on clusters of thousands of nodes.
inline constexpr size_t kMaxHistoryNodes = 256;

class Cluster {
 public:
  Cluster(ClusterConfig config, Clock now);
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  const ClusterConfig& config() const { return config_; }

  // The console API, one operation per endpoint. `user` names the operator
  // in events.
  model::Session Session(std::string username, std::vector<std::string> rights,
                         std::vector<std::string> features) EXCLUDES(mu_);
  model::Summary Summary() EXCLUDES(mu_);
  // `limit` 0 or less means 200; above 500 means 500.
  model::EventsPage Events(int64_t sinceMs, int limit) EXCLUDES(mu_);
  ApiResult<model::RequestsPage> Requests(std::optional<int64_t> afterMs, int max,
                                          const model::RequestFilters& filters) EXCLUDES(mu_);
  ApiResult<model::History> History(std::string_view range) EXCLUDES(mu_);
  model::Settings Settings() EXCLUDES(mu_);
  ApiResult<model::NodeMetricsPage> NodeMetrics(int64_t nodeID) EXCLUDES(mu_);
  model::DistributionPage Distribution() EXCLUDES(mu_);
  ApiResult<int64_t> CreateRule(const model::DistRuleInput& in) EXCLUDES(mu_);
  ApiResult<void> UpdateRule(int64_t id, const model::DistRuleInput& in) EXCLUDES(mu_);
  ApiResult<void> DeleteRule(int64_t id) EXCLUDES(mu_);
  ApiResult<void> MoveRule(int64_t id, bool up) EXCLUDES(mu_);
  ApiResult<model::ApplyResult> ApplyDistribution(std::string_view user) EXCLUDES(mu_);
  model::ITCharterPage ITCharter() EXCLUDES(mu_);
  model::KerberosRecheck RecheckKerberos(std::string_view user) EXCLUDES(mu_);
  ApiResult<model::ActionResult> NodeAction(int64_t nodeID, const model::ActionRequest& req,
                                            std::string_view user) EXCLUDES(mu_);
  ApiResult<model::ActionResult> LeaveADEmergency(int64_t nodeID, std::string_view user)
      EXCLUDES(mu_);

  // Control of the simulated conditions.
  ApiResult<void> Override(const NodeOverride& change) EXCLUDES(mu_);
  // A Kerberos issue kind on the balancer, or "" to clear it.
  void SetBalancerKerberos(const std::string& kind, bool clearsOnRecheck) EXCLUDES(mu_);
  // An unavailable balancer refuses node actions with "haproxy_unavailable".
  void SetBalancerAvailable(bool available) EXCLUDES(mu_);
  void SetRequestRate(double perSecond) EXCLUDES(mu_);
  void SetSpontaneous(bool on) EXCLUDES(mu_);
  void SetITCharterEnabled(bool on) EXCLUDES(mu_);

  // Bounded stores, for tests of the memory bounds.
  size_t EventCount() EXCLUDES(mu_);
  size_t RequestLineCount() EXCLUDES(mu_);

 private:
  enum class Health { Up, Partial, Down };
  enum class Admin { Ready, Drain, Maint };

  struct Transition {
    int64_t TsMs;
    NodeState From;
    NodeState To;
  };

  struct SimNode {
    int64_t ID = 0;
    std::string Name, Address, Site;
    int SiteIndex = 0;
    int Port = 3128;
    int Weight = 100;
    Health health = Health::Up;
    Admin admin = Admin::Ready;
    bool configuredEnabled = true;
    std::optional<std::string> healthReason;  // why the node is partial or down
    std::optional<std::string> adminReason;   // who drained, disabled or removed it
    bool adEmergency = false;
    std::optional<model::KerberosIssue> kerberos;
    bool kerberosClearsOnRecheck = false;
    bool metrics = true;
    bool oldAgent = false;  // an older agent leaves some figures out
    int64_t startedMs = 0;
    int64_t recoverAtMs = 0;  // end of a spontaneous fault; 0 for none
    NodeState shown = NodeState::Up;
    std::deque<Transition> transitions;  // bounded, oldest first
  };

  struct Pending {
    size_t node;
    std::string action;  // a node action, "leave_ad_emergency" or "kerberos_fix"
    int64_t dueMs;
    std::string user;
  };

  struct Acceptance {
    int64_t AtMs;
    int64_t Charter;
    uint16_t User;
  };

  int64_t NowMs() const;
  void Advance() REQUIRES(mu_);
  void Tick(int64_t tickMs) REQUIRES(mu_);
  // Keeps pending_ in due order (equal times in the order added).
  void AddPending(Pending p) REQUIRES(mu_);
  void RunPending(int64_t uptoMs) REQUIRES(mu_);
  void Complete(const Pending& p) REQUIRES(mu_);
  void Spontaneous(int64_t tickMs) REQUIRES(mu_);
  void GenerateRequests(int64_t secondStartMs) REQUIRES(mu_);

  static NodeState Observed(const SimNode& n);
  // Records and announces a change of `n`'s observed state.
  void Commit(SimNode& n, int64_t tsMs, std::string_view why) REQUIRES(mu_);
  NodeState StateAt(const SimNode& n, int64_t tsMs) const REQUIRES(mu_);
  bool Busy(size_t node) const REQUIRES(mu_);
  // True when no node but `except` serves, counting accepted actions that
  // have not shown yet.
  bool LastServing(size_t except) const REQUIRES(mu_);

  model::Node NodeRecord(const SimNode& n, int64_t nowMs) const REQUIRES(mu_);
  model::LoadBalancer BalancerRecord(int64_t nowMs, const std::vector<model::Node>& nodes) const
      REQUIRES(mu_);
  model::KerberosIssue MakeIssue(const std::string& kind, const std::string& host,
                                 int64_t nowMs) const;
  std::set<int64_t> NodeIDs() const REQUIRES(mu_);
  std::optional<size_t> FindNode(int64_t id) const REQUIRES(mu_);

  const ClusterConfig config_;  // Constant after construction.
  const Clock now_;
  const int64_t startMs_;

  Mutex mu_;
  Rng rng_ GUARDED_BY(mu_);
  std::vector<SimNode> nodes_ GUARDED_BY(mu_);
  std::vector<std::string> nodeNames_ GUARDED_BY(mu_);  // request lines name nodes by index
  std::vector<Pending> pending_ GUARDED_BY(mu_);  // in due order
  EventLog events_ GUARDED_BY(mu_);
  RequestLog requests_ GUARDED_BY(mu_);
  DistributionRules rules_ GUARDED_BY(mu_);
  std::deque<Acceptance> acceptances_ GUARDED_BY(mu_);
  int64_t acceptanceTotal_ GUARDED_BY(mu_) = 0;
  std::vector<int64_t> charterCounts_ GUARDED_BY(mu_);
  bool itCharter_ GUARDED_BY(mu_) = true;
  std::optional<model::KerberosIssue> lbKerberos_ GUARDED_BY(mu_);
  bool lbKerberosClearsOnRecheck_ GUARDED_BY(mu_) = false;
  bool balancerAvailable_ GUARDED_BY(mu_) = true;
  bool peerReachable_ GUARDED_BY(mu_) = true;
  int64_t peerBackAtMs_ GUARDED_BY(mu_) = 0;
  double requestRate_ GUARDED_BY(mu_);
  double requestCarry_ GUARDED_BY(mu_) = 0;
  bool spontaneous_ GUARDED_BY(mu_);
  int64_t lastTickMs_ GUARDED_BY(mu_);  // every whole second up to here is simulated
};

}  // namespace tarvolin::sim
