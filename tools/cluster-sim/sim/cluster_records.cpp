// The summary and its records: what the cluster's nodes and balancer look
// like at the current time.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "model/wire_time.h"
#include "sim/text.h"
#include "sim/cluster.h"

namespace tarvolin::sim {
namespace {

// Figures go out with two decimals, as a real service rounds them.
double R2(double v) { return std::round(v * 100) / 100; }

std::string Upper(std::string s) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

constexpr char kDomain[] = "corp.example";
constexpr char kRealm[] = "CORP.EXAMPLE";

}  // namespace

model::KerberosIssue Cluster::MakeIssue(const std::string& kind, const std::string& host,
                                        int64_t nowMs) const {
  // Any host whose name starts with "lb" is treated as the balancer and gets the shared "proxy"
  // service name and a different keytab path.
  const bool balancer = host.starts_with("lb");
  // For host node-2, the SPN is "HTTP/node-2.corp.example" and the principal adds "@CORP.EXAMPLE".
  // The machine account becomes "NODE-2$".
  const std::string spn = Cat("HTTP/", balancer ? std::string("proxy") : host, ".", kDomain);
  model::KerberosIssue k;
  k.State = kind;
  k.Principal = spn + "@" + kRealm;
  k.SPN = spn;
  k.Keytab = balancer ? "/etc/pelorin/HTTP.keytab" : "/etc/squid/HTTP.keytab";
  k.KeytabKvnos = {3, 4};
  // Only kinit_failed gives the KDC a kvno missing from the keytab's 3 and 4, matching its detail
  // text.
  k.KDCKvno = kind == "kinit_failed" ? 5 : 4;
  k.Account = Cat("svc-proxy@", kRealm);
  k.MachineAccount = Upper(balancer ? std::string("proxy") : host) + "$";
  if (kind == "kinit_failed") {
    k.Detail = Cat("kinit: Password incorrect while getting initial credentials for ", k.Principal,
                   "\nkeytab holds kvno 3, 4; the KDC uses kvno 5");
  } else if (kind == "spn_not_registered") {
    k.Detail = Cat("kvno: Server not found in Kerberos database while getting credentials for ",
                   k.Principal);
  } else if (kind == "spn_other_account") {
    k.Detail = Cat("setspn -Q ", spn, "\nCN=OLD-PROXY,OU=Servers,DC=corp,DC=example\n\t", spn);
  } else {
    k.Detail = "unexpected output of the Kerberos check";
  }
  if (!balancer) {
    k.HelperError =
        "negotiate_kerberos_auth: ERROR: gss_accept_sec_context() failed: Unspecified GSS failure";
    k.HelperErrorAtMs = nowMs - 60'000;
  }
  // Times are set in the past, with the check 30 s ago and the report 25 s ago, so a new issue
  // does not look freshly reported.
  k.CheckedAtMs = nowMs - 30'000;
  k.ReportedAtMs = nowMs - 25'000;
  return k;
}

model::Node Cluster::NodeRecord(const SimNode& n, int64_t nowMs) const {
  const NodeState state = n.shown;
  // Steady figures hold their values of the start, the request counter aside.
  const int64_t figuresMs = config_.SteadyFigures ? startMs_ : nowMs;
  const double t = static_cast<double>(figuresMs) / 1000.0;
  // The figures are keyed by n.ID - 1 as the node index.
  const NodeFigures f = FiguresAt(config_.Seed, static_cast<int>(n.ID - 1), t, state);
  model::Node r;
  r.ID = n.ID;
  r.Name = n.Name;
  r.Address = n.Address;
  r.Port = n.Port;
  r.Site = n.Site;
  r.State = std::string(StateName(state));
  // Partial and Down take the health reason. Draining, Maintenance and other states that are not
  // Up take the admin reason.
  if (state == NodeState::Partial || state == NodeState::Down) {
    r.StateReason = n.healthReason;
  } else if (state != NodeState::Up) {
    r.StateReason = n.adminReason;
  }
  r.AdminState = n.admin == Admin::Ready ? "ready" : n.admin == Admin::Drain ? "drain" : "maint";
  r.ConfiguredEnabled = n.configuredEnabled;
  r.Weight = n.Weight;
  // A down node has no agent record and no latency.
  if (state != NodeState::Down) {
    const std::string load = Cat(std::lround(f.LoadPct), "%");
    r.Agent = model::Agent{
        .Reply = n.admin == Admin::Ready ? "up " + load : n.admin == Admin::Drain ? "drain " + load : "maint",
        .LoadPct = R2(f.LoadPct),
        .CPUPct = R2(f.CPUPct),
        .Users = std::llround(static_cast<double>(f.Sessions) * 0.6),
        .ReportedAtMs = nowMs - nowMs % 5000,
    };
    r.LatencyMs = R2(f.LatencyMs);
  }
  r.SessionsCurrent = f.Sessions;
  r.RequestsRate = R2(f.RequestsRate);
  const auto total = [&](int64_t atMs) {
    // Running time is clamped at zero, so a time before startedMs adds nothing to the per-node
    // base.
    const int64_t running = std::max<int64_t>(atMs - n.startedMs, 0) / 1000;
    return static_cast<int64_t>(Hash(config_.Seed, 11, static_cast<uint64_t>(n.ID)) % 1'000'000) +
           running * 60 * n.Weight / 100;
  };
  r.RequestsTotal = total(nowMs);
  r.BytesInRate = R2(f.BytesInRate);
  r.BytesOutRate = R2(f.BytesOutRate);
  r.RateWindowMs = 10'000;
  // The byte total uses figuresMs, so unlike RequestsTotal it stays fixed with SteadyFigures.
  r.TotalBytes = total(figuresMs) * 45'000;
  // Maintenance and out-of-service nodes carry no last health check.
  if (state != NodeState::Maintenance && state != NodeState::OutOfService) {
    const char* status = state == NodeState::Down ? "L4CON" : state == NodeState::Partial ? "L7TOUT" : "L7OK";
    r.LastCheck = model::LastCheck{.Status = status,
                                   .DurationMs = state == NodeState::Partial ? 2001 : 1 + (figuresMs / 1000) % 4,
                                   .AgeS = (figuresMs / 1000) % 2};
  }
  r.ADEmergency = n.adEmergency;
  r.Kerberos = n.kerberos;
  return r;
}

model::LoadBalancer Cluster::BalancerRecord(int64_t nowMs,
                                            const std::vector<model::Node>& nodes) const {
  model::LoadBalancer lb;
  lb.Name = "lb-1";
  lb.Listen = "10.0.0.11:3128";
  lb.VIP = "10.0.0.10";
  lb.Role = config_.Failover ? "master" : "standalone";
  if (config_.Failover) {
    lb.Failover = model::Failover{
        .Enabled = true, .ActiveOwner = "lb-1", .Peer = "lb-2", .PeerReachable = peerReachable_};
  }
  lb.Algorithm = "source";
  lb.Kerberos = lbKerberos_;
  lb.ITCharter = itCharter_;
  lb.RateWindowMs = 10'000;
  // A down balancer returns before any node figures are summed, with no uptime or traffic.
  if (!balancerAvailable_) {
    lb.Health = "down";
    lb.HealthReason = "haproxy is not answering on its statistics socket";
    return lb;
  }
  size_t serving = 0;
  int64_t conns = 0;
  double sessionsRate = 0, in = 0, out = 0, load = 0;
  for (const model::Node& n : nodes) {
    serving += n.Serving();
    conns += n.SessionsCurrent.value_or(0);
    sessionsRate += n.RequestsRate.value_or(0) * 0.35;
    in += n.BytesInRate.value_or(0);
    out += n.BytesOutRate.value_or(0);
    load += n.Agent && n.Agent->LoadPct ? *n.Agent->LoadPct : 0;
  }
  // With no nodes, serving equals the node count of zero, so the balancer reports up.
  if (serving == nodes.size()) {
    lb.Health = "up";
  } else if (serving == 0) {
    lb.Health = "down";
    lb.HealthReason = "no node is serving";
  } else {
    lb.Health = "partial";
    // For example, 2 of 6 nodes not serving gives partial with "2 of 6 nodes are not serving".
    lb.HealthReason = Cat(nodes.size() - serving, " of ", nodes.size(), " nodes are not serving");
  }
  const double t = static_cast<double>(nowMs) / 1000.0;
  // Uptime counts from 12 days before the simulation started, so it begins at 1036800 s.
  lb.UptimeS = (nowMs - (startMs_ - 12LL * 86'400'000)) / 1000;
  lb.CurrentConnections = conns;
  lb.SessionsRate = R2(sessionsRate);
  lb.BytesInRate = R2(in);
  lb.BytesOutRate = R2(out);
  lb.NICSpeedMbps = 10000;
  // CPU is derived from the average agent load over all nodes, counting nodes without an agent as
  // zero.
  lb.CPUPct = R2(BalancerCPUPct(config_.Seed, t, nodes.empty() ? 0 : load / static_cast<double>(nodes.size())));
  lb.MemTotalMB = 15872;
  // Memory grows by 0.02 MB per connection, so 10000 connections give 2300 MB.
  lb.MemUsedMB = R2(2100 + static_cast<double>(conns) * 0.02);
  lb.LatencyMs = R2(BalancerLatencyMs(config_.Seed, t));
  return lb;
}

model::Summary Cluster::Summary() {
  MutexLock lock(&mu_);
  Advance();
  const int64_t nowMs = NowMs();
  model::Summary s;
  s.ObservedAtMs = nowMs;
  s.Nodes.reserve(nodes_.size());
  for (const SimNode& n : nodes_) s.Nodes.push_back(NodeRecord(n, nowMs));
  s.LoadBalancer = BalancerRecord(nowMs, s.Nodes);
  // Health percentage and sockets are set only while the balancer answers. For example, 5 of 6
  // serving gives 83.33.
  if (balancerAvailable_) {
    const auto serving = std::count_if(s.Nodes.begin(), s.Nodes.end(), [](auto& n) { return n.Serving(); });
    s.StatusBar.ClusterHealthPct = R2(100.0 * static_cast<double>(serving) / static_cast<double>(s.Nodes.size()));
    s.StatusBar.ActiveSockets = s.LoadBalancer.CurrentConnections;
  }
  return s;
}

model::Session Cluster::Session(std::string username, std::vector<std::string> rights,
                                std::vector<std::string> features) {
  MutexLock lock(&mu_);
  // Advance runs before ServerTimeMs is read, so the session time matches the other pages' time.
  Advance();
  return model::Session{
      .APIVersion = 3,
      .Username = std::move(username),
      .Rights = std::move(rights),
      .Cluster = model::ClusterIdent{.Name = config_.Name,
                                     .Hostname = "lb-1.corp.example",
                                     .PelorinVersion = "4.2.0-sim",
                                     .HAProxyVersion = "2.8.5"},
      .ServerTimeMs = NowMs(),
      .Features = std::move(features),
  };
}

}  // namespace tarvolin::sim
