// The field table of every wire record: its JSON keys, the members they
// fill and which keys the writer leaves out when empty. wire.cpp reads and
// writes the records through nlohmann/json with them, ondemand_wire.cpp reads
// the large replies through simdjson with the same tables. Tables list the
// fields in the order the records declare them, which is also the order in
// which the writer puts the keys and in which a reader reports the first of
// several faults.
#pragma once

#include <tuple>

#include "model/actions.h"
#include "model/cluster_settings.h"
#include "model/distribution.h"
#include "model/events.h"
#include "model/fields.h"
#include "model/history.h"
#include "model/itcharter.h"
#include "model/kerberos.h"
#include "model/node_metrics.h"
#include "model/requests.h"
#include "model/session.h"
#include "model/summary.h"

namespace tarvolin::model::json {

// Short alias passed as the third argument of F to mark the keys the writer leaves out when their
// value is empty; a field given with only a key and a member carries no such flag.
inline constexpr Omit kOmitEmpty = Omit::kWhenEmpty;

template <>
struct Schema<ClusterIdent> {
  using T = ClusterIdent;
  // Cluster identity, with no omit flag on any of its four keys; the two version keys name the
  // cluster's own software and its HAProxy.
  static constexpr auto fields =
      std::make_tuple(F("name", &T::Name), F("hostname", &T::Hostname),
                      F("pelorin_version", &T::PelorinVersion), F("haproxy_version", &T::HAProxyVersion));
};

template <>
struct Schema<Session> {
  using T = Session;
  // The session reply. Its cluster member carries the Name that BuildConn in chrome.cpp puts in
  // the connection title, and server_time_ms is an epoch-millisecond integer kept as sent, to be
  // turned into a time point with FromUnixMs where a caller computes with it.
  static constexpr auto fields = std::make_tuple(
      F("api_version", &T::APIVersion), F("username", &T::Username), F("rights", &T::Rights),
      F("cluster", &T::Cluster), F("server_time_ms", &T::ServerTimeMs), F("features", &T::Features));
};

template <>
struct Schema<KerberosIssue> {
  using T = KerberosIssue;
  // The Kerberos check record. helper_error and helper_error_at_ms are the only omit-empty keys,
  // so a check whose helper reported nothing drops both. checked_at_ms and reported_at_ms, in
  // epoch milliseconds, carry no omit flag.
  static constexpr auto fields = std::make_tuple(
      F("state", &T::State), F("principal", &T::Principal), F("spn", &T::SPN), F("keytab", &T::Keytab),
      F("keytab_kvnos", &T::KeytabKvnos), F("kdc_kvno", &T::KDCKvno), F("account", &T::Account),
      F("machine_account", &T::MachineAccount), F("detail", &T::Detail),
      F("helper_error", &T::HelperError, kOmitEmpty), F("helper_error_at_ms", &T::HelperErrorAtMs, kOmitEmpty),
      F("checked_at_ms", &T::CheckedAtMs), F("reported_at_ms", &T::ReportedAtMs));
};

template <>
struct Schema<Failover> {
  using T = Failover;
  // Failover state of a load balancer. BuildStatus in chrome.cpp shows active_owner as the active
  // load balancer when it is non-empty, and falls back to the balancer's own name otherwise.
  static constexpr auto fields =
      std::make_tuple(F("enabled", &T::Enabled), F("active_owner", &T::ActiveOwner), F("peer", &T::Peer),
                      F("peer_reachable", &T::PeerReachable));
};

template <>
struct Schema<LoadBalancer> {
  using T = LoadBalancer;
  // The load-balancer block of a summary. failover and kerberos are omit-empty, so readers must
  // allow their absence; BuildStatus tests lb.Failover before reading it. BuildKPI adds
  // bytes_in_rate and bytes_out_rate into a throughput figure only when both are present.
  static constexpr auto fields = std::make_tuple(
      F("name", &T::Name), F("listen", &T::Listen), F("vip", &T::VIP), F("role", &T::Role),
      F("failover", &T::Failover, kOmitEmpty), F("health", &T::Health), F("health_reason", &T::HealthReason),
      F("algorithm", &T::Algorithm), F("uptime_s", &T::UptimeS), F("current_connections", &T::CurrentConnections),
      F("sessions_rate", &T::SessionsRate), F("bytes_in_rate", &T::BytesInRate),
      F("bytes_out_rate", &T::BytesOutRate), F("rate_window_ms", &T::RateWindowMs),
      F("nic_speed_mbps", &T::NICSpeedMbps), F("cpu_pct", &T::CPUPct), F("mem_used_mb", &T::MemUsedMB),
      F("mem_total_mb", &T::MemTotalMB), F("latency_ms", &T::LatencyMs), F("kerberos", &T::Kerberos, kOmitEmpty),
      F("it_charter", &T::ITCharter));
};

template <>
struct Schema<StatusBar> {
  using T = StatusBar;
  // The two cluster-wide figures that BuildStatus formats for the status bar: a health percentage
  // and a count of active sockets.
  static constexpr auto fields =
      std::make_tuple(F("cluster_health_pct", &T::ClusterHealthPct), F("active_sockets", &T::ActiveSockets));
};

template <>
struct Schema<Agent> {
  using T = Agent;
  // Per-node agent figures; reported_at_ms is epoch milliseconds, like the other times whose key
  // ends in _ms.
  static constexpr auto fields =
      std::make_tuple(F("reply", &T::Reply), F("load_pct", &T::LoadPct), F("cpu_pct", &T::CPUPct),
                      F("users", &T::Users), F("reported_at_ms", &T::ReportedAtMs));
};

template <>
struct Schema<LastCheck> {
  using T = LastCheck;
  // The outcome of a node's latest health check. duration_ms is a duration and age_s a count of
  // seconds, not epoch times.
  static constexpr auto fields =
      std::make_tuple(F("status", &T::Status), F("duration_ms", &T::DurationMs), F("age_s", &T::AgeS));
};

template <>
struct Schema<Node> {
  using T = Node;
  // The widest table in a summary, with twenty-two keys per node, of which only ad_emergency and
  // kerberos are omit-empty. state, admin_state and configured_enabled are three separate keys.
  // BuildKPI counts serving nodes through Node::Serving, which has no key in this table.
  static constexpr auto fields = std::make_tuple(
      F("id", &T::ID), F("name", &T::Name), F("address", &T::Address), F("port", &T::Port), F("site", &T::Site),
      F("state", &T::State), F("state_reason", &T::StateReason), F("admin_state", &T::AdminState),
      F("configured_enabled", &T::ConfiguredEnabled), F("weight", &T::Weight), F("agent", &T::Agent),
      F("sessions_current", &T::SessionsCurrent), F("requests_rate", &T::RequestsRate),
      F("requests_total", &T::RequestsTotal), F("bytes_in_rate", &T::BytesInRate),
      F("bytes_out_rate", &T::BytesOutRate), F("rate_window_ms", &T::RateWindowMs),
      F("latency_ms", &T::LatencyMs), F("total_bytes", &T::TotalBytes), F("last_check", &T::LastCheck),
      F("ad_emergency", &T::ADEmergency, kOmitEmpty), F("kerberos", &T::Kerberos, kOmitEmpty));
};

template <>
struct Schema<Summary> {
  using T = Summary;
  // The summary reply. chrome.cpp reads its load_balancer, nodes and status_bar members as the
  // LoadBalancer, Node and StatusBar records whose tables precede this one. observed_at_ms is
  // epoch milliseconds.
  static constexpr auto fields =
      std::make_tuple(F("observed_at_ms", &T::ObservedAtMs), F("load_balancer", &T::LoadBalancer),
                      F("nodes", &T::Nodes), F("status_bar", &T::StatusBar));
};

template <>
struct Schema<NodePoint> {
  using T = NodePoint;
  // One sample of a node's history, stamped by ts_ms in epoch milliseconds.
  static constexpr auto fields = std::make_tuple(
      F("ts_ms", &T::TsMs), F("bytes_per_s", &T::BytesPerS), F("hits", &T::Hits),
      F("avg_response_ms", &T::AvgResponseMs), F("active_conns", &T::ActiveConns), F("load_pct", &T::LoadPct));
};

template <>
struct Schema<NodeHistory> {
  using T = NodeHistory;
  // A node's series: id and name say which node it is, and points holds its NodePoint samples.
  static constexpr auto fields = std::make_tuple(F("id", &T::ID), F("name", &T::Name), F("points", &T::Points));
};

template <>
struct Schema<LBPoint> {
  using T = LBPoint;
  // A load-balancer sample. Unlike NodePoint, it splits traffic into bytes_in_per_s and
  // bytes_out_per_s.
  static constexpr auto fields =
      std::make_tuple(F("ts_ms", &T::TsMs), F("bytes_in_per_s", &T::BytesInPerS),
                      F("bytes_out_per_s", &T::BytesOutPerS), F("connections", &T::Connections),
                      F("latency_ms", &T::LatencyMs));
};

template <>
struct Schema<LBHistory> {
  using T = LBHistory;
  // The load-balancer series has no name or id; the only key is points.
  static constexpr auto fields = std::make_tuple(F("points", &T::Points));
};

template <>
struct Schema<History> {
  using T = History;
  // The history reply. from_ms and to_ms are epoch milliseconds, while step_s is in seconds.
  static constexpr auto fields =
      std::make_tuple(F("range", &T::Range), F("step_s", &T::StepS), F("from_ms", &T::FromMs),
                      F("to_ms", &T::ToMs), F("nodes", &T::Nodes), F("load_balancer", &T::LoadBalancer));
};

template <>
struct Schema<SettingParam> {
  using T = SettingParam;
  // One parameter of a setting item. translate is omit-empty, so a parameter without it is written
  // as just key and value.
  static constexpr auto fields =
      std::make_tuple(F("key", &T::Key), F("value", &T::Value), F("translate", &T::Translate, kOmitEmpty));
};

template <>
struct Schema<SettingItem> {
  using T = SettingItem;
  // enabled is the only omit-empty key of an item; id and params carry no flag.
  static constexpr auto fields =
      std::make_tuple(F("id", &T::ID), F("enabled", &T::Enabled, kOmitEmpty), F("params", &T::Params));
};

template <>
struct Schema<SettingsSection> {
  using T = SettingsSection;
  // Settings nest by key: sections, then each section's items, then each item's params.
  static constexpr auto fields = std::make_tuple(F("id", &T::ID), F("items", &T::Items));
};

template <>
struct Schema<Settings> {
  using T = Settings;
  static constexpr auto fields = std::make_tuple(F("sections", &T::Sections));
};

template <>
struct Schema<NodeMetricsReport> {
  using T = NodeMetricsReport;
  // Of the thirty-five keys, only node_id, collected_at, received_at and agent_version carry no
  // omit flag; every key from squid_version on is omit-empty. collected_at and received_at lack
  // the _ms suffix because node-metrics times are Unix seconds, to be read with FromUnixSeconds
  // rather than FromUnixMs. The svc_*_ms keys are durations.
  static constexpr auto fields = std::make_tuple(
      F("node_id", &T::NodeID), F("collected_at", &T::CollectedAt), F("received_at", &T::ReceivedAt),
      F("agent_version", &T::AgentVersion), F("squid_version", &T::SquidVersion, kOmitEmpty),
      F("uptime_s", &T::UptimeS, kOmitEmpty), F("clients", &T::Clients, kOmitEmpty),
      F("users", &T::Users, kOmitEmpty), F("ips", &T::IPs, kOmitEmpty),
      F("peak_clients", &T::PeakClients, kOmitEmpty), F("requests_per_s", &T::RequestsPerS, kOmitEmpty),
      F("errors_per_s", &T::ErrorsPerS, kOmitEmpty), F("requests_total", &T::RequestsTotal, kOmitEmpty),
      F("client_in_bps", &T::ClientInBps, kOmitEmpty), F("client_out_bps", &T::ClientOutBps, kOmitEmpty),
      F("server_in_bps", &T::ServerInBps, kOmitEmpty), F("hit_pct_5min", &T::HitPct5min, kOmitEmpty),
      F("hit_pct_60min", &T::HitPct60min, kOmitEmpty), F("byte_hit_pct_5min", &T::ByteHitPct5min, kOmitEmpty),
      F("byte_hit_pct_60min", &T::ByteHitPct60min, kOmitEmpty),
      F("mem_cache_used_pct", &T::MemCacheUsedPct, kOmitEmpty),
      F("disk_cache_used_pct", &T::DiskCacheUsedPct, kOmitEmpty), F("svc_http_ms", &T::SvcHTTPMs, kOmitEmpty),
      F("svc_miss_ms", &T::SvcMissMs, kOmitEmpty), F("svc_hit_ms", &T::SvcHitMs, kOmitEmpty),
      F("svc_dns_ms", &T::SvcDNSMs, kOmitEmpty), F("squid_cpu_pct", &T::SquidCPUPct, kOmitEmpty),
      F("squid_mem_mib", &T::SquidMemMiB, kOmitEmpty), F("fd_in_use", &T::FDInUse, kOmitEmpty),
      F("fd_max", &T::FDMax, kOmitEmpty), F("sys_cpu_pct", &T::SysCPUPct, kOmitEmpty),
      F("load5", &T::Load5, kOmitEmpty), F("cpus", &T::CPUs, kOmitEmpty),
      F("sys_mem_used_mb", &T::SysMemUsedMB, kOmitEmpty), F("sys_mem_total_mb", &T::SysMemTotalMB, kOmitEmpty));
};

template <>
struct Schema<NodeMetricsPage> {
  using T = NodeMetricsPage;
  // reason and report are both omit-empty, and the table itself ties neither of them to available.
  static constexpr auto fields =
      std::make_tuple(F("node_id", &T::NodeID), F("available", &T::Available),
                      F("reason", &T::Reason, kOmitEmpty), F("report", &T::Report, kOmitEmpty));
};

template <>
struct Schema<DistRule> {
  using T = DistRule;
  // DistRule carries id and active, which DistRuleInput lacks. Its other five keys match
  // DistRuleInput in name and order.
  static constexpr auto fields =
      std::make_tuple(F("id", &T::ID), F("name", &T::Name), F("enabled", &T::Enabled), F("sources", &T::Sources),
                      F("node_ids", &T::NodeIDs), F("sort_order", &T::SortOrder), F("active", &T::Active));
};

template <>
struct Schema<DistNode> {
  using T = DistNode;
  static constexpr auto fields =
      std::make_tuple(F("id", &T::ID), F("name", &T::Name), F("address", &T::Address), F("enabled", &T::Enabled));
};

template <>
struct Schema<DistributionPage> {
  using T = DistributionPage;
  static constexpr auto fields = std::make_tuple(F("rules", &T::Rules), F("nodes", &T::Nodes));
};

template <>
struct Schema<DistRuleInput> {
  using T = DistRuleInput;
  // The input form of a rule as sent to the cluster, using the same snake_case keys as DistRule.
  static constexpr auto fields =
      std::make_tuple(F("name", &T::Name), F("enabled", &T::Enabled), F("sources", &T::Sources),
                      F("node_ids", &T::NodeIDs), F("sort_order", &T::SortOrder));
};

template <>
struct Schema<RuleForm> {
  using T = RuleForm;
  // Same five members as DistRuleInput, but the node ids and sort order use the camelCase keys
  // nodeIds and sortOrder. JSON written through one of the two tables therefore leaves those
  // members unfilled when read through the other.
  static constexpr auto fields =
      std::make_tuple(F("name", &T::Name), F("enabled", &T::Enabled), F("sources", &T::Sources),
                      F("nodeIds", &T::NodeIDs), F("sortOrder", &T::SortOrder));
};

template <>
struct Schema<ApplyResult> {
  using T = ApplyResult;
  static constexpr auto fields = std::make_tuple(F("changed", &T::Changed));
};

template <>
struct Schema<ITCharterCharter> {
  using T = ITCharterCharter;
  static constexpr auto fields = std::make_tuple(F("id", &T::ID), F("title", &T::Title),
                                                 F("enabled", &T::Enabled), F("sessions", &T::Sessions));
};

template <>
struct Schema<ITCharterSession> {
  using T = ITCharterSession;
  // One accepted charter; charter_id refers to a charter's id, and accepted_at_ms is epoch
  // milliseconds.
  static constexpr auto fields = std::make_tuple(F("user", &T::User), F("charter_id", &T::CharterID),
                                                 F("accepted_at_ms", &T::AcceptedAtMs));
};

template <>
struct Schema<ITCharterPage> {
  using T = ITCharterPage;
  // The page-level enabled key is separate from each charter's own enabled key.
  static constexpr auto fields =
      std::make_tuple(F("enabled", &T::Enabled), F("charters", &T::Charters), F("sessions", &T::Sessions),
                      F("total", &T::Total), F("truncated", &T::Truncated));
};

template <>
struct Schema<ClusterEvent> {
  using T = ClusterEvent;
  static constexpr auto fields =
      std::make_tuple(F("id", &T::ID), F("ts_ms", &T::TsMs), F("node", &T::Node), F("severity", &T::Severity),
                      F("code", &T::Code), F("message", &T::Message));
};

template <>
struct Schema<EventsPage> {
  using T = EventsPage;
  // next_since_ms is epoch milliseconds, unlike the events' own id key.
  static constexpr auto fields = std::make_tuple(F("events", &T::Events), F("next_since_ms", &T::NextSinceMs));
};

template <>
struct Schema<RequestLine> {
  using T = RequestLine;
  // One request-log line. ts_ms is an epoch time, while duration_ms is a duration.
  static constexpr auto fields = std::make_tuple(
      F("ts_ms", &T::TsMs), F("node", &T::Node), F("client", &T::Client), F("user", &T::User),
      F("method", &T::Method), F("site", &T::Site), F("status", &T::Status), F("bytes", &T::Bytes),
      F("duration_ms", &T::DurationMs));
};

template <>
struct Schema<RequestsPage> {
  using T = RequestsPage;
  static constexpr auto fields =
      std::make_tuple(F("lines", &T::Lines), F("next_after_ms", &T::NextAfterMs), F("truncated", &T::Truncated),
                      F("scanned", &T::Scanned));
};

template <>
struct Schema<RequestFilters> {
  using T = RequestFilters;
  // Every key is omit-empty, so a filter set with nothing chosen leaves out all five keys.
  static constexpr auto fields =
      std::make_tuple(F("node", &T::Node, kOmitEmpty), F("client", &T::Client, kOmitEmpty),
                      F("user", &T::User, kOmitEmpty), F("site", &T::Site, kOmitEmpty),
                      F("status", &T::Status, kOmitEmpty));
};

template <>
struct Schema<ActionRequest> {
  using T = ActionRequest;
  // expected_state and confirm_cluster_stop carry no omit flag and go out together with action.
  static constexpr auto fields =
      std::make_tuple(F("action", &T::Action), F("expected_state", &T::ExpectedState),
                      F("confirm_cluster_stop", &T::ConfirmClusterStop));
};

template <>
struct Schema<ActionResult> {
  using T = ActionResult;
  static constexpr auto fields =
      std::make_tuple(F("action", &T::Action), F("applied", &T::Applied), F("persistent", &T::Persistent),
                      F("node", &T::Node), F("observed_at_ms", &T::ObservedAtMs));
};

template <>
struct Schema<KerberosNodeRecheck> {
  using T = KerberosNodeRecheck;
  // error is the only omit-empty key, so a node whose recheck was requested without trouble has no
  // error key.
  static constexpr auto fields = std::make_tuple(F("id", &T::ID), F("name", &T::Name),
                                                 F("requested", &T::Requested), F("error", &T::Error, kOmitEmpty));
};

template <>
struct Schema<KerberosRecheck> {
  using T = KerberosRecheck;
  // load_balancer is omit-empty, while lb_checked, a separate key with no flag, is always listed.
  static constexpr auto fields =
      std::make_tuple(F("lb_checked", &T::LBChecked), F("load_balancer", &T::LoadBalancer, kOmitEmpty),
                      F("nodes", &T::Nodes), F("checked_at_ms", &T::CheckedAtMs));
};

}  // namespace tarvolin::model::json
