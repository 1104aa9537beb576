// The node detail dialog: everything known about one proxy node — its state
// and badges, the load balancer's view of it, the metrics report its agent
// sends (traffic, cache, service times, proxy resources, software, system),
// live mini charts from the samples the session keeps for the open node, its
// Kerberos alert and its action buttons. The controller renders the dialog
// for "openNode" and refreshes its body with NodeDetailPatches after every
// summary and node-metrics event; the body sits inside the element that
// carries the active tab (data-tab), so a refresh keeps the operator's tab.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/sample_series.h"
#include "model/node_metrics.h"
#include "model/summary.h"
#include "pages/ctx.h"
#include "pages/detail_row.h"
#include "pages/kerberos.h"
#include "pages/markup.h"
#include "pages/node_vm.h"
#include "pages/patch.h"
#include "pages/val.h"

namespace tarvolin::pages {

// A report older than this marks the dialog's footer stale.
inline constexpr std::chrono::seconds kNodeReportStaleAfter{180};

// The dialog's tabs: the value of data-tab on the dialog element and on the
// tab buttons (the page's hcNodeTab accepts exactly these).
inline constexpr std::string_view kNodeTabProxy = "proxy";
inline constexpr std::string_view kNodeTabSystem = "system";

// Indexes of the values of the open node's samples (app::Snapshot's
// OpenNodeLB and OpenNodeProxy).
enum LBSampleIndex : size_t {
  kLBBytesIn = 0,     // bytes per second received from the node
  kLBBytesOut = 1,    // bytes per second sent to the node
  kLBRequests = 2,    // requests per second
  kLBSessions = 3,    // current sessions
  kLBAgentLoad = 4,   // load percentage reported by the node's agent
};
enum ProxySampleIndex : size_t {
  kPxRequests = 0,    // requests per second
  kPxClients = 1,     // connected clients
  kPxUsers = 2,       // authenticated users
  kPxSquidCPU = 3,    // proxy CPU percentage
  kPxSysCPU = 4,      // system CPU percentage
  kPxLoad5 = 5,       // 5-minute load average
  kPxSysMem = 6,      // system memory used, bytes
  kPxSquidMem = 7,    // proxy memory, bytes
};

// One titled key/value box of the dialog.
struct DetailSection {
  std::string Title;
  std::string Icon;  // icon class, "fa-random"
  std::vector<DetailRow> Rows;

  bool operator==(const DetailSection&) const = default;
};

// One legend entry of a mini chart: the series key, its name and its colour
// (a palette entry, the same as the series stroke).
struct DetailLegendItem {
  std::string Key;
  std::string Name;
  pages::Color Color = "#1c84c6";

  bool operator==(const DetailLegendItem& o) const {
    return Key == o.Key && Name == o.Name && Color.value() == o.Color.value();
  }
};

struct DetailChart {
  std::string Title;
  std::string Window;  // "last 15 min"
  Trusted SVG;         // the chart; empty while Waiting
  std::vector<DetailLegendItem> Legend;
  bool Waiting = false;  // no series has two present values yet
  bool NodeMetricsOnly = false;  // every series comes from the node's own metrics

  bool operator==(const DetailChart&) const = default;
};

struct NodeDetailVM {
  Ctx C;
  int64_t ID = 0;     // the node asked for
  bool Gone = false;  // not in the current summary; nothing below is filled
  NodeVM Node;        // the node as the node grid shows it
  std::optional<KerberosVM> Kerberos;  // absent without a Kerberos issue
  DetailSection LB;                    // the load balancer's view of the node
  std::vector<DetailSection> ProxySections;   // five with a report, none otherwise
  std::vector<DetailSection> SystemSections;  // always one "system" section
  std::vector<DetailChart> ProxyCharts;       // four
  std::vector<DetailChart> SystemCharts;      // three
  bool Loading = false;      // no metrics received yet and no error
  bool NoReport = false;     // the cluster answered but the node sends no report
  std::string Age;           // age of the report, formatted; empty without one
  bool Stale = false;        // the report is older than kNodeReportStaleAfter
  std::string Err;           // operator text of the last node-metrics error
  bool Unsupported = false;  // the connected cluster does not offer node metrics
};

// Display values of the dialog; each gives the "not available" value when
// its first input is absent.
//   "<status> · <duration>", the duration as the formatter's Ms.
Val lastCheck(const Ctx& ctx, const std::optional<model::LastCheck>& check);
//   "<used>" or "<used> / <max>" when the maximum is above 0.
Val ratio(const Ctx& ctx, std::optional<int64_t> used, std::optional<int64_t> max);
//   Megabytes as bytes ("1.5 GB"); with a total above 0,
//   "<used> / <total> (<percent>)".
Val memRatio(const Ctx& ctx, std::optional<int64_t> usedMB, std::optional<int64_t> totalMB);
//   The load with two decimals in the language's decimal mark; with a CPU
//   count above 0, followed by " · " and "{n} CPUs".
Val load(const Ctx& ctx, std::optional<double> load5, std::optional<int> cpus);

// The "system" section: the agent load from the summary, and with a report
// the system CPU, load, memory and agent version.
DetailSection systemSection(const Ctx& ctx, const std::optional<model::NodeMetricsReport>& report,
                            const model::Node& node);

struct LiveCharts {
  std::vector<DetailChart> Proxy;   // traffic, requests, clients, proxy CPU
  std::vector<DetailChart> System;  // CPU, load, memory
};

// The seven mini charts from the open node's samples: `lb` one per summary
// poll (LBSampleIndex), `proxy` one per metrics report (ProxySampleIndex).
// Each chart spans its window (15 or 60 minutes) up to the context's Now; a
// chart whose series all have fewer than two present values waits instead.
LiveCharts liveCharts(const Ctx& ctx, std::span<const live::Sample> lb,
                      std::span<const live::Sample> proxy);

// The dialog's view model for node `nodeID`. The snapshot's metrics and
// samples belong to its open node; for any other ID they are not used (the
// dialog shows the loading state and waiting charts), so a refresh that
// races a change of the open node never shows one node's figures under
// another's name.
NodeDetailVM BuildNodeDetail(int64_t nodeID, const Ctx& ctx);

// The whole dialog: the backdrop (a click on it closes the dialog), the
// dialog element holding the active tab, and the body in #node-detail-<ID>.
Result<Trusted> RenderNodeDetail(int64_t nodeID, const Ctx& ctx);
Result<Trusted> RenderNodeDetail(const NodeDetailVM& vm);
// Inner markup of #node-detail-<ID>.
Result<Trusted> RenderRNodeDetail(const NodeDetailVM& vm);
// The mini charts of one tab.
Result<Trusted> RenderNdCharts(const Ctx& ctx, std::span<const DetailChart> charts);
// One key/value box; missing values carry the class "na".
Result<Trusted> RenderNdSection(const DetailSection& section);

// The id of the dialog body's element, "node-detail-<ID>".
std::string NodeDetailElementID(int64_t nodeID);

// One replace patch of #node-detail-<ID> with the new body; none when no
// dialog is open (ID 0 or less) or the console is locked; on a render error
// no patch and the error.
Result<std::vector<Patch>> NodeDetailPatches(int64_t nodeID, const Ctx& ctx);

}  // namespace tarvolin::pages
