// The read-mostly pages of the cluster: traffic history, settings, node
// metrics, distribution rules and IT-charter acceptances.
#include <algorithm>
#include <cmath>

#include "model/wire_time.h"
#include "sim/text.h"
#include "sim/cluster.h"

namespace tarvolin::sim {
namespace {

using model::ErrorCode;

// Caps how many acceptances the IT charter page lists. Any further ones are counted in Total only.
constexpr size_t kCharterSessionsSent = 200;

// Rounds to two decimals, e.g. 3.14159 becomes 314.159, then 314, then 3.14.
double R2(double v) { return std::round(v * 100) / 100; }

constexpr std::array<std::string_view, 3> kCharterTitles = {
    "General IT charter", "Guest Wi-Fi terms of use", "Contractors charter"};

std::string AcceptingUser(uint16_t u) { return Cat("user", ZeroPad(u, 3)); }

// Builds one setting parameter. translate marks values such as "missing" or "yes" as words to
// translate, as opposed to addresses and numbers.
model::SettingParam P(std::string key, std::string value, bool translate = false) {
  return model::SettingParam{.Key = std::move(key), .Value = std::move(value), .Translate = translate};
}

model::SettingItem Item(std::string id, std::optional<bool> enabled,
                        std::vector<model::SettingParam> params = {}) {
  return model::SettingItem{.ID = std::move(id), .Enabled = enabled, .Params = std::move(params)};
}

}  // namespace

// The range is checked before the lock is taken, so a bad range never advances the simulation.
ApiResult<model::History> Cluster::History(std::string_view range) {
  const int64_t step = HistoryStepSeconds(range);
  if (step == 0) return Refuse(400, ErrorCode::kBadRequest, "range must be 1h, 6h or 24h");
  const int64_t span = range == "1h" ? 3600 : range == "6h" ? 21600 : 86400;
  MutexLock lock(&mu_);
  Advance();
  const int64_t nowS = NowMs() / 1000;
  // Aligns the last point down to a whole step. With a 60 s step and nowS 10000, toS is 9960 and
  // fromS is 6360. Points then run from 6420 to 9960, which is span/step points.
  const int64_t toS = nowS - nowS % step;
  const int64_t fromS = toS - span;
  model::History h;
  h.Range = std::string(range);
  h.StepS = step;
  h.FromMs = fromS * 1000;
  h.ToMs = toS * 1000;
  // Only the first kMaxHistoryNodes nodes get their own series. The balancer totals below still
  // add up every node.
  const size_t listed = std::min(nodes_.size(), kMaxHistoryNodes);
  for (size_t i = 0; i < listed; ++i) {
    h.Nodes.push_back(model::NodeHistory{.ID = nodes_[i].ID, .Name = nodes_[i].Name, .Points = {}});
  }
  for (int64_t t = fromS + step; t <= toS; t += step) {
    int64_t conns = 0;
    double in = 0, out = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const NodeState state = StateAt(nodes_[i], t * 1000);
      const NodeFigures f = FiguresAt(config_.Seed, static_cast<int>(i), static_cast<double>(t), state);
      conns += f.Sessions;
      in += f.BytesInRate;
      out += f.BytesOutRate;
      // Nodes past the listed ones still add to conns, in and out before being skipped.
      if (i >= listed) continue;
      model::NodePoint p{.TsMs = t * 1000,
                         .BytesPerS = R2(f.BytesInRate + f.BytesOutRate),
                         .Hits = std::llround(f.RequestsRate * static_cast<double>(step)),
                         .AvgResponseMs = std::nullopt,
                         .ActiveConns = f.Sessions,
                         .LoadPct = std::nullopt};
      // A down node has no latency or load point, only traffic figures.
      if (state != NodeState::Down) {
        p.AvgResponseMs = R2(f.LatencyMs);
        p.LoadPct = R2(f.LoadPct);
      }
      h.Nodes[i].Points.push_back(p);
    }
    h.LoadBalancer.Points.push_back(model::LBPoint{
        .TsMs = t * 1000,
        .BytesInPerS = R2(in),
        .BytesOutPerS = R2(out),
        .Connections = conns,
        .LatencyMs = R2(BalancerLatencyMs(config_.Seed, static_cast<double>(t))),
    });
  }
  return h;
}

// Every setting is fixed, except it_charter, which follows itCharter_, and acls_replication's
// server count, which follows the number of nodes.
model::Settings Cluster::Settings() {
  MutexLock lock(&mu_);
  Advance();
  model::Settings s;
  s.Sections.push_back(model::SettingsSection{
      .ID = "service",
      .Items = {
          Item("listen", std::nullopt, {P("address", "10.0.0.11"), P("port", "3128")}),
          Item("lb_ip", std::nullopt, {P("address", "10.0.0.10"), P("interface", "eth0")}),
          Item("transparent_mode", false),
          Item("proxy_protocol", true),
          Item("ssl_decrypt", false, {P("certificate", "missing", true)}),
          Item("tcp_bbr", true, {P("bbr_enabled", "yes", true)}),
          Item("it_charter", itCharter_),
          Item("simulate_ad", false),
          Item("dns", std::nullopt,
               {P("mode", "lb_serves_dns", true), P("backend_dns", "10.0.0.2, 10.0.0.3"),
                P("proxy_own_dns", "no", true)}),
          Item("limit_access", true, {P("networks", "10.0.0.0/8, 192.168.0.0/16")}),
          Item("timeouts", std::nullopt,
               {P("client_s", "60"), P("server_s", "60"), P("connect_s", "5")}),
          Item("client_keepalive", true),
          Item("server_keepalive", false),
          Item("performance", std::nullopt,
               {P("threads", "8"), P("maxconn", "20000"), P("workers", "4")}),
          Item("error_page", std::nullopt, {P("mode", "default", true)}),
      }});
  s.Sections.push_back(model::SettingsSection{
      .ID = "backends",
      .Items = {
          Item("health_checks", true,
               {P("interval_s", "2"), P("rise", "2"), P("fall", "3"), P("url_checks", "yes", true)}),
          Item("agents_listen", true, {P("port", "5555"), P("max_load", "90")}),
          Item("lb_internet_check", true,
               {P("url", "http://connectivity.example.net/"), P("interval_s", "30")}),
          Item("ha_client", std::nullopt, {P("algorithm", "source", true)}),
          Item("acls_replication", true, {P("servers", std::to_string(nodes_.size()))}),
          Item("remote_categories", true,
               {P("url", "https://categories.example.net/list.tar.gz"), P("reload_every_h", "24")}),
      }});
  s.Sections.push_back(model::SettingsSection{
      .ID = "logs",
      .Items = {
          Item("realtime_logs", true, {P("mode", "realtime", true), P("max_size_mb", "512")}),
          Item("log_retention", std::nullopt, {P("period_min", "10080"), P("db_size_mb", "2048")}),
          Item("log_sink", false,
               {P("remote_syslog", "none", true), P("protocol", "tcp", true), P("local_events", "yes", true)}),
      }});
  return s;
}

ApiResult<model::NodeMetricsPage> Cluster::NodeMetrics(int64_t nodeID) {
  MutexLock lock(&mu_);
  Advance();
  const auto idx = FindNode(nodeID);
  if (!idx) return Refuse(404, ErrorCode::kUnknownNode, "no node with this id");
  const SimNode& n = nodes_[*idx];
  model::NodeMetricsPage page{.NodeID = n.ID, .Available = false, .Reason = {}, .Report = {}};
  // Nodes without metrics are checked before down nodes, so such a node gives the agent reason
  // even when it is down.
  if (!n.metrics) {
    page.Reason = "the agent of this node does not send metrics";
    return page;
  }
  if (n.shown == NodeState::Down) {
    page.Reason = "no report received from the node";
    return page;
  }
  const int64_t nowS = NowMs() / 1000;
  // Reports are aligned to 15 s. With nowS 1000, collected is 990 and received is 991. With nowS
  // 990, received is capped at 990.
  const int64_t collected = nowS - nowS % 15;
  const NodeFigures f = FiguresAt(config_.Seed, static_cast<int>(*idx), static_cast<double>(collected), n.shown);
  // hit is the cache hit percentage that the derived figures below are built from.
  const double hit = 20 + 30 * Noise(config_.Seed, 0x4000 + *idx, static_cast<double>(collected), 900);
  model::NodeMetricsReport r;
  r.NodeID = n.ID;
  r.CollectedAt = collected;
  r.ReceivedAt = std::min(collected + 1, nowS);
  r.AgentVersion = n.oldAgent ? "1.9.0" : "2.4.1";
  r.UptimeS = static_cast<double>(nowS - n.startedMs / 1000);
  r.Clients = f.Sessions;
  r.Users = std::llround(static_cast<double>(f.Sessions) * 0.6);
  r.IPs = std::llround(static_cast<double>(f.Sessions) * 0.7);
  r.PeakClients = std::llround(static_cast<double>(f.Sessions) * 1.4) + 10;
  r.RequestsPerS = R2(f.RequestsRate);
  r.ErrorsPerS = R2(f.RequestsRate * 0.012);
  // A per-node base from the seed plus 60 requests per running second scaled by Weight. With 100 s
  // running and weight 50, it adds 100*60*50/100 = 3000.
  r.RequestsTotal = static_cast<int64_t>(Hash(config_.Seed, 11, static_cast<uint64_t>(n.ID)) % 1'000'000) +
                    (nowS - n.startedMs / 1000) * 60 * n.Weight / 100;
  // The client-side figures are the node's rates swapped: ClientInBps takes BytesOutRate and
  // ClientOutBps takes BytesInRate.
  r.ClientInBps = R2(f.BytesOutRate);
  r.ClientOutBps = R2(f.BytesInRate);
  // Server traffic shrinks with the hit rate. A hit of 40 leaves 80% of the incoming rate.
  r.ServerInBps = R2(f.BytesInRate * (1 - hit / 200));
  r.HitPct5min = R2(hit);
  r.ByteHitPct5min = R2(hit * 0.6);
  r.MemCacheUsedPct = R2(40 + hit);
  r.SvcHTTPMs = R2(f.LatencyMs * 1.5);
  r.SvcMissMs = R2(f.LatencyMs * 2);
  r.SvcHitMs = R2(f.LatencyMs * 0.1);
  r.SquidCPUPct = R2(f.CPUPct * 0.7);
  r.SquidMemMiB = R2(900 + static_cast<double>(f.Sessions) * 1.5);
  r.FDInUse = 200 + f.Sessions * 2;
  r.FDMax = 65536;
  r.SysCPUPct = R2(f.CPUPct);
  r.Load5 = R2(f.LoadPct / 12.5);
  r.CPUs = 8;
  r.SysMemUsedMB = 2500 + f.Sessions;
  r.SysMemTotalMB = 16000;
  // Nodes with the old agent report version 1.9.0, and these optional figures stay unset for them.
  if (!n.oldAgent) {
    // Figures that older agents do not collect.
    r.SquidVersion = "6.6";
    r.HitPct60min = R2(hit * 0.95);
    r.ByteHitPct60min = R2(hit * 0.55);
    r.DiskCacheUsedPct = R2(55 + hit / 2);
    r.SvcDNSMs = R2(1 + f.LatencyMs * 0.05);
  }
  page.Available = true;
  page.Report = std::move(r);
  return page;
}

model::DistributionPage Cluster::Distribution() {
  MutexLock lock(&mu_);
  Advance();
  model::DistributionPage page;
  // Node entries carry configuredEnabled, so out-of-service nodes show as disabled here while
  // drained or maintenance nodes do not.
  page.Rules = rules_.rules();
  for (const SimNode& n : nodes_) {
    page.Nodes.push_back(model::DistNode{
        .ID = n.ID, .Name = n.Name, .Address = n.Address, .Enabled = n.configuredEnabled});
  }
  return page;
}

ApiResult<int64_t> Cluster::CreateRule(const model::DistRuleInput& in) {
  MutexLock lock(&mu_);
  Advance();
  // The rules get the current node IDs with each create and update.
  return rules_.Create(in, NodeIDs());
}

ApiResult<void> Cluster::UpdateRule(int64_t id, const model::DistRuleInput& in) {
  MutexLock lock(&mu_);
  Advance();
  return rules_.Update(id, in, NodeIDs());
}

ApiResult<void> Cluster::DeleteRule(int64_t id) {
  MutexLock lock(&mu_);
  Advance();
  return rules_.Delete(id);
}

ApiResult<void> Cluster::MoveRule(int64_t id, bool up) {
  MutexLock lock(&mu_);
  Advance();
  return rules_.Move(id, up);
}

ApiResult<model::ApplyResult> Cluster::ApplyDistribution(std::string_view user) {
  MutexLock lock(&mu_);
  Advance();
  // Applying needs the balancer. Editing rules does not, so edits can pile up while it is down.
  if (!balancerAvailable_) {
    return Refuse(503, ErrorCode::kHAProxyUnavailable, "the load balancer does not answer");
  }
  model::ApplyResult result = rules_.Apply();
  // The event is logged only when the rules object reports a change.
  if (result.Changed) {
    events_.Add(NowMs(), "lb-1", "system", "distribution [applied]",
                Cat("distribution rules applied by ", user));
  }
  return result;
}

model::ITCharterPage Cluster::ITCharter() {
  MutexLock lock(&mu_);
  Advance();
  model::ITCharterPage page;
  page.Enabled = itCharter_;
  for (size_t i = 0; i < kCharterTitles.size(); ++i) {
    // IDs start at 1, and only the first two charters are enabled.
    page.Charters.push_back(model::ITCharterCharter{.ID = static_cast<int64_t>(i + 1),
                                                    .Title = std::string(kCharterTitles[i]),
                                                    .Enabled = i < 2,
                                                    .Sessions = charterCounts_[i]});
  }
  // Walks acceptances_ from its end, so the entries added last come first, stopping at
  // kCharterSessionsSent.
  for (auto it = acceptances_.rbegin();
       it != acceptances_.rend() && page.Sessions.size() < kCharterSessionsSent; ++it) {
    page.Sessions.push_back(model::ITCharterSession{
        .User = AcceptingUser(it->User), .CharterID = it->Charter, .AcceptedAtMs = it->AtMs});
  }
  page.Total = acceptanceTotal_;
  // Truncated is set when fewer sessions were sent than acceptanceTotal_ counts.
  page.Truncated = static_cast<int64_t>(page.Sessions.size()) < page.Total;
  return page;
}

}  // namespace tarvolin::sim
