/*
 * Builds and drives the simulated cluster. The constructor lays out nodes across sites and seeds
 * demo faults, distribution rules, charter acceptances and a few seconds of traffic. Every public
 * call takes the mutex and calls Advance, which replays each whole second of the injected clock
 * since the last call: due pending actions, that second's requests, then the tick that ends
 * faults, restores the failover peer and draws spontaneous events. Node changes go through Commit,
 * which records a transition and an event only when the observed state really changes. All
 * randomness comes from rng_ in a fixed call order, so reordering steps changes every later answer
 * for a seed.
 */
#include "sim/cluster.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/wire_time.h"
#include "sim/text.h"

namespace tarvolin::sim {
namespace {

using model::ErrorCode;

// Caps on per-node transition history and on the acceptance deque, whose oldest entries are popped
// first, and the event journal size.
constexpr size_t kEventCapacity = 2000;
constexpr size_t kTransitionsPerNode = 128;
constexpr size_t kAcceptanceCapacity = 1000;
// A clock that jumps further than this is caught up only over its last part.
constexpr int64_t kMaxCatchUpMs = 600'000;
// The request ring keeps about two minutes of lines, within these bounds.
constexpr size_t kMinRequestLines = 4000;
constexpr size_t kMaxRequestLines = 100'000;

constexpr std::array<std::string_view, 8> kSiteNames = {
    "dc-north", "dc-south", "dc-east", "dc-west", "hq", "branch-a", "branch-b", "branch-c"};

// Indexes past the eight names get generated names, so index 8 becomes "site-9".
std::string SiteName(int i) {
  if (static_cast<size_t>(i) < kSiteNames.size()) return std::string(kSiteNames[static_cast<size_t>(i)]);
  return "site-" + std::to_string(i + 1);
}

// Sites is bounded by the node count so every site gets at least one node: Nodes 3 with Sites 10
// becomes Sites 3. Negative delays become zero.
ClusterConfig Sanitize(ClusterConfig c) {
  c.Nodes = std::clamp(c.Nodes, 1, kMaxNodes);
  c.Sites = std::clamp(c.Sites, 1, std::min(c.Nodes, 200));
  c.RequestRate = std::clamp(c.RequestRate, 0.0, kMaxRequestRate);
  if (c.ActionDelay.count() < 0) c.ActionDelay = {};
  if (c.ADLeaveDelay.count() < 0) c.ADLeaveDelay = {};
  return c;
}

// About two minutes of lines, assuming at least 20 per second. Rate 50 gives 6000; rate 10 gives
// 2400, raised to 4000; rate 1000 gives 120000, cut to 100000.
size_t RequestCapacity(double rate) {
  const double lines = std::ceil(std::max(rate, 20.0) * 120);
  return std::clamp(static_cast<size_t>(lines), kMinRequestLines, kMaxRequestLines);
}

// Rounds toward negative infinity, also for negative values: 1500 gives 1000, -1500 gives -2000.
int64_t FloorSecond(int64_t ms) { return ms - ((ms % 1000) + 1000) % 1000; }

// Every state other than Up and Down, including draining and maintenance, is reported as a
// warning.
std::string_view Severity(NodeState s) {
  switch (s) {
    case NodeState::Up: return "info";
    case NodeState::Down: return "critical";
    default: return "warning";
  }
}

}  // namespace

// Yields 60 points for "1h", 72 for "6h" and 96 for "24h".
int64_t HistoryStepSeconds(std::string_view range) {
  if (range == "1h") return 60;
  if (range == "6h") return 300;
  if (range == "24h") return 900;
  return 0;
}

Cluster::Cluster(ClusterConfig config, Clock now)
    : config_(Sanitize(std::move(config))),
      now_(std::move(now)),
      startMs_(model::ToUnixMs(now_())),
      rng_(config_.Seed),
      events_(Hex(static_cast<uint64_t>(startMs_)), kEventCapacity),
      requests_(RequestCapacity(config_.RequestRate)),
      requestRate_(config_.RequestRate),
      spontaneous_(config_.Spontaneous),
      lastTickMs_(FloorSecond(startMs_)) {
  // The lock is held during construction so that the guarded members are only touched under mu_.
  MutexLock lock(&mu_);
  const int n = config_.Nodes;
  // Names use at least two digits: 9 nodes give proxy-01 to proxy-09, 150 nodes give proxy-001 to
  // proxy-150.
  const int width = std::max<int>(2, static_cast<int>(std::to_string(n).size()));
  for (int i = 0; i < n; ++i) {
    SimNode node;
    node.ID = i + 1;
    node.Name = Cat("proxy-", ZeroPad(i + 1, static_cast<size_t>(width)));
    // Sites are assigned round robin and k counts earlier nodes on the same site. With 3 sites,
    // index 4 lands on site 1 with k 1 and address 10.11.0.12.
    node.SiteIndex = i % config_.Sites;
    node.Site = SiteName(node.SiteIndex);
    const int k = i / config_.Sites;
    node.Address = Cat("10.", 10 + node.SiteIndex % 200, ".", k / 250, ".", k % 250 + 11);
    // In each block of five nodes, index 3 gets half weight and index 4 runs the older agent.
    node.Weight = i % 5 == 3 ? 50 : 100;
    node.oldAgent = i % 5 == 4;
    // Uptime starts three to four days before start; it is derived from a hash of seed and index,
    // not from rng_, so it does not shift the random sequence.
    node.startedMs = startMs_ - 86'400'000LL * 3 - static_cast<int64_t>(Hash(config_.Seed, 7, i) % 86'400'000);
    nodes_.push_back(std::move(node));
    nodeNames_.push_back(nodes_.back().Name);
  }
  // With two or three nodes only node 2 and the last node get demo issues; node 3 gets the one
  // that clears on recheck from four nodes on.
  if (config_.DemoIssues && n >= 2) {
    nodes_[1].adEmergency = true;
    nodes_.back().kerberos = MakeIssue("spn_other_account", nodes_.back().Name, startMs_);
    if (n >= 4) {
      nodes_[2].kerberos = MakeIssue("kinit_failed", nodes_[2].Name, startMs_);
      nodes_[2].kerberosClearsOnRecheck = true;
    }
  }

  // Rule IDs are checked against the node IDs; results of Create are discarded, and the seeded
  // rules are applied once.
  const std::set<int64_t> ids = NodeIDs();
  std::vector<model::DistRuleInput> seeded;
  auto rule = [](std::string name, bool enabled, std::vector<std::string> sources,
                 std::vector<int64_t> nodes) {
    return model::DistRuleInput{.Name = std::move(name), .Enabled = enabled, .Sources = std::move(sources),
                                .NodeIDs = std::move(nodes), .SortOrder = 0};
  };
  seeded.push_back(rule("Head office", true, {"10.10.0.0/16"},
                        n >= 2 ? std::vector<int64_t>{1, 2} : std::vector<int64_t>{1}));
  if (n >= 4) {
    seeded.push_back(rule("Branch offices", true, {"10.11.0.0/16", "192.168.50.10-192.168.50.99"}, {3, 4}));
  }
  seeded.push_back(rule("Guest Wi-Fi", false, {"172.16.0.0/12"}, {n}));
  for (const model::DistRuleInput& in : seeded) (void)rules_.Create(in, ids);
  rules_.Apply();

  // Counts are indexed by charter number minus one; the history is sorted by time before counting.
  charterCounts_.assign(3, 0);
  for (int i = 0; i < 40; ++i) {
    const int64_t at = startMs_ - static_cast<int64_t>(rng_.Below(86'400'000));
    acceptances_.push_back(Acceptance{at, 1 + static_cast<int64_t>(rng_.Below(2)),
                                      static_cast<uint16_t>(1 + rng_.Below(400))});
  }
  std::sort(acceptances_.begin(), acceptances_.end(),
            [](const Acceptance& a, const Acceptance& b) { return a.AtMs < b.AtMs; });
  for (const Acceptance& a : acceptances_) ++charterCounts_[static_cast<size_t>(a.Charter - 1)];
  acceptanceTotal_ = static_cast<int64_t>(acceptances_.size());

  // A few seconds of traffic so that the request stream is not empty at first.
  for (int64_t s = lastTickMs_ - 10'000; s < lastTickMs_; s += 1000) GenerateRequests(s);
  // Logged after the warm-up traffic, with an empty node name for a cluster-wide event.
  events_.Add(startMs_, "", "system", "sim_start",
              Cat("simulated cluster ", config_.Name, " started with ", n, " nodes"));
}

int64_t Cluster::NowMs() const { return model::ToUnixMs(now_()); }

void Cluster::Advance() {
  const int64_t nowMs = NowMs();
  const int64_t target = FloorSecond(nowMs);
  // A jump of an hour simulates only the last 600 seconds.
  if (target - lastTickMs_ > kMaxCatchUpMs) lastTickMs_ = target - kMaxCatchUpMs;
  while (lastTickMs_ < target) {
    const int64_t second = lastTickMs_;
    lastTickMs_ += 1000;
    // Actions due by the end of the second run first so that their state changes already steer
    // that second's requests; the tick follows.
    RunPending(lastTickMs_);
    GenerateRequests(second);
    Tick(lastTickMs_);
  }
  // Actions due inside the current partial second run too, without a tick.
  RunPending(nowMs);
}

void Cluster::Tick(int64_t tickMs) {
  for (SimNode& n : nodes_) {
    // A spontaneous fault ends at the first tick at or after its end time.
    if (n.recoverAtMs != 0 && n.recoverAtMs <= tickMs) {
      n.recoverAtMs = 0;
      n.health = Health::Up;
      n.healthReason.reset();
      Commit(n, tickMs, "health checks pass again");
    }
  }
  if (!peerReachable_ && peerBackAtMs_ <= tickMs) {
    peerReachable_ = true;
    events_.Add(tickMs, "lb-2", "info", "failover [peer back]", "the failover peer lb-2 answers again");
  }
  if (spontaneous_) Spontaneous(tickMs);
}

void Cluster::Spontaneous(int64_t tickMs) {
  // The node, the fault kind and its length are drawn before the eligibility check, so the number
  // of draws does not depend on node state. Busy, drained or already faulty nodes are left alone.
  if (rng_.Chance(1.0 / 90)) {
    const size_t i = rng_.Below(nodes_.size());
    SimNode& n = nodes_[i];
    const bool partial = rng_.Chance(0.7);
    const int64_t lasts = 20'000 + static_cast<int64_t>(rng_.Below(100'000));
    if (n.admin == Admin::Ready && n.configuredEnabled && n.health == Health::Up && !Busy(i)) {
      n.health = partial ? Health::Partial : Health::Down;
      n.healthReason = partial ? "1 of 2 health checks failing" : "connection refused";
      n.recoverAtMs = tickMs + lasts;
      Commit(n, tickMs, *n.healthReason);
    }
  }
  // Roughly once in 1800 ticks the peer is lost, for 30 to about 120 seconds.
  if (config_.Failover && peerReachable_ && rng_.Chance(1.0 / 1800)) {
    peerReachable_ = false;
    peerBackAtMs_ = tickMs + 30'000 + static_cast<int64_t>(rng_.Below(90'000));
    events_.Add(tickMs, "lb-2", "warning", "failover [peer lost]",
                "the failover peer lb-2 does not answer");
  }
  // New acceptances fall within the last second; the deque is capped but the total and per-charter
  // counts keep growing.
  if (itCharter_ && rng_.Chance(1.0 / 20)) {
    const int64_t charter = 1 + static_cast<int64_t>(rng_.Below(2));
    acceptances_.push_back(Acceptance{tickMs - static_cast<int64_t>(rng_.Below(1000)), charter,
                                      static_cast<uint16_t>(1 + rng_.Below(400))});
    if (acceptances_.size() > kAcceptanceCapacity) acceptances_.pop_front();
    ++acceptanceTotal_;
    ++charterCounts_[static_cast<size_t>(charter - 1)];
  }
}

void Cluster::GenerateRequests(int64_t secondStartMs) {
  // The frontier moves even in seconds that produce no lines.
  requests_.SetFrontier(secondStartMs + 1000);
  // Fractions carry over: at rate 0.4 the seconds give 0, 0, then 1 with 0.2 carried.
  const double want = requestRate_ + requestCarry_;
  const auto count = static_cast<int64_t>(std::floor(want));
  requestCarry_ = want - static_cast<double>(count);
  if (count <= 0) return;

  std::vector<size_t> carrying;
  std::vector<double> cumulative;
  double total = 0;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const NodeState s = nodes_[i].shown;
    // Serving Up nodes weigh 1.0, other serving states 0.7, draining 0.2 and the rest nothing; Up
    // at weight 100 against Draining at weight 100 is 100 to 20.
    const double share = IsServing(s) ? (s == NodeState::Up ? 1.0 : 0.7)
                         : s == NodeState::Draining ? 0.2
                                                    : 0.0;
    if (share <= 0) continue;
    total += share * nodes_[i].Weight;
    carrying.push_back(i);
    cumulative.push_back(total);
  }
  if (carrying.empty()) return;

  std::vector<int64_t> offsets(static_cast<size_t>(count));
  for (int64_t& o : offsets) o = static_cast<int64_t>(rng_.Below(1000));
  // Sorted offsets keep the lines of a second in time order.
  std::sort(offsets.begin(), offsets.end());
  for (int64_t o : offsets) {
    const double pick = rng_.Uniform() * total;
    // upper_bound picks the first cumulative total above pick; the min guards pick equal to total.
    const size_t k = std::min<size_t>(
        static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), pick) -
                            cumulative.begin()),
        carrying.size() - 1);
    const SimNode& n = nodes_[carrying[k]];
    requests_.Add(RequestLog::Draw(rng_, secondStartMs + o, static_cast<int32_t>(carrying[k]),
                                   n.SiteIndex, n.adEmergency));
  }
}

NodeState Cluster::Observed(const SimNode& n) {
  // Out of service outranks maintenance, which outranks draining; health counts only for a ready,
  // enabled node.
  if (!n.configuredEnabled) return NodeState::OutOfService;
  if (n.admin == Admin::Maint) return NodeState::Maintenance;
  if (n.admin == Admin::Drain) return NodeState::Draining;
  switch (n.health) {
    case Health::Up: return NodeState::Up;
    case Health::Partial: return NodeState::Partial;
    case Health::Down: return NodeState::Down;
  }
  return NodeState::Up;
}

void Cluster::Commit(SimNode& n, int64_t tsMs, std::string_view why) {
  const NodeState next = Observed(n);
  // Unchanged states record nothing, so repeated commits are harmless.
  if (next == n.shown) return;
  n.transitions.push_back(Transition{tsMs, n.shown, next});
  if (n.transitions.size() > kTransitionsPerNode) n.transitions.pop_front();
  std::string message = Cat(n.Name, " is now ", StateName(next), " (was ", StateName(n.shown), ")");
  if (!why.empty()) message += Cat(": ", why);
  events_.Add(tsMs, n.Name, std::string(Severity(next)),
              Cat("node_state [", StateName(n.shown), " -> ", StateName(next), "]"),
              std::move(message));
  n.shown = next;
}

NodeState Cluster::StateAt(const SimNode& n, int64_t tsMs) const {
  // The newest transition at or before tsMs wins; for earlier times the state before the oldest
  // kept transition is returned.
  for (auto it = n.transitions.rbegin(); it != n.transitions.rend(); ++it) {
    if (it->TsMs <= tsMs) return it->To;
  }
  return n.transitions.empty() ? n.shown : n.transitions.front().From;
}

bool Cluster::Busy(size_t node) const {
  // A pending Kerberos fix does not block other actions or spontaneous faults.
  return std::any_of(pending_.begin(), pending_.end(),
                     [node](const Pending& p) { return p.node == node && p.action != "kerberos_fix"; });
}

bool Cluster::LastServing(size_t except) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (i == except) continue;
    bool serving = IsServing(nodes_[i].shown);
    // Pending actions are read in due order, so the last one for a node decides; a pending enable
    // counts as serving unless health is Down.
    for (const Pending& p : pending_) {
      if (p.node != i) continue;
      if (p.action == "drain" || p.action == "disable" || p.action == "out_of_service") {
        serving = false;
      } else if (p.action == "enable") {
        serving = nodes_[i].health != Health::Down;
      }
    }
    if (serving) return false;
  }
  return true;
}

std::set<int64_t> Cluster::NodeIDs() const {
  std::set<int64_t> ids;
  for (const SimNode& n : nodes_) ids.insert(n.ID);
  return ids;
}

std::optional<size_t> Cluster::FindNode(int64_t id) const {
  // IDs are 1..N in order.
  if (id < 1 || id > static_cast<int64_t>(nodes_.size())) return std::nullopt;
  return static_cast<size_t>(id - 1);
}

size_t Cluster::EventCount() {
  MutexLock lock(&mu_);
  Advance();
  return events_.size();
}

size_t Cluster::RequestLineCount() {
  MutexLock lock(&mu_);
  Advance();
  return requests_.size();
}

model::EventsPage Cluster::Events(int64_t sinceMs, int limit) {
  MutexLock lock(&mu_);
  Advance();
  if (limit <= 0) limit = 200;
  return events_.Page(sinceMs, std::min(limit, 500));
}

ApiResult<model::RequestsPage> Cluster::Requests(std::optional<int64_t> afterMs, int max,
                                                 const model::RequestFilters& filters) {
  // Bad filters and sizes are refused before locking, so they do not advance simulated time.
  if (auto why = CheckFilters(filters)) return Refuse(400, ErrorCode::kBadRequest, *why);
  if (max < 1 || max > 1000) return Refuse(400, ErrorCode::kBadRequest, "max must be 1 to 1000");
  MutexLock lock(&mu_);
  Advance();
  return requests_.Query(afterMs, max, filters, nodeNames_);
}

void Cluster::SetRequestRate(double perSecond) {
  MutexLock lock(&mu_);
  // Seconds already elapsed are simulated with the old rate; the new one applies from now.
  Advance();
  requestRate_ = std::clamp(perSecond, 0.0, kMaxRequestRate);
}

void Cluster::SetSpontaneous(bool on) {
  MutexLock lock(&mu_);
  Advance();
  spontaneous_ = on;
}

void Cluster::SetITCharterEnabled(bool on) {
  MutexLock lock(&mu_);
  Advance();
  itCharter_ = on;
}

}  // namespace tarvolin::sim
