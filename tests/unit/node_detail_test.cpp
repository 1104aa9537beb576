/*
 * Unit tests for the node detail dialog's page code, run against an app::Snapshot built by
 * Connected() and turned into a Ctx by NewCtx. Each test edits a copy of that snapshot, or the
 * view model built from it, then checks one stage: the value formatters, BuildNodeDetail's status
 * flags and sections, liveCharts' series and waiting state, the render functions' HTML, and
 * NodeDetailPatches. Many tests are case tables sharing one loop, with the case name streamed into
 * each failure message. Several render tests feed BuildNodeDetail's output to RenderRNodeDetail,
 * so the build and render stages are checked apart.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "actions/types.h"
#include "app/snapshot.h"
#include "base/error.h"
#include "live/sample_series.h"
#include "model/node_metrics.h"
#include "model/session.h"
#include "model/summary.h"
#include "pages/ctx.h"
#include "pages/node_detail.h"
#include "pages/patch.h"
#include "support/scoped_time_zone.h"
#include "svg/palette.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// 2024-03-07 14:03:09 UTC: the snapshot's instant.
constexpr TimePoint kNow{std::chrono::seconds(1709820189)};
// Same instant as kNow in whole seconds, for report fields that hold epoch seconds; report ages in
// the tests are kNowS minus an offset.
constexpr int64_t kNowS = 1709820189;
// Node ID shared by the summary node, the open dialog and the metrics page, so all three match
// unless a case changes one.
constexpr int64_t kID = 7;
// Markup that would become a live img element if any cluster text reached the HTML unescaped.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
// The form kHostile must take in the output: only its angle brackets become entities.
constexpr std::string_view kEscaped = "&lt;img src=x onerror=alert(1)&gt;";

// English text for a value marked not available; cases in other languages take the text from the
// translator instead.
const std::string kNA = "not available";

// Node as the summary lists it; its figures feed the load-balancer section, whose expected texts
// follow from these numbers, e.g. BytesInRate 1536 shows as 1.5 KB/s and TotalBytes 12345678 as
// 12.3 MB.
model::Node MakeNode() {
  model::Node n;
  n.ID = kID;
  n.Name = "proxy-07";
  n.Address = "10.0.0.17";
  n.Port = 3128;
  n.Site = "Lyon";
  n.State = "up";
  n.Weight = 100;
  n.Agent = model::Agent{.LoadPct = 42.0};
  n.SessionsCurrent = 1234;
  n.RequestsRate = 12.4;
  n.BytesInRate = 1536;
  n.BytesOutRate = 950;
  n.LatencyMs = 3.456;
  n.TotalBytes = 12345678;
  // DurationMs 3 is expected as "L7OK · 3.00 ms" in the Last health check row.
  n.LastCheck = model::LastCheck{.Status = "L7OK", .DurationMs = 3};
  return n;
}

// Report collected 30 s and received 20 s before Now, so the shown age is 20 s, taken from the
// received time. Users is left unset, so the second traffic row is expected as not available.
model::NodeMetricsReport MakeReport() {
  model::NodeMetricsReport r;
  r.NodeID = kID;
  r.CollectedAt = kNowS - 30;
  r.ReceivedAt = kNowS - 20;
  r.AgentVersion = "2.1.0";
  r.SquidVersion = "6.9";
  // Expected as "1d 02h 03m": the seconds are dropped.
  r.UptimeS = 93784;  // 1 day, 2 h, 3 min, 4 s
  r.Clients = 1500;
  r.RequestsPerS = 3.14159;
  r.HitPct5min = 42;
  r.SvcHTTPMs = 12.5;
  r.SquidCPUPct = 4.25;
  r.SquidMemMiB = 512;
  r.FDInUse = 120;
  r.FDMax = 4096;
  r.SysCPUPct = 10.6;
  r.Load5 = 0.456;
  r.CPUs = 4;
  r.SysMemUsedMB = 1536;
  r.SysMemTotalMB = 4096;
  return r;
}

// A console connected to a cluster that offers node metrics and actions,
// with a fresh summary holding node 7, whose dialog is open and whose report
// has arrived.
app::Snapshot Connected() {
  app::Snapshot s;
  s.Now = kNow;
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.Locked = false;
  s.Connected = true;
  // Offering node metrics is what keeps the dialog from being Unsupported; the status test removes
  // it to get that state.
  s.Features.Edit() = {std::string(model::kFeatureNodeMetrics), std::string(model::kFeatureActions)};
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.Summary.Edit().Nodes = {MakeNode()};
  s.OpenNode = kID;
  // The page's NodeID equals OpenNode; a case that opens another node shows a mismatch makes the
  // dialog Loading instead of using this report.
  s.HasNodeMetrics = true;
  s.NodeMetricsFresh = live::kFresh;
  s.NodeMetrics.Edit() = model::NodeMetricsPage{.NodeID = kID, .Available = true, .Report = MakeReport()};
  return s;
}

// Takes the snapshot by value, so each case's edits stay in its own copy.
Ctx CtxOf(app::Snapshot s) { return NewCtx(std::move(s)); }

// Wraps the values in a shared pointer to a const vector, the form live::Sample holds; a nullopt
// entry is an absent point.
live::Sample MakeSample(TimePoint at, std::vector<std::optional<double>> values) {
  return live::Sample{at, std::make_shared<const std::vector<std::optional<double>>>(
                               std::move(values))};
}

// On a render error this records a failure with the error's message and returns an empty string,
// so later string checks fail instead of reading a missing value.
std::string Html(const Result<Trusted>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? r->str() : std::string();
}

bool Has(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Each case sets its language before the context is built, so decimal commas and plural forms
// follow it, as in "1,50 · 2 procesory" for Polish.
TEST(NodeDetailValuesTest, FormatTheDialogsCombinedFigures) {
  struct Case {
    std::string_view name;
    std::string_view lang;
    Val (*op)(const Ctx&);
    Val want;
  };
  // memRatio shows megabytes in decimal units: 1536 of 4096 is 1.5 GB / 4.1 GB with share 37.5%
  // rounded to 38%, while 300 of 8000 is 3.75%, shown as 3.8%. A maximum, total or CPU count of 0
  // is treated like an absent one, leaving only the first figure.
  const Case cases[] = {
      {"last check", "en",
       [](const Ctx& c) { return lastCheck(c, model::LastCheck{.Status = "L7OK", .DurationMs = 12}); },
       {"L7OK \u00b7 12 ms", false}},
      {"last check absent", "en", [](const Ctx& c) { return lastCheck(c, std::nullopt); },
       {kNA, true}},
      {"ratio with maximum", "en", [](const Ctx& c) { return ratio(c, 1200, 65536); },
       {"1,200 / 65,536", false}},
      {"ratio with maximum 0 shows only the count", "en", [](const Ctx& c) { return ratio(c, 12, 0); },
       {"12", false}},
      {"ratio without maximum", "en", [](const Ctx& c) { return ratio(c, 12, std::nullopt); },
       {"12", false}},
      {"ratio without count", "en", [](const Ctx& c) { return ratio(c, std::nullopt, 10); },
       {kNA, true}},
      {"memory with total", "en", [](const Ctx& c) { return memRatio(c, 1536, 4096); },
       {"1.5 GB / 4.1 GB (38%)", false}},
      {"memory with a small share", "en", [](const Ctx& c) { return memRatio(c, 300, 8000); },
       {"300.0 MB / 8.0 GB (3.8%)", false}},
      {"memory without total", "en", [](const Ctx& c) { return memRatio(c, 1536, std::nullopt); },
       {"1.5 GB", false}},
      {"memory with total 0", "en", [](const Ctx& c) { return memRatio(c, 1536, 0); },
       {"1.5 GB", false}},
      {"memory absent", "en", [](const Ctx& c) { return memRatio(c, std::nullopt, 4096); },
       {kNA, true}},
      {"load with CPUs", "en", [](const Ctx& c) { return load(c, 0.456, 4); },
       {"0.46 \u00b7 4 CPUs", false}},
      {"load with one CPU", "en", [](const Ctx& c) { return load(c, 0.5, 1); },
       {"0.50 \u00b7 1 CPU", false}},
      {"load with CPUs in Polish", "pol", [](const Ctx& c) { return load(c, 1.5, 2); },
       {"1,50 \u00b7 2 procesory", false}},
      {"load in French", "fr", [](const Ctx& c) { return load(c, 1.5, std::nullopt); },
       {"1,50", false}},
      {"load with 0 CPUs", "en", [](const Ctx& c) { return load(c, 12, 0); }, {"12.00", false}},
      {"load absent", "en", [](const Ctx& c) { return load(c, std::nullopt, 4); }, {kNA, true}},
  };
  for (const Case& c : cases) {
    app::Snapshot s = Connected();
    s.Settings.Language = std::string(c.lang);
    const Ctx ctx = CtxOf(std::move(s));
    Val want = c.want;
    // Not-available cases expect the translator's "na" entry in the case's language rather than
    // the English text in the table.
    if (want.NA) want.Text = ctx.T.T("na");
    EXPECT_EQ(c.op(ctx), want) << c.name;
  }
}

// Each case edits the connected snapshot and checks which status flag BuildNodeDetail sets and how
// many sections and charts follow. A full report gives five proxy sections and five system rows;
// every state without a usable report leaves only the agent-load system row.
TEST(NodeDetailBuildTest, StatusFollowsFeatureMetricsAndErrors) {
  struct Case {
    std::string_view name;
    void (*edit)(app::Snapshot&);
    bool gone, unsupported, loading, noReport, hasErr;
    size_t proxySections, systemRows;
    // Four proxy and three system charts are built even without a report; only the unsupported
    // case lists other counts.
    size_t proxyCharts = 4, systemCharts = 3;
  };
  const Case cases[] = {
      {"report", [](app::Snapshot&) {}, false, false, false, false, false, 5, 5},
      {"node left the cluster", [](app::Snapshot& s) { s.Summary.Edit().Nodes.clear(); },
       true, false, false, false, false, 0, 0},
      {"connected cluster without node metrics",
       [](app::Snapshot& s) { s.Features.Edit().erase(std::string(model::kFeatureNodeMetrics)); },
       false, true, false, false, false, 0, 1, 2, 1},  // only the charts with the balancer's series
      {"disconnected, feature never offered, nothing received",
       [](app::Snapshot& s) {
         // Disconnected with no features offered is expected as Loading, not Unsupported:
         // Unsupported is only expected while Connected.
         s.Connected = false;
         s.Features.Edit().clear();
         s.HasNodeMetrics = false;
       },
       false, false, true, false, false, 0, 1},
      {"disconnected, feature never offered, error",
       [](app::Snapshot& s) {
         s.Connected = false;
         s.Features.Edit().clear();
         s.HasNodeMetrics = false;
         // With an error and nothing received, Err is set and Loading is not.
         s.NodeMetricsErr = Error("dial failed");
       },
       false, false, false, false, true, 0, 1},
      {"error after a report keeps the report",
       [](app::Snapshot& s) { s.NodeMetricsErr = Error("dial failed"); },
       false, false, false, false, true, 5, 5},
      {"page not available",
       [](app::Snapshot& s) { s.NodeMetrics.Edit().Available = false; },
       false, false, false, true, false, 0, 1},
      {"page without report", [](app::Snapshot& s) { s.NodeMetrics.Edit().Report.reset(); },
       false, false, false, true, false, 0, 1},
      {"metrics of another open node are not used",
       [](app::Snapshot& s) { s.OpenNode = kID + 1; },
       false, false, true, false, false, 0, 1},
  };
  for (const Case& c : cases) {
    app::Snapshot s = Connected();
    c.edit(s);
    const NodeDetailVM vm = BuildNodeDetail(kID, CtxOf(std::move(s)));
    EXPECT_EQ(vm.ID, kID) << c.name;
    EXPECT_EQ(vm.Gone, c.gone) << c.name;
    EXPECT_EQ(vm.Unsupported, c.unsupported) << c.name;
    EXPECT_EQ(vm.Loading, c.loading) << c.name;
    EXPECT_EQ(vm.NoReport, c.noReport) << c.name;
    EXPECT_EQ(vm.Err.empty(), !c.hasErr) << c.name;
    EXPECT_EQ(vm.ProxySections.size(), c.proxySections) << c.name;
    // An age is shown exactly when proxy sections are, that is only with a usable report.
    EXPECT_EQ(vm.Age.empty(), c.proxySections == 0) << c.name;
    // A gone node has no sections or charts, so the node-dependent checks below are skipped for
    // it.
    if (c.gone) {
      EXPECT_TRUE(vm.SystemSections.empty() && vm.ProxyCharts.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(vm.Node.Name, "proxy-07") << c.name;
    ASSERT_EQ(vm.SystemSections.size(), 1u) << c.name;
    EXPECT_EQ(vm.SystemSections[0].Rows.size(), c.systemRows) << c.name;
    // The load-balancer section keeps its eight rows from the summary node whatever the metrics
    // state.
    EXPECT_EQ(vm.LB.Rows.size(), 8u) << c.name;
    EXPECT_EQ(vm.ProxyCharts.size(), c.proxyCharts) << c.name;
    EXPECT_EQ(vm.SystemCharts.size(), c.systemCharts) << c.name;
    // Charts kept without node metrics must not be flagged NodeMetricsOnly, since only those fed
    // by the balancer's series remain.
    if (c.unsupported) {
      for (const auto* charts : {&vm.ProxyCharts, &vm.SystemCharts}) {
        for (const DetailChart& chart : *charts) EXPECT_FALSE(chart.NodeMetricsOnly) << chart.Title;
      }
    }
  }
}

// Age shows whole minutes from 180 s on (180 and 181 both give "3 min"), and Stale turns on only
// past 180 s.
TEST(NodeDetailBuildTest, ReportAgeComesFromReceivedOrCollectedTime) {
  struct Case {
    std::string_view name;
    int64_t collectedAgo, receivedAgo;  // seconds before Now; receivedAgo < 0: received_at 0
    std::string age;
    bool stale;
  };
  const Case cases[] = {
      {"received time first", 500, 20, "20 s", false},
      {"received 0 falls back to collected", 45, -1, "45 s", false},
      {"exactly 180 s is not stale", 900, 180, "3 min", false},
      {"181 s is stale", 900, 181, "3 min", true},
      {"a time in the future gives age 0", 10, -60, "0 s", false},
  };
  for (const Case& c : cases) {
    app::Snapshot s = Connected();
    model::NodeMetricsReport& r = *s.NodeMetrics.Edit().Report;
    r.CollectedAt = kNowS - c.collectedAgo;
    // -1 writes ReceivedAt 0, which is expected to fall back to CollectedAt; the -60 offset puts
    // ReceivedAt 60 s after Now, which is expected as age 0.
    r.ReceivedAt = c.receivedAgo == -1 ? 0 : kNowS - c.receivedAgo;
    const NodeDetailVM vm = BuildNodeDetail(kID, CtxOf(std::move(s)));
    EXPECT_EQ(vm.Age, c.age) << c.name;
    EXPECT_EQ(vm.Stale, c.stale) << c.name;
  }
}

// Clears three report fields to see how gaps render: FDMax 0 leaves File descriptors as the bare
// count, a missing SysMemTotalMB leaves System memory as the used figure, and an empty
// SquidVersion becomes not available.
TEST(NodeDetailBuildTest, SectionsListTheLoadBalancerAndReportFiguresInOrder) {
  app::Snapshot s = Connected();
  model::NodeMetricsReport& r = *s.NodeMetrics.Edit().Report;
  r.FDMax = 0;
  r.SysMemTotalMB.reset();
  r.SquidVersion.clear();
  const NodeDetailVM vm = BuildNodeDetail(kID, CtxOf(std::move(s)));

  // Joins each row as Label=Text so a whole section, order included, is compared in one
  // expectation.
  auto rows = [](const DetailSection& sec) {
    std::vector<std::string> out;
    for (const DetailRow& row : sec.Rows) out.push_back(row.Label + "=" + row.Val.Text);
    return out;
  };
  EXPECT_EQ(vm.LB.Title, "Load balancer");
  EXPECT_EQ(vm.LB.Icon, "fa-random");
  // Expected texts follow from MakeNode: SessionsCurrent 1234 gives 1,234, RequestsRate 12.4 gives
  // 12, BytesOutRate 950 gives 950.0 B/s and LatencyMs 3.456 gives 3.46 ms.
  EXPECT_EQ(rows(vm.LB), (std::vector<std::string>{
                             "Current sessions=1,234", "Requests/s=12",
                             "Received from the node=1.5 KB/s", "Sent to the node=950.0 B/s",
                             "Latency=3.46 ms", "Last health check=L7OK \u00b7 3.00 ms",
                             "Weight=100", "Volume=12.3 MB"}));

  ASSERT_EQ(vm.ProxySections.size(), 5u);
  const std::pair<std::string, std::string> heads[] = {
      {"Traffic", "fa-exchange-alt"},          {"Cache", "fa-database"},
      {"Service times", "fa-stopwatch"},       {"Proxy resources", "fa-tachometer-alt"},
      {"Software", "fa-cube"}};
  // Row counts of the five proxy sections, in the order of heads.
  const size_t sizes[] = {10, 6, 4, 3, 2};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(vm.ProxySections[i].Title, heads[i].first) << i;
    EXPECT_EQ(vm.ProxySections[i].Icon, heads[i].second) << i;
    EXPECT_EQ(vm.ProxySections[i].Rows.size(), sizes[i]) << i;
  }
  const DetailSection& traffic = vm.ProxySections[0];
  EXPECT_EQ(traffic.Rows[0].Val, (Val{"1,500", false}));
  EXPECT_EQ(traffic.Rows[1].Val, (Val{kNA, true}));  // users absent
  // RequestsPerS 3.14159 is shown with one decimal as 3.1.
  EXPECT_EQ(traffic.Rows[4].Val, (Val{"3.1", false}));
  EXPECT_EQ(vm.ProxySections[1].Rows[0].Val.Text, "42%");
  // SvcHTTPMs 12.5 is shown as 13 ms, while values under 10 ms such as the latency keep two
  // decimals.
  EXPECT_EQ(vm.ProxySections[2].Rows[0].Val.Text, "13 ms");
  // SquidMemMiB 512 is 536,870,912 bytes, shown as 536.9 MB; SquidCPUPct 4.25 shows as 4.2%.
  EXPECT_EQ(rows(vm.ProxySections[3]),
            (std::vector<std::string>{"Squid CPU=4.2%", "Squid memory=536.9 MB",
                                      "File descriptors=120"}));
  EXPECT_EQ(rows(vm.ProxySections[4]),
            (std::vector<std::string>{"Squid version=" + kNA, "Squid uptime=1d 02h 03m"}));
  EXPECT_TRUE(vm.ProxySections[4].Rows[0].Val.NA);

  ASSERT_EQ(vm.SystemSections.size(), 1u);
  EXPECT_EQ(vm.SystemSections[0].Title, "System");
  EXPECT_EQ(vm.SystemSections[0].Icon, "fa-microchip");
  // Agent load comes from the node's Agent.LoadPct 42, not from the report; SysCPUPct 10.6 rounds
  // to 11% and Load5 0.456 with 4 CPUs shows as 0.46 · 4 CPUs.
  EXPECT_EQ(rows(vm.SystemSections[0]),
            (std::vector<std::string>{"Agent load=42%", "System CPU=11%",
                                      "Load (5 min)=0.46 \u00b7 4 CPUs", "System memory=1.5 GB",
                                      "Agent version=2.1.0"}));
}

// Calls systemSection directly with no report and a node without Agent: only the agent-load row
// remains, marked not available.
TEST(NodeDetailBuildTest, SystemSectionShowsAgentLoadAsNotAvailableWithoutAgent) {
  const Ctx ctx = CtxOf(Connected());
  model::Node node = MakeNode();
  node.Agent.reset();
  const DetailSection sec = systemSection(ctx, std::nullopt, node);
  ASSERT_EQ(sec.Rows.size(), 1u);
  EXPECT_EQ(sec.Rows[0].Label, "Agent load");
  EXPECT_TRUE(sec.Rows[0].Val.NA);
}

// A chart waits, with empty SVG, until one of its series has two present values; values from
// either list count for the charts that use them.
TEST(NodeDetailChartsTest, ChartsWaitUntilASeriesHasTwoValues) {
  const Ctx ctx = CtxOf(Connected());
  const TimePoint t1 = kNow - 60s, t2 = kNow - 30s;
  struct Case {
    std::string_view name;
    std::vector<live::Sample> lb, proxy;
    std::vector<bool> proxyWaiting, systemWaiting;
  };
  // full5 fills each balancer series and full8 each proxy series, so every chart can draw once two
  // samples exist.
  const std::vector<std::optional<double>> full5 = {1000, 500, 12, 30, 40};
  const std::vector<std::optional<double>> full8 = {12, 30, 20, 5, 30, 0.5, 2e9, 3e8};
  const Case cases[] = {
      {"no samples", {}, {}, {true, true, true, true}, {true, true, true}},
      {"one sample per list", {MakeSample(t1, full5)}, {MakeSample(t1, full8)},
       {true, true, true, true}, {true, true, true}},
      {"two samples per list", {MakeSample(t1, full5), MakeSample(t2, full5)},
       {MakeSample(t1, full8), MakeSample(t2, full8)},
       {false, false, false, false}, {false, false, false}},
      {"two load balancer samples only draw the agent load chart too",
       {MakeSample(t1, full5), MakeSample(t2, full5)}, {},
       {false, false, true, true}, {false, true, true}},
      {"short lists give absent points",
       {MakeSample(t1, {1, 2}), MakeSample(t2, {1, 2})},
       {MakeSample(t1, {1, 2, 3}), MakeSample(t2, {1, 2, 3})},
       {false, true, false, true}, {true, true, true}},
      {"absent values do not count", {MakeSample(t1, full5), MakeSample(t2, {std::nullopt})},
       {}, {true, true, true, true}, {true, true, true}},
  };
  // The chart counts stay 4 and 3 whatever samples arrive; only Waiting and SVG change.
  for (const Case& c : cases) {
    const LiveCharts charts = liveCharts(ctx, c.lb, c.proxy);
    ASSERT_EQ(charts.Proxy.size(), 4u) << c.name;
    ASSERT_EQ(charts.System.size(), 3u) << c.name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(charts.Proxy[i].Waiting, c.proxyWaiting[i]) << c.name << " proxy " << i;
      // SVG is empty exactly when the chart waits.
      EXPECT_EQ(charts.Proxy[i].SVG.empty(), c.proxyWaiting[i]) << c.name << " proxy " << i;
    }
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(charts.System[i].Waiting, c.systemWaiting[i]) << c.name << " system " << i;
      EXPECT_EQ(charts.System[i].SVG.empty(), c.systemWaiting[i]) << c.name << " system " << i;
    }
  }
}

TEST(NodeDetailChartsTest, ChartsCarryTitlesWindowsLegendsAndTheirValueFormat) {
  // Pins the time zone so the clock labels on the time axis read the same on any host.
  tarvolin::testing::ScopedTimeZone utc("UTC0");
  const Ctx ctx = CtxOf(Connected());
  // Two samples a minute apart lie inside both the 15- and the 60-minute windows.
  const std::vector<live::Sample> lb = {MakeSample(kNow - 120s, {1000, 500, 12, 30, 40}),
                                         MakeSample(kNow - 60s, {3000, 800, 14, 31, 45})};
  const std::vector<live::Sample> proxy = {
      MakeSample(kNow - 120s, {12, 30, 20, 5, 30, 0.5, 2e9, 3e8}),
      MakeSample(kNow - 60s, {14, 31, 21, 6, 35, 1.25, 2.2e9, 3e8})};
  const LiveCharts charts = liveCharts(ctx, lb, proxy);

  struct Want {
    std::string title, window;
    std::vector<std::string> names;
    std::string axisLabel;  // a value-axis text in the chart's format
  };
  const Want proxyWant[] = {
      {"Load balancer traffic", "last 15 min", {"Received from the node", "Sent to the node"},
       ">5.0 KB/s<"},
      {"Requests and sessions", "last 15 min", {"Requests/s", "Current sessions"}, ">50.0<"},
      {"Clients and requests", "last 60 min", {"Clients", "Users", "Requests/s"}, ">50.0<"},
      {"Proxy CPU", "last 60 min", {"Squid CPU"}, ">10%<"},
  };
  const Want systemWant[] = {
      {"CPU", "last 60 min", {"System CPU", "Agent load"}, ">50%<"},
      {"System load", "last 60 min", {"Load (5 min)"}, ">2.00<"},
      {"Memory", "last 60 min", {"System memory"}, ">2.5 GB<"},
  };
  // Legend keys are the series index as text and colors follow svg::ColorAt by that index; the
  // axis label is searched between > and < so it must match a whole text node.
  auto check = [](const DetailChart& got, const Want& want) {
    EXPECT_EQ(got.Title, want.title);
    EXPECT_EQ(got.Window, want.window) << want.title;
    ASSERT_EQ(got.Legend.size(), want.names.size()) << want.title;
    for (size_t m = 0; m < want.names.size(); ++m) {
      EXPECT_EQ(got.Legend[m].Key, std::to_string(m)) << want.title;
      EXPECT_EQ(got.Legend[m].Name, want.names[m]) << want.title;
      EXPECT_EQ(got.Legend[m].Color.value(), svg::ColorAt(m).value()) << want.title;
    }
    const std::string& svgText = got.SVG.str();
    EXPECT_TRUE(Has(svgText, "class=\"chart mini\"")) << want.title;
    EXPECT_TRUE(Has(svgText, want.axisLabel)) << want.title << ": " << svgText;
  };
  for (size_t i = 0; i < 4; ++i) check(charts.Proxy[i], proxyWant[i]);
  for (size_t i = 0; i < 3; ++i) check(charts.System[i], systemWant[i]);
  // The 15-minute window ends at Now (14:03) and starts 15 minutes earlier.
  EXPECT_TRUE(Has(charts.Proxy[0].SVG.str(), ">13:48<"));
  EXPECT_TRUE(Has(charts.Proxy[0].SVG.str(), ">14:03<"));
  // The 60-minute window starts an hour before Now, at 13:03.
  EXPECT_TRUE(Has(charts.Proxy[2].SVG.str(), ">13:03<"));
}

// RenderNodeDetail wraps the body from RenderRNodeDetail in the modal; the tab state sits on the
// outer modal div, so replacing the #node-detail-7 body on refresh keeps the chosen tab.
TEST(NodeDetailRenderTest, DialogKeepsTheTabOutsideTheRefreshedBody) {
  const Ctx ctx = CtxOf(Connected());
  const std::string html = Html(RenderNodeDetail(kID, ctx));
  const std::string body = Html(RenderRNodeDetail(BuildNodeDetail(kID, ctx)));
  // rfind at position 0 checks that the HTML starts with the backdrop div.
  EXPECT_EQ(html.rfind("<div class=\"modal-back\" data-act=\"hcCloseNode\">", 0), 0u) << html;
  EXPECT_TRUE(Has(html, "<div class=\"modal node-detail\" data-tab=\"proxy\" role=\"dialog\""));
  EXPECT_TRUE(Has(html, "data-stop=\"\""));
  // The body must appear whole inside the id div, followed by the closing tags of that div, the
  // modal and the backdrop.
  EXPECT_TRUE(Has(html, "<div id=\"node-detail-7\">" + body + "</div></div></div>")) << html;
  // The refreshed body never carries the dialog's tab state.
  EXPECT_FALSE(Has(body, "node-detail\" data-tab"));
  EXPECT_TRUE(Has(body, "data-act=\"hcNodeTab\" data-tab=\"proxy\">Proxy</button>"));
  EXPECT_TRUE(Has(body, "data-act=\"hcNodeTab\" data-tab=\"system\">System</button>"));
  // Both panes are rendered together; the load-balancer section lies inside the proxy pane, before
  // the system pane starts.
  const size_t proxyPane = body.find("class=\"nd-pane-proxy\"");
  const size_t systemPane = body.find("class=\"nd-pane-system\"");
  ASSERT_NE(proxyPane, std::string::npos);
  ASSERT_NE(systemPane, std::string::npos);
  EXPECT_LT(body.find(">Load balancer<"), systemPane);
  EXPECT_LT(proxyPane, body.find(">Load balancer<"));
  EXPECT_GT(body.find(">System<", systemPane), systemPane);
}

// Only one note shows, in the order unsupported, error, loading, no report; each case also sets
// the flags of every lower-ranked note to prove the higher one wins.
TEST(NodeDetailRenderTest, StatusNotePicksTheFirstThatApplies) {
  struct Case {
    std::string_view name;
    void (*edit)(NodeDetailVM&);
    std::string want;  // empty: no note
  };
  const Case cases[] = {
      {"none", [](NodeDetailVM&) {}, ""},
      {"unsupported before everything",
       [](NodeDetailVM& vm) {
         vm.Unsupported = vm.Loading = vm.NoReport = true;
         vm.Err = "x";
       },
       "This cluster version does not report node metrics."},
      {"error before loading",
       [](NodeDetailVM& vm) {
         vm.Err = "boom";
         vm.Loading = vm.NoReport = true;
       },
       "<div class=\"banner crit\" role=\"alert\">"},
      {"loading with a spinner",
       [](NodeDetailVM& vm) { vm.Loading = vm.NoReport = true; },
       "fa fa-spinner fa-spin\" aria-hidden=\"true\"></i><span>Loading node metrics"},
      {"no report", [](NodeDetailVM& vm) { vm.NoReport = true; },
       "This node has not sent a metrics report yet."},
  };
  for (const Case& c : cases) {
    // Built from a full report, so no status flag is set before the case's edit.
    NodeDetailVM vm = BuildNodeDetail(kID, CtxOf(Connected()));
    c.edit(vm);
    const std::string body = Html(RenderRNodeDetail(vm));
    if (c.want.empty()) {
      // No note means no banner markup at all.
      EXPECT_FALSE(Has(body, "class=\"banner")) << c.name;
    } else {
      EXPECT_TRUE(Has(body, c.want)) << c.name << ": " << body;
    }
  }
}

// The footer shows the report age, turning stale past 180 s, and either the action buttons or the
// busy phase; the emergency flag adds a badge and an action.
TEST(NodeDetailRenderTest, FooterShowsAgeBusyTextOrActionButtons) {
  struct Case {
    std::string_view name;
    void (*edit)(app::Snapshot&);
    std::vector<std::string> want, notWant;
  };
  const Case cases[] = {
      {"fresh report, buttons",
       [](app::Snapshot&) {},
       {"<span class=\"age\">Report collected 20 s ago</span>",
        "<button type=\"button\" class=\"btn small warning\" data-act=\"hcAsk\" data-node=\"7\" "
        "data-action=\"drain\"><i class=\"fa fa-arrow-down\" aria-hidden=\"true\"></i> Drain",
        "data-action=\"disable\"", "data-action=\"out_of_service\"",
        "<button type=\"button\" class=\"btn\" data-act=\"hcCloseNode\">Close</button>"},
       {"class=\"busy\"", "age stale"}},
      {"stale report",
       [](app::Snapshot& s) { s.NodeMetrics.Edit().Report->ReceivedAt = kNowS - 181; },
       {"<span class=\"age stale\"><i class=\"fa fa-exclamation-triangle\" aria-hidden=\"true\">"
        "</i> Report collected 3 min ago</span>"},
       {}},
      {"busy node shows the phase instead of buttons",
       [](app::Snapshot& s) { s.Busy[kID] = actions::Phase::Sending; },
       {"class=\"busy\"", "fa-spinner fa-spin", "Sending\u2026"},
       {"data-act=\"hcAsk\""}},
      {"no report, no age", [](app::Snapshot& s) { s.NodeMetrics.Edit().Report.reset(); }, {},
       {"Report collected"}},
      {"emergency mode adds its badge and action",
       [](app::Snapshot& s) { s.Summary.Edit().Nodes[0].ADEmergency = true; },
       {"data-action=\"leave_ad_emergency\"", "</i> AD emergency</span>", "badge plain st-down"}, {}},
  };
  for (const Case& c : cases) {
    app::Snapshot s = Connected();
    c.edit(s);
    const std::string body = Html(RenderRNodeDetail(BuildNodeDetail(kID, CtxOf(std::move(s)))));
    // want is searched in the whole body and notWant only from the footer onward, so texts
    // elsewhere in the dialog cannot fail a notWant check.
    const std::string foot = body.substr(body.find("class=\"nd-foot\""));
    for (const std::string& w : c.want) {
      EXPECT_TRUE(Has(body, w)) << c.name << ": " << w << "\n" << foot;
    }
    for (const std::string& w : c.notWant) EXPECT_FALSE(Has(foot, w)) << c.name << ": " << w;
  }
}

// An NA value adds class na to its dd element; labels and texts are otherwise written as given.
TEST(NodeDetailRenderTest, SectionsMarkMissingValuesAndChartsShowTheirState) {
  const Ctx ctx = CtxOf(Connected());
  const DetailSection sec{"Cache", "fa-database",
                          {{"Hit ratio", {"42%", false}}, {"Disk", {kNA, true}}}};
  EXPECT_EQ(Html(RenderNdSection(sec)),
            "<div class=\"nd-section\"><h3><i class=\"fa fa-database\" aria-hidden=\"true\"></i>"
            "Cache</h3><dl class=\"kv\"><dt>Hit ratio</dt><dd class=\"val\">42%</dd><dt>Disk</dt>"
            "<dd class=\"val na\">not available</dd></dl></div>");

  // With no samples every system chart waits: its heading, window and legend still render, and a
  // collecting note takes the SVG's place.
  const LiveCharts charts = liveCharts(ctx, {}, {});
  const std::string waiting = Html(RenderNdCharts(ctx, charts.System));
  EXPECT_EQ(waiting.rfind("<div class=\"nd-charts\">", 0), 0u);
  EXPECT_TRUE(Has(waiting, "<h3>CPU <span class=\"age\">last 60 min</span></h3>"));
  EXPECT_TRUE(Has(waiting, "Collecting samples"));
  EXPECT_TRUE(Has(waiting, "<span data-key=\"1\"><span class=\"swatch\" "
                           "style=\"background:#1ab394\"></span> Agent load</span>"))
      << waiting;
  EXPECT_FALSE(Has(waiting, "<svg"));

  const std::vector<live::Sample> lb = {MakeSample(kNow - 60s, {1, 2, 3, 4, 5}),
                                         MakeSample(kNow - 30s, {1, 2, 3, 4, 6})};
  const std::string drawn = Html(RenderNdCharts(ctx, liveCharts(ctx, lb, {}).Proxy));
  EXPECT_TRUE(Has(drawn, "<svg class=\"chart mini\""));
  // Only the first two proxy charts draw from balancer samples, so no waiting note may appear
  // before the third chart's title.
  EXPECT_FALSE(Has(drawn.substr(0, drawn.find("Clients and requests")), "Collecting samples"));
}

// Puts kHostile in every cluster-supplied text the dialog shows plus the metrics error, then
// requires that no raw img tag survives and that the escaped form appears at least eight times.
TEST(NodeDetailRenderTest, EscapesEveryClusterText) {
  app::Snapshot s = Connected();
  model::Node& n = s.Summary.Edit().Nodes[0];
  const std::string bad(kHostile);
  n.Name = n.Site = n.Address = bad;
  n.StateReason = bad;
  n.LastCheck->Status = bad;
  // A Kerberos issue makes the dialog render its alert, so the detail text is escaped there too.
  n.Kerberos = model::KerberosIssue{.State = "kinit_failed", .Detail = bad};
  s.NodeMetrics.Edit().Report->SquidVersion = bad;
  s.NodeMetrics.Edit().Report->AgentVersion = bad;
  s.NodeMetricsErr = Error(bad);
  const std::string html = Html(RenderNodeDetail(kID, CtxOf(std::move(s))));
  EXPECT_FALSE(Has(html, "<img")) << html;
  // Name, address line, reason, last check, Kerberos detail, squid and agent
  // versions and the error banner.
  size_t count = 0;
  // Each search starts one past the last hit, so every occurrence is counted once.
  for (size_t at = html.find(kEscaped); at != std::string::npos; at = html.find(kEscaped, at + 1)) {
    ++count;
  }
  EXPECT_GE(count, 8u) << html;
  EXPECT_TRUE(Has(html, "class=\"krb-alert\""));
}

TEST(NodeDetailRenderTest, GoneNodeShowsOnlyTheNoticeAndClose) {
  app::Snapshot s = Connected();
  s.Summary.Edit().Nodes.clear();
  // A gone node's body is only the notice and the Close button, with no tabs, sections or actions.
  const std::string body = Html(RenderRNodeDetail(BuildNodeDetail(kID, CtxOf(std::move(s)))));
  EXPECT_EQ(body,
            "<h2>This node is no longer part of the cluster.</h2><div class=\"modal-foot\">"
            "<button type=\"button\" class=\"btn\" data-act=\"hcCloseNode\">Close</button></div>");
}

// Only a positive id on an unlocked console yields a patch: one replacement of #node-detail-7 with
// empty Mode and the same HTML RenderRNodeDetail gives. Id 0, a negative id and a locked console
// give an empty list, not an error.
TEST(NodeDetailPatchesTest, PatchTheOpenDialogsBodyUnlessClosedOrLocked) {
  struct Case {
    std::string_view name;
    int64_t id;
    bool locked;
    bool patched;
  };
  const Case cases[] = {
      {"open dialog", kID, false, true},
      {"no dialog", 0, false, false},
      {"negative id", -3, false, false},
      {"locked console", kID, true, false},
  };
  for (const Case& c : cases) {
    app::Snapshot s = Connected();
    s.Locked = c.locked;
    const Ctx ctx = CtxOf(std::move(s));
    const Result<std::vector<Patch>> patches = NodeDetailPatches(c.id, ctx);
    ASSERT_TRUE(patches.has_value()) << c.name;
    if (!c.patched) {
      EXPECT_TRUE(patches->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(patches->size(), 1u) << c.name;
    const Patch& p = (*patches)[0];
    EXPECT_EQ(p.Selector, "#node-detail-7") << c.name;
    EXPECT_EQ(p.Mode, "") << c.name;
    EXPECT_EQ(p.HTML.str(), Html(RenderRNodeDetail(BuildNodeDetail(c.id, ctx)))) << c.name;
  }
}

}  // namespace
}  // namespace tarvolin::pages
