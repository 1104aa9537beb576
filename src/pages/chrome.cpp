/*
 * Builds and renders the console's always-visible chrome from the current app::Snapshot: the
 * connection box, the KPI strip, the status bar, and the summary's age note and alert banner. Each
 * Build function reduces the snapshot to a small view model, and each Render function writes that
 * model as HTML. ChromePatches and SummaryStatePatches wrap the results as replacements for named
 * regions. Every builder dereferences ctx.S, so ctx must carry a snapshot.
 */
#include "pages/chrome.h"

#include <algorithm>
#include <chrono>

#include "app/snapshot.h"
#include "base/direction.h"
#include "certificates/status.h"
#include "model/wire_time.h"
#include "pages/node_vm.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// The product name before the version in the status bar; the same in every
// language.
constexpr std::string_view kProductName = "Tarvolin Console ";

// A figure in a bold element of class "val", plus "na" when it is missing.
void WriteBoldVal(Html& h, const Val& v) {
  h.Open("b").Class(v.NA ? "val na" : "val").Text(v.Text).Close();
}

// Maps a connection class to a badge colour: OK shows as up, stale as draining, and every other
// class, including locked and unknown, as down.
std::string_view BadgeClass(std::string_view connClass) {
  if (connClass == kConnOK) return "badge plain st-up";
  if (connClass == kConnStale) return "badge plain st-draining";
  return "badge plain st-down";
}

}  // namespace

// The sub-line is chosen in order: a summary error wins over a held summary, and a stale summary
// wins over a fresh one. With neither a summary nor an error, the box says it is connecting.
ConnVM BuildConn(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  ConnVM vm;
  if (!s.Active) {
    vm.Class = kConnLocked;
    vm.Title = ctx.T.T("conn.none");
    vm.Sub = ctx.T.T(s.Locked ? "conn.import_first" : "conn.pick");
    return vm;
  }
  const app::ProfileView& active = *s.Active;
  vm.Title = active.Display;
  // With a connected session that names its cluster, the title becomes the direction-isolated
  // cluster name followed by address and port, e.g. "name (host:443)". Otherwise it stays the
  // profile's display name.
  if (s.Connected && !s.Session->Cluster.Name.empty()) {
    vm.Title = IsolateDirection(s.Session->Cluster.Name) + " (" + active.Address + ":" + std::to_string(active.Port) +
               ")";
  }
  if (s.SummaryErr) {
    vm.Class = kConnUnknown;
    vm.Sub = ctx.ErrText(*s.SummaryErr);
  } else if (s.HasSummary) {
    if (s.SummaryFresh == live::kStale) {
      vm.Class = kConnStale;
      vm.Sub = ctx.T.Tf("conn.stale", "age", ctx.F.Age(s.SummaryAge));
    } else {
      vm.Class = kConnOK;
      // Round-trip time in whole milliseconds, truncated towards zero by duration_cast.
      const int64_t rttMs = std::chrono::duration_cast<std::chrono::milliseconds>(s.RTT).count();
      vm.Sub = ctx.T.Tf("conn.ok", "rtt", rttMs, "time", ctx.F.Clock(s.LastSync));
      // The certificate-expiry warning is appended only on the fresh path; stale and error lines
      // do not carry it.
      if (active.Status == certificates::Status::kExpiringSoon) {
        vm.Sub += " \u2014 " + ctx.T.Tf("conn.expiring", "date", ctx.F.Date(active.NotAfter));
      }
    }
  } else {
    vm.Class = kConnUnknown;
    vm.Sub = ctx.T.T("conn.connecting");
  }
  return vm;
}

StatusVM BuildStatus(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  StatusVM vm;
  vm.Version = s.Version;
  if (!s.HasSummary) {
    vm.Fresh = live::kUnknown;
    // Without a summary every figure reads as not available and ActiveLB stays empty, so
    // RenderStatusBar omits that item.
    vm.Health = vm.Sockets = vm.Egress = vm.Ingress = vm.Latency = ctx.na();
    return vm;
  }
  const model::LoadBalancer& lb = s.Summary->LoadBalancer;
  vm.Fresh = s.SummaryFresh;
  vm.Health = ctx.pct(s.Summary->StatusBar.ClusterHealthPct);
  vm.Sockets = ctx.int64v(s.Summary->StatusBar.ActiveSockets);
  vm.Egress = ctx.rate(lb.BytesOutRate);
  vm.Ingress = ctx.rate(lb.BytesInRate);
  vm.Latency = ctx.ms(lb.LatencyMs);
  // Prefers the failover's active owner when failover data exists and names one; otherwise uses
  // the balancer's own name.
  vm.ActiveLB = lb.Failover && !lb.Failover->ActiveOwner.empty() ? lb.Failover->ActiveOwner
                                                                  : lb.Name;
  return vm;
}

KPIVM BuildKPI(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  if (!s.HasSummary) return KPIVM{};
  const model::LoadBalancer& lb = s.Summary->LoadBalancer;
  KPIVM vm;
  vm.Show = true;
  vm.Fresh = s.SummaryFresh;
  vm.Algorithm = Val{lb.Algorithm, false};
  // Throughput is in plus out and appears only when both rates are present; if either is missing,
  // the whole figure is not available.
  vm.Throughput = lb.BytesInRate && lb.BytesOutRate ? ctx.rate(*lb.BytesInRate + *lb.BytesOutRate)
                                                    : ctx.na();
  // Counts the nodes whose Serving holds, set against NodesTotal for all nodes, e.g. 3 of 5
  // renders as "3/5".
  vm.NodesUp = std::ranges::count_if(s.Summary->Nodes, &model::Node::Serving);
  vm.NodesTotal = static_cast<int64_t>(s.Summary->Nodes.size());
  return vm;
}

Result<Trusted> RenderConn(const ConnVM& vm) {
  Html h;
  h.Open("div").Class(Classes("conn", vm.Class)).Attr("title", vm.Sub);
  h.Open("span").Class(BadgeClass(vm.Class));
  WriteIcon(h, "fa fa-circle");
  h.Close();
  h.Open("div");
  h.Open("div").Class("title").Text(vm.Title).Close();
  h.Open("div").Class("sub").Text(vm.Sub).Close();
  h.Close().Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderKPI(const Ctx& ctx, const KPIVM& vm) {
  Html h;
  // A default KPIVM, which BuildKPI returns when there is no summary, renders empty content.
  if (!vm.Show) return std::move(h).Finish();
  h.Open("span").Class(vm.Fresh).Text(ctx.T.T("kpi.algorithm"));
  WriteBoldVal(h, vm.Algorithm);
  h.Close();
  h.Open("span").Class(vm.Fresh).Text(ctx.T.T("kpi.throughput"));
  WriteBoldVal(h, vm.Throughput);
  h.Close();
  h.Open("span").Class(vm.Fresh).Text(ctx.T.T("kpi.nodes"));
  WriteBoldVal(h, Val{ctx.F.Int(vm.NodesUp) + "/" + ctx.F.Int(vm.NodesTotal), false});
  h.Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderStatusBar(const Ctx& ctx, const StatusVM& vm) {
  const std::string itemClass = Classes("item", vm.Fresh);
  Html h;
  h.Open("span").Class(itemClass);
  WriteIcon(h, "fa fa-heartbeat");
  h.Text(" " + ctx.T.T("status.health") + " ");
  WriteBoldVal(h, vm.Health);
  h.Close();
  h.Open("span").Class(itemClass).Text(ctx.T.T("status.sockets") + " ");
  WriteBoldVal(h, vm.Sockets);
  h.Close();
  h.Open("span").Class(itemClass).Text(ctx.T.T("status.egress") + " ");
  WriteBoldVal(h, vm.Egress);
  h.Text(" | " + ctx.T.T("status.ingress") + " ");
  WriteBoldVal(h, vm.Ingress);
  h.Close();
  h.Open("span").Class(itemClass).Text(ctx.T.T("status.latency") + " ");
  WriteBoldVal(h, vm.Latency);
  h.Close();
  if (!vm.ActiveLB.empty()) {
    h.Open("span").Class("item").Text(ctx.T.T("status.active_lb") + " ");
    WriteBoldVal(h, Val{vm.ActiveLB, false});
    h.Close();
  }
  // kProductName ends in a space, so a version "2.1" appears as "Tarvolin Console 2.1".
  h.Open("span").Class("version").Text(std::string(kProductName) + vm.Version).Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderFreshNote(const Ctx& ctx, live::Freshness fresh, std::string_view age,
                                std::optional<int64_t> sinceMs, bool failing) {
  // Key choice, traced. Stale, not failing: "fresh.stale" with the age. Failing with a known
  // since: "fresh.failing" with the age, whatever the freshness. Unknown with no since:
  // "fresh.unknown" as plain text, with no age and no data attributes.
  std::string_view key = "fresh.ok";
  if (fresh == live::kStale) key = "fresh.stale";
  if (fresh == live::kUnknown) key = "fresh.unknown";
  const bool failingWithData = failing && sinceMs.has_value();
  if (failingWithData) key = "fresh.failing";
  const bool aged = failingWithData || fresh != live::kUnknown;
  Html h;
  // A failing fetch forces the unknown class even while the text still shows how old the data is.
  h.Open("span").Class(Classes("age", failing ? live::kUnknown : fresh));
  // The start time and the raw template go out as data attributes only when the note shows an age
  // and a since time exists.
  if (aged && sinceMs) h.Data("since", *sinceMs).Data("tpl", ctx.T.T(key));
  h.Text(aged ? ctx.T.Tf(key, "age", age) : ctx.T.T(key)).Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderSummaryAge(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  std::optional<int64_t> since;
  // The summary's own time as Unix ms: with Now at 100000 ms and an age of 5 s, since is 95000.
  if (s.HasSummary) since = model::ToUnixMs(ctx.Now - s.SummaryAge);
  return RenderFreshNote(ctx, SummaryFreshness(s), ctx.F.Age(s.SummaryAge), since,
                         s.SummaryErr.has_value());
}

Result<Trusted> RenderSummaryAlert(std::string_view err) {
  Html h;
  // An empty error yields empty content, so replacing the alert region clears any earlier banner.
  if (err.empty()) return std::move(h).Finish();
  h.Open("div").Class("banner crit").Attr("role", "alert");
  h.Open("i").Class("fa fa-exclamation-triangle").Attr("aria-hidden", "true").Close();
  h.Open("span").Text(err).Close();
  h.Close();
  return std::move(h).Finish();
}

Result<std::vector<Patch>> SummaryStatePatches(const Ctx& ctx) {
  PatchList list;
  list.Replace(kRegionAge, RenderSummaryAge(ctx));
  list.Replace(kRegionAlert, RenderSummaryAlert(ctx.ErrText(ctx.S->SummaryErr)));
  return std::move(list).Finish();
}

Result<std::vector<Patch>> ChromePatches(const Ctx& ctx) {
  PatchList list;
  list.Replace("conn", RenderConn(BuildConn(ctx)));
  list.Replace("kpi", RenderKPI(ctx, BuildKPI(ctx)));
  list.Replace("statusbar", RenderStatusBar(ctx, BuildStatus(ctx)));
  return std::move(list).Finish();
}

}  // namespace tarvolin::pages
