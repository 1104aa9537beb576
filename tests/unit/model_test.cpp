/*
 * Tests that pin how the model records are read from and written to JSON, and the behaviour of the
 * record helpers. ExpectWire checks each record in three ways: it decodes a golden text, writes
 * the expected record back, and makes a text round trip. The full fixtures are reused:
 * FullSummaryJSON splices in the Kerberos and node texts. The strictness tests change a parsed
 * copy of that summary at one JSON pointer and expect the whole reply to fail. Later tests cover
 * absent versus null versus zero, unknown keys, wire time, the Node, Summary, Session and
 * RequestFilters helpers, and the text folding functions that node search depends on.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/text_fold.h"
#include "model/wire.h"
#include "model/wire_time.h"

namespace tarvolin::model {
namespace {

using nlohmann::json;

// Decodes `text`, compares with `want`, checks that writing `want` gives the
// same JSON (keys, values and omissions), and that Encode/Parse round-trips.
template <class T>
void ExpectWire(std::string_view name, std::string_view text, const T& want) {
  // Each call names its record, so a failure in the long list of ExpectWire calls shows which
  // record broke.
  SCOPED_TRACE(std::string(name));
  // The golden text is parsed once, and that one value serves both decoding and comparison.
  // Equality of parsed JSON ignores the layout of the raw string, including its line breaks and
  // key order.
  const json golden = json::parse(text);
  // Decode takes an already parsed value, while Parse below takes text, so both entry points are
  // exercised on the same record.
  Result<T> got = Decode<T>(golden);
  // A failed ASSERT returns from this helper, so *got is never read when decoding failed.
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // Records compare with their own ==. On a mismatch the decoded record is written back as JSON so
  // the message shows which field differs.
  EXPECT_TRUE(*got == want) << "decoded as " << ToJSON(*got).dump();
  // Writing must give the golden value exactly. An extra key, a missing key, or a null written
  // where the key should be left out all make it differ.
  EXPECT_EQ(ToJSON(want), golden);
  // Encode and Parse go through text, so the round trip also covers number formatting and string
  // escaping.
  Result<T> back = Parse<T>(Encode(want));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_TRUE(*back == want) << "round trip gave " << Encode(*back);
}

// Every Kerberos field is set here, including the helper error fields, which an empty issue leaves
// out of its JSON. The summary and the Kerberos recheck both reuse this issue.
KerberosIssue FullKerberos() {
  return KerberosIssue{.State = "kinit_failed", .Principal = "HTTP/lb1@EX.COM", .SPN = "HTTP/proxy.ex.com",
                       .Keytab = "/etc/krb5.keytab", .KeytabKvnos = {3, 4}, .KDCKvno = 5, .Account = "svc-proxy",
                       .MachineAccount = "LB1$", .Detail = "kinit: bad", .HelperError = "ticket expired",
                       .HelperErrorAtMs = 1699999999000, .CheckedAtMs = 1700000000000,
                       .ReportedAtMs = 1700000000100};
}

// Field by field, this must stay in step with FullKerberos, because ExpectWire checks both reading
// and writing. The line breaks inside the raw string are plain JSON white space.
constexpr std::string_view kFullKerberosJSON = R"({"state":"kinit_failed","principal":"HTTP/lb1@EX.COM",
  "spn":"HTTP/proxy.ex.com","keytab":"/etc/krb5.keytab","keytab_kvnos":[3,4],"kdc_kvno":5,
  "account":"svc-proxy","machine_account":"LB1$","detail":"kinit: bad","helper_error":"ticket expired",
  "helper_error_at_ms":1699999999000,"checked_at_ms":1700000000000,"reported_at_ms":1700000000100})";

// Every optional figure of this node is present, while its Kerberos issue is nearly empty. Its
// text therefore shows empty strings, zeros and an empty kvno list written out, while the helper
// error keys are absent.
Node FullNode() {
  return Node{.ID = 1, .Name = "proxy-paris", .Address = "10.0.0.5", .Port = 3128, .Site = "Paris",
              .State = "up", .StateReason = "L7OK", .AdminState = "ready", .ConfiguredEnabled = true,
              .Weight = 100,
              .Agent = model::Agent{.Reply = "up 42%", .LoadPct = 42.5, .CPUPct = 30, .Users = 17,
                                    .ReportedAtMs = 1700000000000},
              .SessionsCurrent = 12, .RequestsRate = 3.5, .RequestsTotal = 123456789012, .BytesInRate = 1024.5,
              .BytesOutRate = 2048, .RateWindowMs = 10000, .LatencyMs = 1.75, .TotalBytes = 9876543210,
              .LastCheck = model::LastCheck{.Status = "L7OK", .DurationMs = 3, .AgeS = 2}, .ADEmergency = true,
              .Kerberos = KerberosIssue{.State = "spn_not_registered", .KeytabKvnos = {}}};
}

// The nested Kerberos object has no helper_error or helper_error_at_ms keys, because an empty
// issue leaves those two out.
constexpr std::string_view kFullNodeJSON = R"({"id":1,"name":"proxy-paris","address":"10.0.0.5","port":3128,
  "site":"Paris","state":"up","state_reason":"L7OK","admin_state":"ready","configured_enabled":true,
  "weight":100,"agent":{"reply":"up 42%","load_pct":42.5,"cpu_pct":30,"users":17,"reported_at_ms":1700000000000},
  "sessions_current":12,"requests_rate":3.5,"requests_total":123456789012,"bytes_in_rate":1024.5,
  "bytes_out_rate":2048,"rate_window_ms":10000,"latency_ms":1.75,"total_bytes":9876543210,
  "last_check":{"status":"L7OK","duration_ms":3,"age_s":2},"ad_emergency":true,
  "kerberos":{"state":"spn_not_registered","principal":"","spn":"","keytab":"","keytab_kvnos":[],"kdc_kvno":0,
    "account":"","machine_account":"","detail":"","checked_at_ms":0,"reported_at_ms":0}})";

// A node with every nullable figure missing: written as null, not left out.
constexpr std::string_view kSparseNodeJSON = R"({"id":2,"name":"n2","address":"10.0.0.2","port":8080,"site":"",
  "state":"down","state_reason":null,"admin_state":"","configured_enabled":false,"weight":null,"agent":null,
  "sessions_current":null,"requests_rate":null,"requests_total":null,"bytes_in_rate":null,
  "bytes_out_rate":null,"rate_window_ms":0,"latency_ms":null,"total_bytes":null,"last_check":null})";

// The summary's second node sets only identity, address, port and state. ToJSON must write it as
// kSparseNodeJSON, with every nullable figure as null.
Summary FullSummary() {
  Summary s;
  // The timestamp is above the 32-bit range, so reading and writing must keep 64-bit integers.
  s.ObservedAtMs = 1700000000123;
  s.LoadBalancer = LoadBalancer{
      .Name = "lb1", .Listen = "0.0.0.0:3128", .VIP = "10.0.0.100", .Role = "master",
      .Failover = model::Failover{.Enabled = true, .ActiveOwner = "lb1", .Peer = "lb2", .PeerReachable = true},
      .Health = "partial", .HealthReason = "one node down", .Algorithm = "leastconn", .UptimeS = 86400,
      .CurrentConnections = 42, .SessionsRate = 12.5, .BytesInRate = 1000.25, .BytesOutRate = 2000.5,
      .RateWindowMs = 10000, .NICSpeedMbps = 1000, .CPUPct = 7.5, .MemUsedMB = 512, .MemTotalMB = 4096,
      .LatencyMs = 1.25, .Kerberos = FullKerberos(), .ITCharter = true};
  // This bare node must match kSparseNodeJSON key for key. For example, rate_window_ms is a plain
  // integer, so it is written as 0 rather than null.
  s.Nodes = {FullNode(), Node{.ID = 2, .Name = "n2", .Address = "10.0.0.2", .Port = 8080, .State = "down"}};
  // The percentage has a fraction while the socket count is an integer, so both numeric kinds are
  // checked inside the status bar.
  s.StatusBar = StatusBar{.ClusterHealthPct = 66.5, .ActiveSockets = 120};
  return s;
}

// The text is assembled from the shared constants, so the Kerberos and node texts are the same
// ones the other cases check. The result is a std::string because it is concatenated.
std::string FullSummaryJSON() {
  return R"({"observed_at_ms":1700000000123,"load_balancer":{"name":"lb1","listen":"0.0.0.0:3128",
    "vip":"10.0.0.100","role":"master",
    "failover":{"enabled":true,"active_owner":"lb1","peer":"lb2","peer_reachable":true},
    "health":"partial","health_reason":"one node down","algorithm":"leastconn","uptime_s":86400,
    "current_connections":42,"sessions_rate":12.5,"bytes_in_rate":1000.25,"bytes_out_rate":2000.5,
    "rate_window_ms":10000,"nic_speed_mbps":1000,"cpu_pct":7.5,"mem_used_mb":512,"mem_total_mb":4096,
    "latency_ms":1.25,"kerberos":)" +
         std::string(kFullKerberosJSON) + R"(,"it_charter":true},"nodes":[)" + std::string(kFullNodeJSON) +
         "," + std::string(kSparseNodeJSON) +
         R"(],"status_bar":{"cluster_health_pct":66.5,"active_sockets":120}})";
}

// One golden text and one built record per wire record, each checked through ExpectWire.
TEST(WireRecordsTest, EveryRecordReadsAndWritesItsKeysAsListed) {
  ExpectWire("summary", FullSummaryJSON(), FullSummary());

  // The session uses a nested cluster record and two string lists. Parsing a session whose lists
  // and cluster are null is checked further down.
  ExpectWire("session",
             R"({"api_version":3,"username":"ops","rights":["read","actions"],
                 "cluster":{"name":"prod","hostname":"lb1.ex.com","pelorin_version":"4.2","haproxy_version":"2.8"},
                 "server_time_ms":1700000000000,"features":["events","node_metrics"]})",
             Session{.APIVersion = 3, .Username = "ops", .Rights = {"read", "actions"},
                     .Cluster = {.Name = "prod", .Hostname = "lb1.ex.com", .PelorinVersion = "4.2",
                                 .HAProxyVersion = "2.8"},
                     .ServerTimeMs = 1700000000000, .Features = {"events", "node_metrics"}});

  // The second history point sets only TsMs, and its text writes every figure as null. So a
  // missing figure in a history point is written as null, not left out.
  ExpectWire("history",
             R"({"range":"6h","step_s":60,"from_ms":1000,"to_ms":2000,
                 "nodes":[{"id":7,"name":"n7","points":[
                   {"ts_ms":1000,"bytes_per_s":1.5,"hits":4,"avg_response_ms":20.5,"active_conns":3,"load_pct":40},
                   {"ts_ms":2000,"bytes_per_s":null,"hits":null,"avg_response_ms":null,"active_conns":null,
                    "load_pct":null}]}],
                 "load_balancer":{"points":[{"ts_ms":1000,"bytes_in_per_s":10,"bytes_out_per_s":20.5,
                   "connections":5,"latency_ms":null}]}})",
             History{.Range = "6h", .StepS = 60, .FromMs = 1000, .ToMs = 2000,
                     .Nodes = {{.ID = 7, .Name = "n7",
                                .Points = {{.TsMs = 1000, .BytesPerS = 1.5, .Hits = 4, .AvgResponseMs = 20.5,
                                            .ActiveConns = 3, .LoadPct = 40},
                                           {.TsMs = 2000}}}},
                     .LoadBalancer = {.Points = {{.TsMs = 1000, .BytesInPerS = 10, .BytesOutPerS = 20.5,
                                                  .Connections = 5}}}});

  // The "cache" item has no enabled key because its Enabled is unset, while the Kerberos item
  // writes its false. The "realm" param has no translate key.
  ExpectWire("cluster settings",
             R"({"sections":[{"id":"auth","items":[
                 {"id":"kerberos","enabled":false,"params":[{"key":"realm","value":"EX.COM"},
                                                            {"key":"mode","value":"strict","translate":true}]},
                 {"id":"cache","params":[]}]}]})",
             Settings{.Sections = {{.ID = "auth",
                                    .Items = {{.ID = "kerberos", .Enabled = false,
                                               .Params = {{.Key = "realm", .Value = "EX.COM"},
                                                          {.Key = "mode", .Value = "strict", .Translate = true}}},
                                              {.ID = "cache"}}}}});

  // Every report figure is set, mixing fractions such as uptime_s and load5 with integers.
  ExpectWire("node metrics with a full report",
             R"({"node_id":4,"available":true,"report":{"node_id":4,"collected_at":1700000000,
                 "received_at":1700000001,"agent_version":"1.2","squid_version":"6.6","uptime_s":3600.5,
                 "clients":10,"users":8,"ips":9,"peak_clients":20,"requests_per_s":5.5,"errors_per_s":0.25,
                 "requests_total":1000,"client_in_bps":100,"client_out_bps":200,"server_in_bps":300,
                 "hit_pct_5min":10,"hit_pct_60min":11,"byte_hit_pct_5min":12,"byte_hit_pct_60min":13,
                 "mem_cache_used_pct":14,"disk_cache_used_pct":15,"svc_http_ms":16,"svc_miss_ms":17,
                 "svc_hit_ms":18,"svc_dns_ms":19,"squid_cpu_pct":20,"squid_mem_mib":21,"fd_in_use":22,
                 "fd_max":23,"sys_cpu_pct":24,"load5":0.5,"cpus":4,"sys_mem_used_mb":25,"sys_mem_total_mb":26}})",
             NodeMetricsPage{
                 .NodeID = 4, .Available = true,
                 .Report = NodeMetricsReport{
                     .NodeID = 4, .CollectedAt = 1700000000, .ReceivedAt = 1700000001, .AgentVersion = "1.2",
                     .SquidVersion = "6.6", .UptimeS = 3600.5, .Clients = 10, .Users = 8, .IPs = 9,
                     .PeakClients = 20, .RequestsPerS = 5.5, .ErrorsPerS = 0.25, .RequestsTotal = 1000,
                     .ClientInBps = 100, .ClientOutBps = 200, .ServerInBps = 300, .HitPct5min = 10,
                     .HitPct60min = 11, .ByteHitPct5min = 12, .ByteHitPct60min = 13, .MemCacheUsedPct = 14,
                     .DiskCacheUsedPct = 15, .SvcHTTPMs = 16, .SvcMissMs = 17, .SvcHitMs = 18, .SvcDNSMs = 19,
                     .SquidCPUPct = 20, .SquidMemMiB = 21, .FDInUse = 22, .FDMax = 23, .SysCPUPct = 24,
                     .Load5 = 0.5, .CPUs = 4, .SysMemUsedMB = 25, .SysMemTotalMB = 26}});

  // The record sets only NodeID and Reason. Available stays false and the missing report is left
  // out of the text.
  ExpectWire("node metrics unavailable", R"({"node_id":5,"available":false,"reason":"no agent"})",
             NodeMetricsPage{.NodeID = 5, .Reason = "no agent"});

  // The rule id is 2^53+1, which a double cannot hold exactly, so this passes only if integers are
  // read and written as 64-bit integers. "active": false comes from the default, since the record
  // does not set it.
  ExpectWire("distribution",
             R"({"rules":[{"id":9007199254740993,"name":"office","enabled":true,
                 "sources":["10.0.0.0/8","192.168.1.1-192.168.1.9"],"node_ids":[1,2],"sort_order":10,
                 "active":false}],
                 "nodes":[{"id":1,"name":"n1","address":"10.0.0.1","enabled":true}]})",
             DistributionPage{.Rules = {{.ID = 9007199254740993, .Name = "office", .Enabled = true,
                                         .Sources = {"10.0.0.0/8", "192.168.1.1-192.168.1.9"},
                                         .NodeIDs = {1, 2}, .SortOrder = 10}},
                              .Nodes = {{.ID = 1, .Name = "n1", .Address = "10.0.0.1", .Enabled = true}}});

  // sort_order 0 is written, not left out, because only the keys listed in the empty-record test
  // are omitted.
  ExpectWire("rule input",
             R"({"name":"office","enabled":true,"sources":["10.0.0.1"],"node_ids":[3],"sort_order":0})",
             DistRuleInput{.Name = "office", .Enabled = true, .Sources = {"10.0.0.1"}, .NodeIDs = {3}});

  // This form is the one record with camelCase keys. Its sources are one newline-separated string
  // rather than a list.
  ExpectWire("rule form keeps its camel-case keys",
             R"({"name":"office","enabled":false,"sources":"10.0.0.1\n10.0.0.2","nodeIds":[3,4],
                 "sortOrder":5})",
             RuleForm{.Name = "office", .Sources = "10.0.0.1\n10.0.0.2", .NodeIDs = {3, 4}, .SortOrder = 5});

  // The smallest record: one boolean.
  ExpectWire("apply", R"({"changed":true})", ApplyResult{.Changed = true});

  // The charter and session lists are nested records. The total of 40 comes with truncated set.
  ExpectWire("it charter",
             R"({"enabled":true,"charters":[{"id":1,"title":"Rules","enabled":true,"sessions":40}],
                 "sessions":[{"user":"alice","charter_id":1,"accepted_at_ms":1700000000000}],
                 "total":40,"truncated":true})",
             ITCharterPage{.Enabled = true,
                           .Charters = {{.ID = 1, .Title = "Rules", .Enabled = true, .Sessions = 40}},
                           .Sessions = {{.User = "alice", .CharterID = 1, .AcceptedAtMs = 1700000000000}},
                           .Total = 40, .Truncated = true});

  // next_since_ms sits beside the list and is written even though it is only one greater than the
  // last event's time.
  ExpectWire("events",
             R"({"events":[{"id":"e1","ts_ms":5,"node":"n1","severity":"warning","code":"down",
                 "message":"node down"}],"next_since_ms":6})",
             EventsPage{.Events = {{.ID = "e1", .TsMs = 5, .Node = "n1", .Severity = "warning", .Code = "down",
                                    .Message = "node down"}},
                        .NextSinceMs = 6});

  // scanned is 5000000000, above the 32-bit range. The line's status is an integer here, unlike
  // the "5xx" filter text below.
  ExpectWire("requests",
             R"({"lines":[{"ts_ms":5,"node":"n1","client":"10.1.1.1","user":"bob","method":"GET",
                 "site":"ex.com","status":404,"bytes":512,"duration_ms":12}],"next_after_ms":6,
                 "truncated":true,"scanned":5000000000})",
             RequestsPage{.Lines = {{.TsMs = 5, .Node = "n1", .Client = "10.1.1.1", .User = "bob",
                                     .Method = "GET", .Site = "ex.com", .Status = 404, .Bytes = 512,
                                     .DurationMs = 12}},
                          .NextAfterMs = 6, .Truncated = true, .Scanned = 5000000000});

  // All five filters are set, so all five keys appear. The empty-record test shows each one left
  // out when empty.
  ExpectWire("request filters",
             R"({"node":"n1","client":"10.1.1.1","user":"bob","site":"ex","status":"5xx"})",
             RequestFilters{.Node = "n1", .Client = "10.1.1.1", .User = "bob", .Site = "ex", .Status = "5xx"});

  // The cluster-stop confirmation is a boolean written under its own key.
  ExpectWire("action request",
             R"({"action":"drain","expected_state":"up","confirm_cluster_stop":true})",
             ActionRequest{.Action = "drain", .ExpectedState = "up", .ConfirmClusterStop = true});

  // The result embeds the sparse node, so its nulls must survive inside another record.
  // persistent: false comes from the default.
  ExpectWire("action result",
             R"({"action":"drain","applied":true,"persistent":false,"node":)" + std::string(kSparseNodeJSON) +
                 R"(,"observed_at_ms":77})",
             ActionResult{.Action = "drain", .Applied = true,
                          .Node = Node{.ID = 2, .Name = "n2", .Address = "10.0.0.2", .Port = 8080, .State = "down"},
                          .ObservedAtMs = 77});

  // The first node has no error key because its error is empty. The second has requested: false
  // from the default, along with its error text.
  ExpectWire("kerberos recheck",
             R"({"lb_checked":true,"load_balancer":)" + std::string(kFullKerberosJSON) +
                 R"(,"nodes":[{"id":1,"name":"n1","requested":true},
                              {"id":2,"name":"n2","requested":false,"error":"unreachable"}],
                 "checked_at_ms":99})",
             KerberosRecheck{.LBChecked = true, .LoadBalancer = FullKerberos(),
                             .Nodes = {{.ID = 1, .Name = "n1", .Requested = true},
                                       {.ID = 2, .Name = "n2", .Error = "unreachable"}},
                             .CheckedAtMs = 99});
}

// Two ways a record can write a missing value: leave the key out, or write null. Each
// default-built record is checked against the keys listed for each way.
TEST(WireRecordsTest, EmptyRecordsLeaveOutTheOmittableKeysAndWriteNullForOtherMissingFigures) {
  struct Case {
    std::string name;
    json written;
    // These keys must not appear in the written JSON at all.
    std::vector<std::string> absent;
    // These keys must appear, with the value null.
    std::vector<std::string> null;
  };
  const Case cases[] = {
      {"load balancer", ToJSON(LoadBalancer{}), {"failover", "kerberos"}, {"health_reason", "uptime_s", "cpu_pct"}},
      {"node", ToJSON(Node{}), {"ad_emergency", "kerberos"}, {"agent", "weight", "last_check", "state_reason"}},
      {"kerberos issue", ToJSON(KerberosIssue{}), {"helper_error", "helper_error_at_ms"}, {}},
      {"node metrics page", ToJSON(NodeMetricsPage{}), {"reason", "report"}, {}},
      {"node metrics report", ToJSON(NodeMetricsReport{}), {"squid_version", "uptime_s", "cpus", "load5"}, {}},
      {"setting item", ToJSON(SettingItem{}), {"enabled"}, {}},
      {"setting param", ToJSON(SettingParam{}), {"translate"}, {}},
      {"request filters", ToJSON(RequestFilters{}), {"node", "client", "user", "site", "status"}, {}},
      {"kerberos recheck", ToJSON(KerberosRecheck{}), {"load_balancer"}, {}},
      {"node recheck", ToJSON(KerberosNodeRecheck{}), {"error"}, {}},
  };
  // The lists hold only the keys under test. Other keys of each record are not checked here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& key : c.absent) EXPECT_FALSE(c.written.contains(key)) << key;
    for (const std::string& key : c.null) {
      // The const operator[] of nlohmann::json must not be used with a missing key, so this ASSERT
      // ends the case before the lookup below.
      ASSERT_TRUE(c.written.contains(key)) << key;
      EXPECT_TRUE(c.written[key].is_null()) << key;
    }
  }
  // The report of an empty page keeps only its four fixed fields.
  EXPECT_EQ(ToJSON(NodeMetricsReport{}),
            json::parse(R"({"node_id":0,"collected_at":0,"received_at":0,"agent_version":""})"));
  // With nothing set, every filter key is left out, giving an empty object.
  EXPECT_EQ(ToJSON(RequestFilters{}), json::object());
  // A present false is written: only a missing value is left out.
  EXPECT_EQ(ToJSON(SettingItem{.Enabled = false})["enabled"], json(false));
}

// Each case puts a wrong value at one place in the valid summary. Decoding must then fail the
// whole summary, not just drop or zero that field.
TEST(WireRecordsTest, AFractionOrAWrongTypeAnywhereFailsTheWholeReply) {
  struct Case {
    std::string name;
    std::string pointer;  // where the valid summary is altered
    std::string value;    // JSON text put there
  };
  // "3128.0" and "1e3" fail even though their values are whole numbers: the parser reads them as
  // floating numbers, and integer fields refuse any floating value. "9223372036854775808" parses
  // as an unsigned integer and "18446744073709551616" as a floating number, and both are refused
  // for a 64-bit field.
  const Case cases[] = {
      {"fraction in an integer", "/nodes/0/port", "3128.5"},
      {"integral float literal in an integer", "/nodes/0/port", "3128.0"},
      {"exponent in an integer", "/observed_at_ms", "1e3"},
      {"string for an integer", "/nodes/0/port", R"("3128")"},
      {"boolean for an integer", "/nodes/0/port", "true"},
      {"null for a plain integer", "/nodes/0/port", "null"},
      {"null for a text", "/nodes/0/name", "null"},
      {"null for a boolean", "/load_balancer/it_charter", "null"},
      {"number for a text", "/nodes/0/name", "5"},
      {"string for a boolean", "/nodes/0/configured_enabled", R"("true")"},
      {"fraction in a nullable integer", "/nodes/0/weight", "1.5"},
      {"string for a nullable integer", "/status_bar/active_sockets", R"("120")"},
      {"string for a number", "/load_balancer/sessions_rate", R"("12.5")"},
      {"string for a nested record", "/nodes/0/agent", R"("x")"},
      {"list for a nested record", "/load_balancer", "[]"},
      {"object for a list", "/nodes", "{}"},
      {"string for a list", "/nodes", R"("n1")"},
      {"null inside a list of records", "/nodes", "[null]"},
      {"number inside a list of records", "/nodes", "[1]"},
      {"fraction inside a list of integers", "/load_balancer/kerberos/keytab_kvnos", "[1, 2.5]"},
      {"fraction deep in a nested record", "/nodes/0/agent/users", "1.5"},
      {"above the 32-bit range", "/nodes/0/port", "2147483648"},
      {"below the 32-bit range", "/nodes/0/weight", "-2147483649"},
      {"above the 64-bit range", "/observed_at_ms", "9223372036854775808"},
      {"above the unsigned 64-bit range", "/observed_at_ms", "18446744073709551616"},
      {"below the 64-bit range", "/nodes/0/id", "-9223372036854775809"},
  };
  // The unaltered summary must decode, so any failure below comes from the one altered value.
  const json valid = json::parse(FullSummaryJSON());
  ASSERT_TRUE(Decode<Summary>(valid).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy is fresh for each case, so alterations never pile up.
    json doc = valid;
    // Assigning through the pointer replaces whatever is there. For "/nodes", that is the whole
    // list.
    doc[json::json_pointer(c.pointer)] = json::parse(c.value);
    // Parse reads the dumped text, so the decoder sees the types the parser gives that text.
    Result<Summary> got = Parse<Summary>(doc.dump());
    ASSERT_FALSE(got.has_value());
    // Every decode failure starts with the same message prefix and is also recognised through the
    // error identity.
    EXPECT_TRUE(got.error().message().starts_with("unexpected data format")) << got.error().message();
    EXPECT_TRUE(got.error().Is(ErrUnexpectedDataFormat));
  }

  // The log detail names the field.
  json doc = valid;
  // nodes[1] is the sparse node, so the fraction is checked at a later index in a list.
  doc["nodes"][1]["port"] = 3128.5;
  Result<Summary> got = Decode<Summary>(doc);
  ASSERT_FALSE(got.has_value());
  // The message gives the path in the form "nodes[1].port": list indices in brackets, keys joined
  // with dots.
  EXPECT_NE(got.error().message().find("nodes[1].port"), std::string::npos) << got.error().message();
}

// Empty text, truncated text, a top-level value that is not an object, and a broken nested list
// all give the same error prefix. Malformed JSON and JSON of the wrong shape are therefore
// reported alike.
TEST(WireRecordsTest, ARecordThatIsNotAnObjectOrNotJSONFails) {
  for (std::string_view text : {"", "{", "null", "[]", R"("summary")", "42", R"({"nodes":[})"}) {
    Result<Summary> got = Parse<Summary>(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_TRUE(got.error().message().starts_with("unexpected data format")) << text;
  }
}

// Values exactly at the edge of each integer field decode. For a number field, integers, exponents
// and negative fractions are all valid.
TEST(WireRecordsTest, IntegersAtTheLimitsOfTheirFieldsAndIntegralNumbersAreAccepted) {
  struct Case {
    std::string name;
    std::string pointer;
    std::string value;
  };
  // The 32-bit cases use a port and a weight, and the 64-bit cases use a time and an id, so each
  // limit sits on a field of that width.
  const Case cases[] = {
      {"largest 32-bit port", "/nodes/0/port", "2147483647"},
      {"smallest 32-bit weight", "/nodes/0/weight", "-2147483648"},
      {"largest 64-bit time", "/observed_at_ms", "9223372036854775807"},
      {"smallest 64-bit id", "/nodes/0/id", "-9223372036854775808"},
      {"integer for a number", "/load_balancer/cpu_pct", "7"},
      {"exponent for a number", "/load_balancer/cpu_pct", "1e2"},
      {"negative fraction for a number", "/status_bar/cluster_health_pct", "-0.5"},
  };
  const json valid = json::parse(FullSummaryJSON());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = valid;
    const json::json_pointer at(c.pointer);
    doc[at] = json::parse(c.value);
    // Decode is called on the value directly here, so the parsed numeric kind reaches the decoder
    // without a text step.
    Result<Summary> got = Decode<Summary>(doc);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // Writing back must give the same value at that place. JSON equality compares numbers by value
    // across integer and floating kinds, so 1e2 read into a number field still matches.
    EXPECT_EQ(ToJSON(*got)[at], doc[at]);
  }
}

// For agent, weight and latency, an absent key and a null both mean "not available", while an
// explicit 0 or {} is a present value.
TEST(WireRecordsTest, AbsentAndNullMeanNotAvailableWhileZeroIsAValue) {
  struct Case {
    std::string name;
    std::string text;
    bool hasAgent;
    std::optional<int> weight;
    std::optional<double> latency;
  };
  // An empty object for agent still gives a present Agent with default fields, unlike null.
  const Case cases[] = {
      {"keys absent", R"({"id":1})", false, std::nullopt, std::nullopt},
      {"keys null", R"({"agent":null,"weight":null,"latency_ms":null})", false, std::nullopt, std::nullopt},
      {"zero values", R"({"agent":{},"weight":0,"latency_ms":0})", true, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these texts carries name, address or port, and the null case has no id at all, so
    // plain fields may be missing and take their defaults.
    Result<Node> got = Parse<Node>(c.text);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->Agent.has_value(), c.hasAgent);
    EXPECT_EQ(got->Weight, c.weight);
    EXPECT_EQ(got->LatencyMs, c.latency);
  }
}

TEST(WireRecordsTest, UnknownKeysAreIgnoredAndMissingOrNullContainersAreEmpty) {
  // The unknown keys hold values such as fractions and strings that would fail on a known key. So
  // type checks apply only to known keys, and "port_v2" does not touch Port.
  Result<Summary> got = Parse<Summary>(
      R"({"nodes":[{"id":3,"port":3128,"future":{"deep":[1.5,"x"]},"port_v2":"3128"}],
          "extra":1.5,"status_bar":{"new_figure":"x"}})");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->Nodes.size(), 1u);
  EXPECT_EQ(got->Nodes[0].ID, 3);
  EXPECT_EQ(got->Nodes[0].Port, 3128);
  // A status bar holding only an unknown key decodes to a default StatusBar.
  EXPECT_TRUE(got->StatusBar == StatusBar{});

  // An empty object is a valid summary, equal to a default-built one.
  Result<Summary> empty = Parse<Summary>("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(*empty == Summary{});

  // Peers that have no list or record to send may write null for it.
  Result<Session> nulls = Parse<Session>(R"({"rights":null,"features":null,"cluster":null})");
  // Null for a list or a nested record reads as the empty value, not as an error.
  ASSERT_TRUE(nulls.has_value()) << nulls.error().message();
  EXPECT_TRUE(*nulls == Session{});
}

// Encode does not fail on a byte that is not valid UTF-8. The test checks only that the text
// parses back with its id and the valid part "name" kept.
TEST(WireRecordsTest, EncodeReplacesInvalidUTF8InsteadOfFailing) {
  Node n{.ID = 1, .Name = "bad\xff name"};
  std::string text = Encode(n);
  Result<Node> back = Parse<Node>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->ID, 1);
  EXPECT_NE(back->Name.find("name"), std::string::npos);
}

// Conversions floor toward the past rather than truncating toward zero. For example, one
// microsecond before the epoch gives -1 ms, not 0.
TEST(WireTimeTest, MillisecondsConvertBothWaysAndFloorTowardsThePast) {
  EXPECT_EQ(ToUnixMs(FromUnixMs(1700000000123)), 1700000000123);
  EXPECT_EQ(ToUnixMs(FromUnixSeconds(1700000000)), 1700000000000);
  EXPECT_EQ(ToUnixMs(FromUnixMs(-5)), -5);
  // 10 ms plus 999 µs still gives 10: the fraction of a millisecond is dropped, never rounded up.
  EXPECT_EQ(ToUnixMs(FromUnixMs(10) + std::chrono::microseconds(999)), 10);
  EXPECT_EQ(ToUnixMs(FromUnixMs(0) - std::chrono::microseconds(1)), -1);
}

// The bound is strict: 85.0 is not overloaded, while 85.01 is. Having no agent, or an agent with
// its load left at its default, also counts as not overloaded.
TEST(NodeTest, OverloadedOnlyWhenTheAgentLoadIsAboveEightyFivePercent) {
  struct Case {
    std::string name;
    std::optional<Agent> agent;
    bool want;
  };
  const Case cases[] = {
      {"no agent", std::nullopt, false},
      {"agent without load", Agent{.Reply = "up"}, false},
      {"load 85.0", Agent{.LoadPct = 85.0}, false},
      {"load 85.01", Agent{.LoadPct = 85.01}, true},
      {"load 100", Agent{.LoadPct = 100}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Node{.Agent = c.agent}.Overloaded(), c.want) << c.name;
  }
}

// Only the exact lower-case "up" and "partial" serve, so "UP" and the empty state do not.
TEST(NodeTest, ServingOnlyWhenUpOrPartial) {
  struct Case {
    std::string state;
    bool want;
  };
  const Case cases[] = {{"up", true},           {"partial", true},         {"down", false},
                        {"draining", false},    {"maintenance", false},    {"out_of_service", false},
                        {"unknown", false},     {"UP", false},             {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Node{.State = c.state}.Serving(), c.want) << c.state;
  }
}

TEST(NodeTest, MatchesTheTrimmedLowerCasedQueryInAnyOfItsTexts) {
  const Node node{.Name = "Proxy-Paris", .Address = "10.0.0.5", .Port = 3128, .Site = "Lyon-Part-Dieu"};
  struct Case {
    std::string query;
    std::string extra;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},
      {"   ", "", true},
      {" 10.0.0.5:31 ", "", true},
      {"PROXY-paris", "", true},
      {"part-dieu", "", true},
      {"5:3128", "", true},
      {"3128", "", true},
      {"10.0.0.6", "", false},
      {"3128x", "", false},
      {"hors", "Hors service", true},
      {"HORS", "hors service", true},
      {"hors", "", false},
      {"proxy paris", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(node.Matches(c.query, c.extra), c.want) << "query '" << c.query << "' extra '" << c.extra << "'";
  }
  // Upper-case accented letters in the query match lower-case ones in the name.
  EXPECT_TRUE(Node{.Name = "Élysée-Ströme"}.Matches("ÉLYSÉE-STRÖ", ""));
  // The extra text goes through the same folding, so an upper-case query matches an accented
  // lower-case label.
  EXPECT_TRUE(Node{.Name = "n1"}.Matches("ÉCHEC", "Échec de l'agent"));
}

// Matching uses full case folding. For example, ß and ẞ both become "ss", so "Straße-1" contains
// "strasse", while "strase" is not found.
TEST(NodeTest, MatchesAcrossFullCaseFoldingAndTrimsUnicodeWhiteSpace) {
  struct Case {
    std::string name;
    std::string query;
    bool want;
  };
  const Case cases[] = {
      {"proxy-été", "ÉTÉ", true},
      {"PROXY-ÉTÉ", "été", true},
      {"Straße-1", "STRASSE", true},
      {"STRASSE-1", "Straße", true},
      {"GROẞHADERN", "großhadern", true},
      {"Νίκος", "ΝΊΚΟΣ", true},  // final sigma folds as sigma
      {"proxy-1", "\u00A0proxy\u00A0", true},
      {"proxy-1", "\u3000\u202Fproxy-1\u2028", true},
      {"proxy 1", "proxy\u00A01", false},  // white space inside the query stays
      {"proxy-1", "\u200Bproxy", false},   // a zero-width space is no white space
      {"Straße-1", "strase", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Node{.Name = c.name}.Matches(c.query, ""), c.want) << c.name << " / " << c.query;
  }
  // White space alone trims to an empty query, which matches every node, just as the empty query
  // does.
  EXPECT_TRUE(Node{.Name = "n1"}.Matches("\u00A0", "")) << "a query of white space alone matches all";
}

// LowerText maps each letter to one lower-case letter. For example, İ becomes plain i, unlike
// FoldCase below. Signs such as ×, CJK characters and invalid bytes pass through unchanged.
TEST(TextFoldTest, LowersLatinGreekAndCyrillicLettersAndKeepsEverythingElse) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"ABC xyz 09", "abc xyz 09"},
      {"ÀÉÎÕÜÞ×", "àéîõüþ×"},
      {"ŁÓDŹ ŠKODA ĞİŸ", "łódź škoda ğiÿ"},
      {"ΑΘΉΝΑ", "αθήνα"},
      {"МОСКВА Ё", "москва ё"},
      {"\xff\xc3 ok", "\xff\xc3 ok"},
      {"日本", "日本"},
  };
  for (const Case& c : cases) EXPECT_EQ(LowerText(c.in), c.want) << c.in;
}

// FoldCase may change length: the ligature U+FB03 becomes "ffi", ß becomes "ss", and İ becomes i
// followed by U+0307. Final and medial sigma both fold to σ. Overlong and surrogate byte sequences
// are kept while the letters around them still fold.
TEST(TextFoldTest, FoldCaseAppliesFullUnicodeFoldingAndKeepsInvalidBytes) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"ABC xyz 09", "abc xyz 09"},
      {"ÉTÉ", "été"},
      {"Straße ẞ", "strasse ss"},
      {"ΣΟΦΟΣ σοφος", "σοφοσ σοφοσ"},
      {"\uFB03", "ffi"},                          // one ligature, three letters
      {"\U00010400\U000104B0", "\U00010428\U000104D8"},  // beyond the first plane
      {"İ", "i\u0307"},                           // the full folding, not the Turkic one
      {"ԵՐԵՎԱՆ", "երեվան"},
      {"\xff\xc3 A \xc0\x80\xed\xa0\x80", "\xff\xc3 a \xc0\x80\xed\xa0\x80"},
      {"日本", "日本"},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCase(c.in), c.want) << c.in;
}

// Only Unicode White_Space is trimmed, and only at the ends: an inner no-break space stays, U+0085
// counts, and a zero-width space does not. A lone 0xA0 byte is not the two-byte no-break space, so
// it stays.
TEST(TextFoldTest, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"\t a b \n", "a b"},
      {"\u00A0node\u00A0", "node"},
      {"\u3000\u2003\u0085a\u00A0b\u202F\u2029", "a\u00A0b"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
      {"\xa0x\xc2", "\xa0x\xc2"},          // broken UTF-8 is kept
      {"\u00A0\u3000 ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

// Builds a summary with one node per pair, named "n" plus its id. Duplicate ids are allowed, which
// the FindNode test relies on.
Summary ClusterOf(std::vector<std::pair<int64_t, std::string>> nodes) {
  Summary s;
  for (auto& [id, state] : nodes) s.Nodes.push_back(Node{.ID = id, .Name = "n" + std::to_string(id), .State = state});
  return s;
}

// With two nodes of id 2, the first one is found. Changing the returned node leaves the summary's
// node unchanged, so the result is a copy.
TEST(SummaryTest, FindNodeReturnsACopyOfTheFirstNodeWithThatID) {
  Summary s = ClusterOf({{1, "up"}, {2, "down"}, {2, "up"}});
  std::optional<Node> found = s.FindNode(2);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->State, "down");
  found->State = "changed";
  EXPECT_EQ(s.Nodes[1].State, "down");
  EXPECT_FALSE(s.FindNode(9).has_value());
  EXPECT_FALSE(Summary{}.FindNode(1).has_value());
}

// True when no node other than the given id is serving, whatever that node's own state. An empty
// cluster gives true even though id 1 is absent. The absent id 7 gives false only because node 1
// is up.
TEST(SummaryTest, WouldStopClusterWhenNoOtherNodeServes) {
  struct Case {
    std::string name;
    Summary summary;
    int64_t id;
    bool want;
  };
  const Case cases[] = {
      {"only serving node", ClusterOf({{1, "up"}, {2, "down"}}), 1, true},
      {"others all out of rotation",
       ClusterOf({{1, "up"}, {2, "down"}, {3, "draining"}, {4, "maintenance"}, {5, "out_of_service"}}), 1, true},
      {"own state is not looked at", ClusterOf({{1, "down"}, {2, "draining"}}), 1, true},
      {"another node is partial", ClusterOf({{1, "up"}, {2, "partial"}}), 1, false},
      {"another node is up", ClusterOf({{1, "down"}, {2, "up"}}), 1, false},
      {"unknown state does not serve", ClusterOf({{1, "up"}, {2, "unknown"}}), 1, true},
      {"empty cluster", Summary{}, 1, true},
      {"id not in the cluster", ClusterOf({{1, "up"}}), 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.summary.WouldStopCluster(c.id), c.want) << c.name;
  }
}

// Feature names match exactly and case-sensitively: a prefix or a different case does not count,
// and a default session has no features.
TEST(SessionTest, HasFeatureOnlyForAnExactName) {
  const Session s{.Features = {"events", "node_metrics"}};
  struct Case {
    std::string name;
    bool want;
  };
  const Case cases[] = {{"events", true}, {"node_metrics", true}, {"node", false}, {"Events", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(s.HasFeature(c.name), c.want) << c.name;
  EXPECT_FALSE(Session{}.HasFeature("events"));
}

// Each case sets exactly one of the five filters, so each filter on its own makes IsZero false.
TEST(RequestFiltersTest, IsZeroOnlyWhenAllFiveFiltersAreEmpty) {
  struct Case {
    std::string name;
    RequestFilters filters;
    bool want;
  };
  const Case cases[] = {
      {"none", {}, true},
      {"node", {.Node = "n1"}, false},
      {"client", {.Client = "10.0.0.1"}, false},
      {"user", {.User = "bob"}, false},
      {"site", {.Site = "ex.com"}, false},
      {"status", {.Status = "5xx"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.filters.IsZero(), c.want) << c.name;
}

}  // namespace
}  // namespace tarvolin::model
