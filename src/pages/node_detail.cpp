/*
 * Builds the node detail dialog's view model from the snapshot and renders it to markup.
 * BuildNodeDetail looks the node up in the summary and first fills the parts that need no report:
 * the load balancer box, a system section and the seven mini charts built from kCharts. It then
 * sets status flags, and WriteStatusNote shows only the first of those that applies; the report's
 * sections and age come last. RenderNodeDetail wraps the body in the backdrop and dialog elements.
 * NodeDetailPatches re-renders only the body through RenderRNodeDetail, so the outer element's
 * data-tab survives a refresh. Nested renders pass through Embed, which either copies a part's
 * markup or hands its error to the outer writer.
 */
#include "base/fixed_text.h"
#include "pages/node_detail.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/snapshot.h"
#include "model/session.h"
#include "model/wire_time.h"
#include "pages/number_style.h"
#include "pages/widgets.h"
#include "svg/line_chart.h"
#include "svg/palette.h"

namespace tarvolin::pages {
namespace {

constexpr std::string_view kDot = " \u00b7 ";  // space, middle dot, space
// Megabytes are decimal here: memRatio multiplies by 1e6, so 1500 MB becomes 1.5e9 bytes before
// formatting.
constexpr double kBytesPerMB = 1e6;
// Proxy memory is reported in MiB and uses the binary factor, so 2 MiB becomes 2097152 bytes.
constexpr double kBytesPerMiB = 1048576.0;

// ---- Values ----

// `x` with exactly two decimals in the language's decimal mark, not grouped;
// the dash for a figure that is not a number.
std::string TwoDecimals(const Formatter& f, double x) {
  if (!std::isfinite(x)) return std::string(kDash);
  // The period in the fixed text is swapped for the language's decimal mark. For example, 1.234
  // gives "1.23", and with a comma mark "1,23".
  std::string text = FixedText(x, 2);
  if (const size_t dot = text.find('.'); dot != std::string::npos) {
    text.replace(dot, 1, StyleFor(f.Lang).decimal);
  }
  return text;
}

// A present value has NA false, so RenderNdSection gives it the plain "val" class.
Val Present(std::string text) { return Val{std::move(text), false}; }

// An absent figure becomes the context's not-available value. A present one goes through the
// formatter's Float.
Val FloatVal(const Ctx& ctx, std::optional<double> x) {
  return x ? Present(ctx.F.Float(*x)) : ctx.na();
}

// An empty string counts as absent, so a report without a version shows not-available.
Val TextOrNA(const Ctx& ctx, const std::string& text) {
  return text.empty() ? ctx.na() : Present(text);
}

Val UptimeVal(const Ctx& ctx, std::optional<double> seconds) {
  if (!seconds) return ctx.na();
  // Outside the integer range (or not a number) the conversion would be
  // undefined.
  if (!(std::fabs(*seconds) < 0x1p63)) return Present(std::string(kDash));
  // The cast truncates toward zero, so 90.9 seconds is formatted as 90.
  return Present(ctx.F.Uptime(static_cast<int64_t>(*seconds)));
}

Val MiBVal(const Ctx& ctx, std::optional<double> mib) {
  // The MiB figure is converted to bytes before formatting; for example, 512 MiB becomes 536870912
  // bytes.
  return mib ? Present(ctx.F.Bytes(*mib * kBytesPerMiB)) : ctx.na();
}

DetailRow Row(const Ctx& ctx, std::string_view key, Val v) {
  return DetailRow{ctx.T.T(key), std::move(v)};
}

// The load exists only when the node has an agent record; otherwise the row shows not-available.
std::optional<double> AgentLoad(const model::Node& node) {
  return node.Agent ? node.Agent->LoadPct : std::nullopt;
}

// ---- Sections ----

DetailSection LBSection(const Ctx& ctx, const model::Node& node, const NodeVM& vm) {
  // Row order is display order. The RPS, latency, weight and volume rows reuse the node grid's
  // values already formatted in vm.
  return DetailSection{
      ctx.T.T("detail.lb"),
      "fa-random",
      {
          Row(ctx, "detail.sessions", ctx.int64v(node.SessionsCurrent)),
          Row(ctx, "node.rps", vm.RPS),
          Row(ctx, "detail.lb_in", ctx.rate(node.BytesInRate)),
          Row(ctx, "detail.lb_out", ctx.rate(node.BytesOutRate)),
          Row(ctx, "node.latency", vm.Latency),
          Row(ctx, "detail.last_check", lastCheck(ctx, node.LastCheck)),
          Row(ctx, "node.weight", vm.Weight),
          Row(ctx, "node.volume", vm.Volume),
      }};
}

// Builds five sections in a fixed order for the proxy tab. Each section lists all of its rows
// whatever the report holds, so the layout does not shift from one report to the next.
std::vector<DetailSection> ReportSections(const Ctx& ctx, const model::NodeMetricsReport& r) {
  std::vector<DetailSection> out;
  out.push_back({ctx.T.T("detail.traffic"),
                 "fa-exchange-alt",
                 {
                     Row(ctx, "detail.clients", ctx.int64v(r.Clients)),
                     Row(ctx, "detail.users", ctx.int64v(r.Users)),
                     Row(ctx, "detail.ips", ctx.int64v(r.IPs)),
                     Row(ctx, "detail.peak_clients", ctx.int64v(r.PeakClients)),
                     Row(ctx, "node.rps", FloatVal(ctx, r.RequestsPerS)),
                     Row(ctx, "detail.errors_per_s", FloatVal(ctx, r.ErrorsPerS)),
                     Row(ctx, "detail.client_in", ctx.rate(r.ClientInBps)),
                     Row(ctx, "detail.client_out", ctx.rate(r.ClientOutBps)),
                     Row(ctx, "detail.server_in", ctx.rate(r.ServerInBps)),
                     Row(ctx, "detail.requests_total", ctx.int64v(r.RequestsTotal)),
                 }});
  out.push_back({ctx.T.T("detail.cache"),
                 "fa-database",
                 {
                     Row(ctx, "detail.hit_5", ctx.pct(r.HitPct5min)),
                     Row(ctx, "detail.hit_60", ctx.pct(r.HitPct60min)),
                     Row(ctx, "detail.byte_hit_5", ctx.pct(r.ByteHitPct5min)),
                     Row(ctx, "detail.byte_hit_60", ctx.pct(r.ByteHitPct60min)),
                     Row(ctx, "detail.mem_cache", ctx.pct(r.MemCacheUsedPct)),
                     Row(ctx, "detail.disk_cache", ctx.pct(r.DiskCacheUsedPct)),
                 }});
  out.push_back({ctx.T.T("detail.svc_times"),
                 "fa-stopwatch",
                 {
                     Row(ctx, "detail.svc_http", ctx.ms(r.SvcHTTPMs)),
                     Row(ctx, "detail.svc_miss", ctx.ms(r.SvcMissMs)),
                     Row(ctx, "detail.svc_hit", ctx.ms(r.SvcHitMs)),
                     Row(ctx, "detail.svc_dns", ctx.ms(r.SvcDNSMs)),
                 }});
  out.push_back({ctx.T.T("detail.proxy_resources"),
                 "fa-tachometer-alt",
                 {
                     Row(ctx, "detail.squid_cpu", ctx.pct(r.SquidCPUPct)),
                     Row(ctx, "detail.squid_mem", MiBVal(ctx, r.SquidMemMiB)),
                     Row(ctx, "detail.fd", ratio(ctx, r.FDInUse, r.FDMax)),
                 }});
  out.push_back({ctx.T.T("detail.software"),
                 "fa-cube",
                 {
                     Row(ctx, "detail.squid_version", TextOrNA(ctx, r.SquidVersion)),
                     Row(ctx, "detail.squid_uptime", UptimeVal(ctx, r.UptimeS)),
                 }});
  return out;
}

// ---- Charts ----

enum class SampleList { kLB, kProxy };
// Chooses the value formatter that FormatOf hands to the chart.
enum class ChartFormat { kRate, kFloat, kPct, kTwoDecimals, kBytes };

// One line of a chart: the translation key of its name, the sample list it reads, and the index of
// its value within each sample.
struct SeriesSpec {
  std::string_view nameKey;
  SampleList list;
  size_t index;
};

struct ChartSpec {
  bool system;  // on the system tab, else on the proxy tab
  std::string_view titleKey;
  int windowMin;
  std::array<SeriesSpec, 3> series;
  // Only the first seriesCount entries of series are read. The remaining entries stay
  // value-initialised.
  size_t seriesCount;
  ChartFormat format;
};

using enum SampleList;

// Four proxy-tab charts and three system-tab charts; liveCharts keeps this order within each tab.
// The CPU chart mixes a proxy series with the load balancer's agent load, so it does not count as
// node-metrics-only.
constexpr std::array<ChartSpec, 7> kCharts = {{
    {false, "detail.chart_traffic", 15,
     {{{"detail.lb_in", kLB, kLBBytesIn}, {"detail.lb_out", kLB, kLBBytesOut}}}, 2,
     ChartFormat::kRate},
    {false, "detail.chart_rps", 15,
     {{{"node.rps", kLB, kLBRequests}, {"detail.sessions", kLB, kLBSessions}}}, 2,
     ChartFormat::kFloat},
    {false, "detail.chart_clients", 60,
     {{{"detail.clients", kProxy, kPxClients},
       {"detail.users", kProxy, kPxUsers},
       {"node.rps", kProxy, kPxRequests}}},
     3, ChartFormat::kFloat},
    {false, "detail.chart_proxy_res", 60, {{{"detail.squid_cpu", kProxy, kPxSquidCPU}}}, 1,
     ChartFormat::kPct},
    {true, "detail.chart_cpu", 60,
     {{{"detail.sys_cpu", kProxy, kPxSysCPU}, {"detail.agent_load", kLB, kLBAgentLoad}}}, 2,
     ChartFormat::kPct},
    {true, "detail.chart_load", 60, {{{"detail.load", kProxy, kPxLoad5}}}, 1,
     ChartFormat::kTwoDecimals},
    {true, "detail.chart_memory", 60, {{{"detail.sys_mem", kProxy, kPxSysMem}}}, 1,
     ChartFormat::kBytes},
}};

svg::ValueFormat FormatOf(ChartFormat format, const Formatter& f) {
  switch (format) {
    case ChartFormat::kRate:
      // Each lambda captures the Formatter by value, so the returned function stays usable after
      // `f` is gone.
      return [f](double v) { return f.Rate(v); };
    case ChartFormat::kFloat:
      return [f](double v) { return f.Float(v); };
    case ChartFormat::kPct:
      return [f](double v) { return f.Pct(v); };
    case ChartFormat::kTwoDecimals:
      return [f](double v) { return TwoDecimals(f, v); };
    case ChartFormat::kBytes:
      // kBytes leaves the switch so that every path returns. A value outside the enum also gets
      // the bytes formatter.
      break;
  }
  return [f](double v) { return f.Bytes(v); };
}

// The sample's value at `index`; absent beyond its list.
std::optional<double> ValueAt(const live::Sample& s, size_t index) {
  // A sample with no value list, or with a list too short for the index, yields a gap instead of
  // an error.
  if (!s.Values || index >= s.Values->size()) return std::nullopt;
  return (*s.Values)[index];
}

DetailChart BuildChart(const Ctx& ctx, const ChartSpec& def, std::span<const live::Sample> lb,
                       std::span<const live::Sample> proxy) {
  DetailChart chart;
  chart.Title = ctx.T.T(def.titleKey);
  chart.Window = ctx.T.Tf("detail.chart_window", "min", def.windowMin);
  std::vector<svg::Series> series;
  bool drawable = false;
  // Starts true and is cleared by any series that reads the load balancer list. Only charts fed
  // solely by proxy samples keep it.
  chart.NodeMetricsOnly = true;
  for (size_t m = 0; m < def.seriesCount; ++m) {
    const SeriesSpec& ss = def.series[m];
    if (ss.list == kLB) chart.NodeMetricsOnly = false;
    // The series' position is both its key and its palette index, so the legend swatch matches the
    // line.
    svg::Series s{.Key = std::to_string(m), .Name = ctx.T.T(ss.nameKey), .Color = svg::ColorAt(m)};
    int present = 0;
    for (const live::Sample& sample : ss.list == kLB ? lb : proxy) {
      const std::optional<double> v = ValueAt(sample, ss.index);
      if (v) ++present;
      // An absent value still adds a point, keeping the timestamps aligned; MiniChart receives the
      // gap as is.
      s.Points.push_back(svg::Point{model::ToUnixMs(sample.At), v});
    }
    // One series with two present values is enough to draw the chart. Two series with one present
    // value each still leave it waiting.
    drawable = drawable || present > 1;
    // The legend is filled even for a waiting chart, so its names show before any line does.
    chart.Legend.push_back(DetailLegendItem{s.Key, s.Name, *s.Color});
    series.push_back(std::move(s));
  }
  if (!drawable) {
    chart.Waiting = true;
    return chart;
  }
  const int64_t toMs = model::ToUnixMs(ctx.Now);
  // The window ends at the context's Now, not at the last sample. A 15-minute chart gets fromMs =
  // toMs − 900000.
  const int64_t fromMs = toMs - int64_t{def.windowMin} * 60 * 1000;
  chart.SVG = svg::MiniChart(series, fromMs, toMs, FormatOf(def.format, ctx.F));
  return chart;
}

// ---- Markup ----

void WriteCloseButton(Html& h, const Ctx& ctx) {
  h.Open("button").Attr("type", "button").Class("btn").Act("hcCloseNode");
  h.Text(ctx.T.T("detail.close")).Close();
}

void WriteBanner(Html& h, std::string_view kind, std::string_view icon, std::string_view text) {
  h.Open("div").Class("banner " + std::string(kind));
  // Only critical banners get role "alert", so an error is announced but the info and loading
  // notes are not.
  if (kind == "crit") h.Attr("role", "alert");
  WriteIcon(h, icon);
  h.Open("span").Text(text).Close();
  h.Close();
}

// The first status note that applies.
void WriteStatusNote(Html& h, const NodeDetailVM& vm) {
  const i18n::Translator& t = vm.C.T;
  // Unsupported outranks an error, which outranks loading and then no-report. Nothing is written
  // when no flag is set.
  if (vm.Unsupported) {
    WriteBanner(h, "info", "fa fa-info-circle", t.T("detail.unsupported"));
  } else if (!vm.Err.empty()) {
    WriteBanner(h, "crit", "fa fa-exclamation-triangle", vm.Err);
  } else if (vm.Loading) {
    WriteBanner(h, "info", "fa fa-spinner fa-spin", t.T("detail.loading"));
  } else if (vm.NoReport) {
    WriteBanner(h, "info", "fa fa-info-circle", t.T("detail.no_report"));
  }
}

void WriteHeader(Html& h, const NodeDetailVM& vm) {
  const Ctx& ctx = vm.C;
  const NodeVM& n = vm.Node;
  h.Open("div").Class("page-head node-head");
  h.Open("h2");
  WriteIcon(h, "fa fa-server");
  h.Open("span").Class("name").Text(n.Name).Close();
  h.Close();  // h2
  h.Open("span").Class("mono muted").Text(AddressLine(n)).Close();
  WriteStateBadge(h, n);
  WriteNodeBadges(h, ctx, n);
  h.Open("div").Class("right");
  h.Open("button").Attr("type", "button").Class("btn small").Act("hcCloseNode");
  h.Attr("title", ctx.T.T("detail.close")).Attr("aria-label", ctx.T.T("detail.close"));
  WriteIcon(h, "fa fa-times");
  h.Close();  // button
  h.Close();  // right
  h.Close();  // head
  if (!n.Reason.empty()) h.Open("div").Class("errline").Text(n.Reason).Close();
}

void WriteTabs(Html& h, const Ctx& ctx) {
  h.Open("div").Class("nd-tabs").Attr("role", "tablist");
  // The tab buttons carry the same values as the dialog's data-tab attribute, which is what
  // hcNodeTab switches between.
  h.Open("button").Attr("type", "button").Attr("role", "tab").Act("hcNodeTab");
  h.Data("tab", kNodeTabProxy).Text(ctx.T.T("detail.tab_proxy")).Close();
  h.Open("button").Attr("type", "button").Attr("role", "tab").Act("hcNodeTab");
  h.Data("tab", kNodeTabSystem).Text(ctx.T.T("detail.tab_system")).Close();
  h.Close();
}

// Renders a nested block into `h`, or records its failure.
void Embed(Html& h, Result<Trusted> part) {
  if (part) {
    h.Raw(*part);
  } else {
    h.Fail(std::move(part.error()));
  }
}

void WritePane(Html& h, std::string_view paneClass, const Ctx& ctx,
               std::span<const DetailChart> charts, const DetailSection* lb,
               std::span<const DetailSection> sections) {
  h.Open("div").Class(paneClass);
  Embed(h, RenderNdCharts(ctx, charts));
  h.Open("div").Class("nd-grid");
  // Only the proxy pane passes a load balancer box, and it is placed before the report's sections.
  if (lb) Embed(h, RenderNdSection(*lb));
  for (const DetailSection& s : sections) Embed(h, RenderNdSection(s));
  h.Close();  // nd-grid
  h.Close();  // pane
}

void WriteFooter(Html& h, const NodeDetailVM& vm) {
  const Ctx& ctx = vm.C;
  const NodeVM& n = vm.Node;
  h.Open("div").Class("nd-foot");
  // An empty Age means there is no report, so the footer shows no collected line.
  if (!vm.Age.empty()) {
    const std::string text = ctx.T.Tf("detail.collected", "age", vm.Age);
    if (vm.Stale) {
      h.Open("span").Class("age stale");
      WriteIcon(h, "fa fa-exclamation-triangle");
      h.Text(" " + text).Close();
    } else {
      h.Open("span").Class("age").Text(text).Close();
    }
  }
  h.Open("div").Class("right");
  // While the node is busy, the busy line replaces all of the action buttons.
  if (!n.Busy.empty()) {
    WriteBusyLine(h, n);
  } else {
    for (const ActionBtn& b : n.Actions) WriteActionButton(h, n.ID, b, false);
  }
  WriteCloseButton(h, ctx);
  h.Close();  // right
  h.Close();  // nd-foot
}

}  // namespace

Val lastCheck(const Ctx& ctx, const std::optional<model::LastCheck>& check) {
  if (!check) return ctx.na();
  // Joins the status and the duration with a middle dot. For example, status "ok" and 42 ms give
  // "ok · " followed by the formatter's Ms of 42.
  return Present(check->Status + std::string(kDot) +
              ctx.F.Ms(static_cast<double>(check->DurationMs)));
}

Val ratio(const Ctx& ctx, std::optional<int64_t> used, std::optional<int64_t> max) {
  if (!used) return ctx.na();
  std::string text = ctx.F.Int(*used);
  // A missing maximum, or one of 0 or less, leaves only the used count.
  if (max && *max > 0) text += " / " + ctx.F.Int(*max);
  return Present(std::move(text));
}

Val memRatio(const Ctx& ctx, std::optional<int64_t> usedMB, std::optional<int64_t> totalMB) {
  if (!usedMB) return ctx.na();
  const double used = static_cast<double>(*usedMB);
  std::string text = ctx.F.Bytes(used * kBytesPerMB);
  // The total must be above zero, which also keeps the percentage from dividing by zero. For 1500
  // of 4000 MB, Pct receives 1500*100/4000 = 37.5.
  if (totalMB && *totalMB > 0) {
    const double total = static_cast<double>(*totalMB);
    text += " / " + ctx.F.Bytes(total * kBytesPerMB) + " (" + ctx.F.Pct(used * 100 / total) + ")";
  }
  return Present(std::move(text));
}

Val load(const Ctx& ctx, std::optional<double> load5, std::optional<int> cpus) {
  if (!load5) return ctx.na();
  std::string text = TwoDecimals(ctx.F, *load5);
  // Tn picks the plural form from the CPU count. For example, a load of 0.5 with 4 CPUs gives
  // "0.50 · " and then the translated count.
  if (cpus && *cpus > 0) text += std::string(kDot) + ctx.T.Tn("detail.cpus", *cpus, "n", *cpus);
  return Present(std::move(text));
}

DetailSection systemSection(const Ctx& ctx, const std::optional<model::NodeMetricsReport>& report,
                            const model::Node& node) {
  DetailSection s{ctx.T.T("detail.system"), "fa-microchip", {}};
  // The agent load comes from the summary, so this row appears even with no report. The report
  // rows follow only when a report is passed.
  s.Rows.push_back(Row(ctx, "detail.agent_load", ctx.pct(AgentLoad(node))));
  if (report) {
    const model::NodeMetricsReport& r = *report;
    s.Rows.push_back(Row(ctx, "detail.sys_cpu", ctx.pct(r.SysCPUPct)));
    s.Rows.push_back(Row(ctx, "detail.load", load(ctx, r.Load5, r.CPUs)));
    s.Rows.push_back(Row(ctx, "detail.sys_mem", memRatio(ctx, r.SysMemUsedMB, r.SysMemTotalMB)));
    s.Rows.push_back(Row(ctx, "detail.agent_version", TextOrNA(ctx, r.AgentVersion)));
  }
  return s;
}

LiveCharts liveCharts(const Ctx& ctx, std::span<const live::Sample> lb,
                      std::span<const live::Sample> proxy) {
  LiveCharts out;
  for (const ChartSpec& def : kCharts) {
    (def.system ? out.System : out.Proxy).push_back(BuildChart(ctx, def, lb, proxy));
  }
  return out;
}

NodeDetailVM BuildNodeDetail(int64_t nodeID, const Ctx& ctx) {
  NodeDetailVM vm;
  vm.C = ctx;
  vm.ID = nodeID;
  const app::Snapshot& s = *ctx.S;
  const std::optional<model::Node> found = s.Summary->FindNode(nodeID);
  if (!found) {
    // A node missing from the summary leaves only C, ID and Gone set.
    vm.Gone = true;
    return vm;
  }
  const model::Node& node = *found;
  // The snapshot's metrics and samples are those of its open node only.
  const bool open = nodeID > 0 && s.OpenNode == nodeID;

  vm.Node = BuildNode(ctx, node);
  vm.Kerberos = BuildNodeKerberos(node.Kerberos, ctx);
  // For any node other than the open one, the charts get empty sample spans, so they all wait.
  LiveCharts charts = open ? liveCharts(ctx, *s.OpenNodeLB, *s.OpenNodeProxy)
                           : liveCharts(ctx, {}, {});
  vm.ProxyCharts = std::move(charts.Proxy);
  vm.SystemCharts = std::move(charts.System);
  // These defaults stay in place on every early return below.
  vm.SystemSections = {systemSection(ctx, std::nullopt, node)};
  vm.LB = LBSection(ctx, node, vm.Node);

  // This check applies only while connected; a disconnected snapshot falls through to the loading
  // or error states. Charts that read any load balancer samples survive the removal below.
  if (s.Connected && !s.Features->contains(model::kFeatureNodeMetrics)) {
    vm.Unsupported = true;
    // Charts of the node's own metrics would wait for samples for ever; the
    // status note says once why they are not there.
    const auto nodeMetricsOnly = [](const DetailChart& c) { return c.NodeMetricsOnly; };
    std::erase_if(vm.ProxyCharts, nodeMetricsOnly);
    std::erase_if(vm.SystemCharts, nodeMetricsOnly);
    return vm;
  }
  if (!open) {
    vm.Loading = true;
    return vm;
  }
  // The error text is read before the HasNodeMetrics check, so it shows even before any metrics
  // have arrived. Loading is cleared whenever there is an error.
  vm.Err = ctx.ErrText(s.NodeMetricsErr);
  if (!s.HasNodeMetrics) {
    vm.Loading = vm.Err.empty();
    return vm;
  }
  // The cluster answered, but there is no report to show.
  if (!s.NodeMetrics->Available || !s.NodeMetrics->Report) {
    vm.NoReport = true;
    return vm;
  }
  const model::NodeMetricsReport& r = *s.NodeMetrics->Report;
  // ReceivedAt is preferred; a value below 1 counts as unset and falls back to CollectedAt.
  const int64_t reportS = r.ReceivedAt >= 1 ? r.ReceivedAt : r.CollectedAt;
  TimePoint::duration age = ctx.Now - model::FromUnixSeconds(reportS);
  // A report time later than Now is clamped to age zero rather than giving a negative age.
  if (age < TimePoint::duration::zero()) age = TimePoint::duration::zero();
  vm.Age = ctx.F.Age(age);
  // Stale only strictly past 180 seconds, so a report exactly 180 seconds old is still fresh.
  vm.Stale = age > kNodeReportStaleAfter;
  vm.ProxySections = ReportSections(ctx, r);
  // Replaces the summary-only system section with one that includes the report's rows.
  vm.SystemSections = {systemSection(ctx, s.NodeMetrics->Report, node)};
  return vm;
}

std::string NodeDetailElementID(int64_t nodeID) { return "node-detail-" + std::to_string(nodeID); }

Result<Trusted> RenderNodeDetail(int64_t nodeID, const Ctx& ctx) {
  return RenderNodeDetail(BuildNodeDetail(nodeID, ctx));
}

Result<Trusted> RenderNodeDetail(const NodeDetailVM& vm) {
  Html h;
  // A click on the backdrop closes the dialog; data-stop keeps clicks inside
  // the dialog from reaching it.
  h.Open("div").Class("modal-back").Act("hcCloseNode");
  h.Open("div").Class("modal node-detail").Data("tab", kNodeTabProxy);
  h.Attr("role", "dialog").Attr("aria-modal", "true").Data("stop", "");
  // The id matches NodeDetailElementID, so NodeDetailPatches can replace this element and leave
  // its ancestors untouched.
  h.Open("div").Attr("id", NodeDetailElementID(vm.ID));
  Embed(h, RenderRNodeDetail(vm));
  // Closes the id div, the dialog and the backdrop, in that order.
  h.Close().Close().Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderRNodeDetail(const NodeDetailVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  // A node that has vanished gets only a title and a close button, since the view model holds
  // nothing else for it.
  if (vm.Gone) {
    h.Open("h2").Text(ctx.T.T("detail.gone")).Close();
    h.Open("div").Class("modal-foot");
    WriteCloseButton(h, ctx);
    h.Close();
    return std::move(h).Finish();
  }
  WriteHeader(h, vm);
  Embed(h, RenderKerberos(ctx, vm.Kerberos));
  WriteTabs(h, ctx);
  // A single status note, placed before both panes.
  WriteStatusNote(h, vm);
  WritePane(h, "nd-pane-proxy", ctx, vm.ProxyCharts, &vm.LB, vm.ProxySections);
  // Both panes are always written, and the system pane gets no load balancer box.
  WritePane(h, "nd-pane-system", ctx, vm.SystemCharts, nullptr, vm.SystemSections);
  WriteFooter(h, vm);
  return std::move(h).Finish();
}

Result<Trusted> RenderNdCharts(const Ctx& ctx, std::span<const DetailChart> charts) {
  Html h;
  h.Open("div").Class("nd-charts");
  for (const DetailChart& c : charts) {
    h.Open("div").Class("nd-section chart-box");
    h.Open("h3").Text(c.Title + " ");
    h.Open("span").Class("age").Text(c.Window).Close();
    h.Close();  // h3
    if (c.Waiting) {
      h.Open("div").Class("muted");
      WriteIcon(h, "fa fa-spinner fa-spin");
      h.Text(" " + ctx.T.T("detail.chart_wait")).Close();
    } else {
      // c.SVG is already Trusted markup from MiniChart, so it is inserted without escaping.
      h.Raw(c.SVG);
    }
    h.Open("div").Class("legend");
    for (const DetailLegendItem& item : c.Legend) {
      h.Open("span").Data("key", item.Key);
      h.Open("span").Class("swatch").StyleBackground(item.Color).Close();
      h.Text(" " + item.Name).Close();
    }
    h.Close();  // legend
    h.Close();  // chart box
  }
  h.Close();  // nd-charts
  return std::move(h).Finish();
}

Result<Trusted> RenderNdSection(const DetailSection& section) {
  Html h;
  h.Open("div").Class("nd-section");
  h.Open("h3");
  WriteIcon(h, "fa " + section.Icon);
  h.Text(section.Title).Close();
  h.Open("dl").Class("kv");
  for (const DetailRow& row : section.Rows) {
    h.Open("dt").Text(row.Label).Close();
    // A value's NA flag adds the "na" class next to "val".
    h.Open("dd").Class(row.Val.NA ? "val na" : "val").Text(row.Val.Text).Close();
  }
  h.Close();  // dl
  h.Close();  // nd-section
  return std::move(h).Finish();
}

Result<std::vector<Patch>> NodeDetailPatches(int64_t nodeID, const Ctx& ctx) {
  // Returns an empty list, not an error, when no dialog is open or while the console is locked.
  if (nodeID <= 0 || ctx.S->Locked) return std::vector<Patch>{};
  PatchList list;
  list.Replace(NodeDetailElementID(nodeID), RenderRNodeDetail(BuildNodeDetail(nodeID, ctx)));
  return std::move(list).Finish();
}

}  // namespace tarvolin::pages
