/*
 * Builds the topology and nodes views from the snapshot's latest summary and renders them as
 * regions of markup. BuildTopology turns the summary into a TopologyVM: the load balancer card,
 * one NodeVM per node, and the map drawing. The Render functions write that model as the topology
 * page (#r-lb, #r-topo, #r-nodes) or as the nodes page (#r-nodegrid). When ctx.Memo is set, the
 * drawing and the card and tile grids are looked up in it and stored back after each render.
 * SummaryPatches is the refresh path after a summary poll: chrome patches first, then the regions
 * of the current view.
 */
#include "pages/topology_view.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "model/wire_time.h"
#include "pages/chrome.h"
#include "pages/diagnostics_view.h"
#include "pages/item_marks.h"
#include "pages/map_texts.h"
#include "pages/node_table_view.h"
#include "pages/render_memo.h"
#include "pages/telemetry_view.h"
#include "pages/widgets.h"
#include "svg/topology.h"

namespace tarvolin::pages {
namespace {

constexpr std::string_view kViewTopology = "topology";
constexpr std::string_view kViewNodes = "nodes";
constexpr std::string_view kViewNodeTable = "nodetable";

// Load balancer CPU thresholds of the gauge classes (strictly above).
constexpr double kCPUWarnPct = 70;
// The comparison is strict: a CPU of exactly 70 gets no class, 70.5 gets "warn", and 85.1 gets
// "crit".
constexpr double kCPUCritPct = 85;

// Decimal megabytes, so a MemUsedMB of 512 is formatted as 512e6 bytes.
constexpr double kBytesPerMB = 1e6;

void WriteLabel(Html& h, const std::string& text) {
  h.Open("span").Class("label").Text(text).Close();
}

// One figure of a node card or tile: its label over its value, a slot.
void WriteFigure(Html& h, const std::string& label, const Val& v, ItemMarks& marks) {
  h.Open("div");
  WriteLabel(h, label);
  WriteVal(h, v, marks);
  h.Close();
}

// A 6-unit bar filled to `pct` percent (rounded, clamped by the writer); its
// fill is a slot.
void WriteGauge(Html& h, std::string_view cls, double pct, ItemMarks& marks) {
  // Classes joins "gauge" with cls; cls is empty for a balancer CPU at or below the warning
  // threshold.
  h.Open("div").Class(Classes("gauge", {cls}));
  marks.BeginSlot();
  h.Open("span").StyleWidthPct(pct).Close();
  marks.EndSlot();
  h.Close();
}

// The overload for gauges outside a card list, such as the balancer's CPU gauge. It gives
// ItemMarks no item.
void WriteGauge(Html& h, std::string_view cls, double pct) {
  ItemMarks none(h, nullptr);
  WriteGauge(h, cls, pct, none);
}

void WritePageHead(Html& h, const TopologyVM& vm, std::string_view icon,
                   std::string_view titleKey) {
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, icon);
  h.Text(vm.C.T.T(titleKey)).Close();
  h.Open("div").Class("right");
  // The last argument tells RenderFreshNote whether a summary error is present, so the note can
  // take it into account.
  WriteRegion(h, kRegionAge,
              RenderFreshNote(vm.C, vm.Fresh, vm.Age, vm.AgeSinceMs, !vm.Err.empty()), "span");
  h.Close().Close();  // right, page-head
}

void WriteErrBanner(Html& h, const TopologyVM& vm) {
  // The alert region is written even when Err is empty.
  WriteRegion(h, kRegionAlert, RenderSummaryAlert(vm.Err));
}

void WriteNoData(Html& h, const Ctx& ctx) {
  h.Open("div").Class("card muted").Text(ctx.T.T("data.none")).Close();
}


// An empty result makes RenderRLB skip the failover line. The peer's state text is chosen by
// PeerReachable.
std::string FailoverText(const Ctx& ctx, const model::LoadBalancer& lb) {
  if (!lb.Failover || !lb.Failover->Enabled) return std::string();
  const model::Failover& f = *lb.Failover;
  return ctx.T.Tf("failover.text", "active", f.ActiveOwner, "peer", f.Peer, "state",
                  ctx.T.T(f.PeerReachable ? "failover.peer_ok" : "failover.peer_down"));
}

std::string CPUClass(std::optional<double> cpu) {
  if (!cpu) return std::string();
  if (*cpu > kCPUCritPct) return "crit";
  if (*cpu > kCPUWarnPct) return "warn";
  return std::string();
}

// Copies the balancer into the card model. Absent figures become ctx.na(), except RAMTotal, which
// stays empty. Throughput needs both rates: in 1000 B/s plus out 500 B/s gives rate(1500); if
// either rate is missing, the whole value is na. CPUPct falls back to 0 only to hold a number,
// because RenderRLB draws the gauge only when CPU is not NA.
LBVM BuildLB(const Ctx& ctx, const model::LoadBalancer& lb, live::Freshness fresh) {
  LBVM vm;
  vm.Name = lb.Name;
  vm.Listen = lb.Listen;
  vm.Algorithm = lb.Algorithm;
  // stateLabel yields the CSS class and the label together, from the health and the summary's
  // freshness.
  std::tie(vm.StateClass, vm.StateLabel) = stateLabel(lb.Health, fresh, ctx);
  vm.Reason = lb.HealthReason.value_or("");
  vm.Uptime = lb.UptimeS ? Val{ctx.F.Uptime(*lb.UptimeS), false} : ctx.na();
  vm.Throughput = lb.BytesInRate && lb.BytesOutRate ? ctx.rate(*lb.BytesInRate + *lb.BytesOutRate)
                                                    : ctx.na();
  vm.Conns = ctx.int64v(lb.CurrentConnections);
  vm.CPU = ctx.pct(lb.CPUPct);
  vm.CPUPct = lb.CPUPct.value_or(0);
  vm.CPUClass = CPUClass(lb.CPUPct);
  vm.RAM = lb.MemUsedMB ? Val{ctx.F.Bytes(*lb.MemUsedMB * kBytesPerMB), false} : ctx.na();
  if (lb.MemTotalMB) vm.RAMTotal = Val{ctx.F.Bytes(*lb.MemTotalMB * kBytesPerMB), false};
  vm.Failover = FailoverText(ctx, lb);
  vm.Kerberos = lb.Kerberos.has_value();
  vm.KerberosAlert = BuildLBKerberos(lb.Kerberos, ctx);
  return vm;
}

// The drawing's record of a node: its inbound rate on the line only while
// the summary is fresh; its site and its card's state for the summarised map.
svg::TopoNode DrawNode(const Ctx& ctx, const model::Node& node, live::Freshness fresh,
                       const NodeVM& card) {
  svg::TopoNode t;
  t.ID = node.ID;
  t.Name = node.Name;
  t.Class = std::string(svg::LinkClass(node, fresh));
  t.Site = node.Site;
  t.State = card.StateLabel;
  if (node.BytesInRate && fresh == live::kFresh) t.Label = ctx.F.Rate(*node.BytesInRate);
  return t;
}

// The slots of a node's card and of its tile, in the order their writers
// mark them.
constexpr CardSlot kCardSlots[] = {CardSlot::kUsers,   CardSlot::kThroughput, CardSlot::kRPS,
                                   CardSlot::kRTotal,  CardSlot::kLatency,    CardSlot::kLoad,
                                   CardSlot::kGauge,   CardSlot::kTrend,      CardSlot::kVolume};
// Identical to kCardSlots but without kGauge, because WriteNodecard writes no gauge while the load
// is NA. The list has to follow the slots the card actually marks, in order.
constexpr CardSlot kCardSlotsNoLoad[] = {CardSlot::kUsers,   CardSlot::kThroughput,
                                         CardSlot::kRPS,     CardSlot::kRTotal,
                                         CardSlot::kLatency, CardSlot::kLoad,
                                         CardSlot::kTrend,   CardSlot::kVolume};
// Matches WriteTile's order: users, rps, throughput, load, gauge. kGauge is always present because
// a tile draws its gauge even when the load is unknown.
constexpr CardSlot kTileSlots[] = {CardSlot::kUsers, CardSlot::kRPS, CardSlot::kThroughput,
                                   CardSlot::kLoad, CardSlot::kGauge};

std::span<const CardSlot> NodecardSlots(const NodeVM& n) {
  // A card shows its load's gauge only while the load is known.
  if (n.Load.NA) return kCardSlotsNoLoad;
  return kCardSlots;
}

// Every tile has the same slots, so the node is not consulted.
std::span<const CardSlot> TileSlots(const NodeVM&) { return kTileSlots; }

// The cards of `nodes` in an element of class `gridClass`, each written from
// `memo` where it can be, else whole by `write`, and then kept in the memo.
Result<Listed> RenderCardGrid(std::string_view gridClass, const Ctx& ctx,
                              std::span<const NodeVM> nodes, CardMemo* memo, SlotsOf slotsOf,
                              CardWriter write) {
  // Layout and memo are filled in the same pass that writes the cards; the memo is given the
  // layout only after the markup is finished.
  Html h;
  html::ListLayout layout;
  layout.Parent = {0};
  h.Open("div").Class(gridClass);
  const std::vector<bool> written = WriteCards(h, ctx, nodes, memo, slotsOf, write, layout);
  h.Close();
  Result<Trusted> out = std::move(h).Finish();
  // A failed Finish returns before the memo is touched, so the memo never keeps a grid that was
  // not produced.
  if (!out) return Fail(std::move(out).error());
  if (memo != nullptr) memo->Keep(*out, layout, nodes, written, ctx.T.Lang, slotsOf);
  return Listed{*std::move(out), std::move(layout)};
}

// Unlike WriteFigure, a metric marks no slot; it is used only in the balancer card, which is not
// part of a card list.
void WriteMetric(Html& h, const std::string& label, const Val& v) {
  h.Open("div").Class("metric");
  WriteLabel(h, label);
  WriteVal(h, v);
  h.Close();
}

}  // namespace

TopologyVM BuildTopology(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  TopologyVM vm;
  vm.C = ctx;
  vm.HasData = s.HasSummary;
  vm.Fresh = SummaryFreshness(s);
  vm.Age = ctx.F.Age(s.SummaryAge);
  // The time the summary was taken: Now minus its age, in Unix ms. For example, an age of 5 s
  // gives Now minus 5000 ms. It is left unset without a summary.
  if (s.HasSummary) vm.AgeSinceMs = model::ToUnixMs(ctx.Now - s.SummaryAge);
  vm.Err = ctx.ErrText(s.SummaryErr);
  // Without a summary, LB, Nodes and Topo stay default.
  if (!vm.HasData) return vm;

  const model::LoadBalancer& lb = s.Summary->LoadBalancer;
  vm.LB = BuildLB(ctx, lb, vm.Fresh);
  vm.Nodes.reserve(s.Summary->Nodes.size());
  std::vector<svg::TopoNode> drawn;
  drawn.reserve(s.Summary->Nodes.size());
  for (const model::Node& node : s.Summary->Nodes) {
    vm.Nodes.push_back(BuildNode(ctx, node));
    // The drawing's record takes the state label of the card just built, so each card is pushed
    // before its record is drawn.
    drawn.push_back(DrawNode(ctx, node, vm.Fresh, vm.Nodes.back()));
  }
  // The memo's spark store receives the nodes of every build, whether or not the map is found
  // below.
  if (ctx.Memo != nullptr) ctx.Memo->Sparks.Keep(s.Summary->Nodes);
  const std::string_view balancer = svg::BalancerClass(lb, vm.Fresh);
  // Without a memo, the map is drawn on every build.
  if (ctx.Memo == nullptr) {
    vm.Topo = svg::Topology(lb.Name, "VIP " + lb.VIP, drawn, balancer, MapTextsFor(ctx));
    return vm;
  }
  // These inputs are the lookup key of the map memo. Equal inputs return the drawing kept earlier
  // instead of drawing it again.
  MapInputs map{.Lang = ctx.T.Lang,
                .Title = lb.Name,
                .Subtitle = "VIP " + lb.VIP,
                .Nodes = std::move(drawn),
                .BalancerClass = std::string(balancer)};
  if (std::optional<Trusted> drawnBefore = ctx.Memo->Map.Find(map)) {
    vm.Topo = *std::move(drawnBefore);
  } else {
    // drawn has been moved into map, so the drawing reads map.Nodes.
    vm.Topo = svg::Topology(map.Title, map.Subtitle, map.Nodes, balancer, MapTextsFor(ctx));
    ctx.Memo->Map.Keep(std::move(map), vm.Topo);
  }
  return vm;
}

Result<Trusted> RenderViewTopology(const TopologyVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  WritePageHead(h, vm, "fa fa-project-diagram", "nav.topology");
  WriteErrBanner(h, vm);
  // Without data, only the head, the banner and the no-data card are written. None of the regions
  // exist, which is why SummaryPatches replaces the whole content on the first summary.
  if (!vm.HasData) {
    WriteNoData(h, ctx);
    return std::move(h).Finish();
  }
  WriteRegion(h, "r-lb", RenderRLB(vm));

  h.Open("div").Class("card");
  h.Open("h2");
  WriteIcon(h, "fa fa-project-diagram");
  h.Text(" " + ctx.T.T("topo.title")).Close();
  h.Open("div").Class("legend");
  const auto swatch = [&](Color color, std::string_view key) {
    h.Open("span");
    h.Open("span").Class("swatch").StyleBackground(color).Close();
    h.Text(" " + ctx.T.T(key)).Close();
  };
  swatch("var(--info)", "topo.nominal");
  swatch("var(--warning)", "topo.overloaded");
  swatch("var(--danger)", "topo.down");
  h.Close();  // legend
  // The drawing is inserted raw under the id r-topo, which SummaryPatches refreshes with vm.Topo.
  h.Open("div").Attr("id", "r-topo").Raw(vm.Topo).Close();
  h.Close();  // card

  WriteRegion(h, "r-nodes", RenderRNodes(vm));
  return std::move(h).Finish();
}

Result<Trusted> RenderRLB(const TopologyVM& vm) {
  const Ctx& ctx = vm.C;
  const LBVM& lb = vm.LB;
  Html h;
  // The card's class carries the summary's freshness, so a stale summary changes the look of the
  // whole card.
  h.Open("div").Class(Classes("card lb", {vm.Fresh}));

  h.Open("div").Class("node-head");
  h.Open("span").Class("muted").Text(ctx.T.T("lb.label")).Close();
  h.Open("span").Class("name").Text(lb.Name).Close();
  h.Open("span").Class("badge " + lb.StateClass).Text(lb.StateLabel).Close();
  if (lb.Kerberos) {
    h.Open("span").Class("badge plain st-down").Attr("title", ctx.T.T("lb.kerberos_hint"));
    WriteIcon(h, "fa fa-key");
    h.Text(" " + ctx.T.T("node.kerberos")).Close();
  }
  h.Open("span").Class("muted mono").Text(lb.Listen).Close();
  h.Close();  // node-head

  if (!lb.Reason.empty()) h.Open("div").Class("errline").Text(lb.Reason).Close();

  h.Open("div").Class("muted");
  h.Text(ctx.T.T("lb.algorithm") + " ");
  WriteVal(h, Val{lb.Algorithm, false});
  h.Text(" \u00b7 " + ctx.T.T("lb.uptime") + " ");
  WriteVal(h, lb.Uptime);
  h.Close();

  if (!lb.Failover.empty()) {
    h.Open("div");
    WriteIcon(h, "fa fa-random");
    h.Text(" " + lb.Failover).Close();
  }

  h.Open("div").Class("metrics");
  WriteMetric(h, ctx.T.T("lb.throughput"), lb.Throughput);
  WriteMetric(h, ctx.T.T("lb.conns"), lb.Conns);

  h.Open("div").Class("metric");
  WriteLabel(h, ctx.T.T("lb.cpu"));
  WriteVal(h, lb.CPU);
  // The gauge appears only beside a known CPU value. Its class comes from CPUClass.
  if (!lb.CPU.NA) WriteGauge(h, lb.CPUClass, lb.CPUPct);
  h.Close();

  h.Open("div").Class("metric");
  WriteLabel(h, ctx.T.T("lb.ram"));
  // RAM is written by hand, not with WriteVal, so that the optional total can sit inside the same
  // value span, after a slash.
  h.Open("span").Class(lb.RAM.NA ? "val na" : "val").Text(lb.RAM.Text);
  if (!lb.RAMTotal.Text.empty()) h.Open("small").Text(" / " + lb.RAMTotal.Text).Close();
  h.Close().Close();  // val, metric
  h.Close();          // metrics

  // A Kerberos alert that fails to render fails the whole card, not only the alert.
  if (lb.KerberosAlert) {
    Result<Trusted> alert = RenderKerberos(ctx, lb.KerberosAlert);
    if (!alert) return Fail(std::move(alert).error());
    h.Raw(*alert);
  }
  h.Close();  // card
  return std::move(h).Finish();
}

Result<Trusted> RenderRNodes(const TopologyVM& vm) {
  Result<Listed> list = RenderRNodesListed(vm);
  if (!list) return Fail(std::move(list).error());
  // Only the markup is kept; the layout is dropped for callers that need no card positions.
  return std::move(list->HTML);
}

Result<Listed> RenderRNodesListed(const TopologyVM& vm) {
  // The cards memo is used only when the context has a memo.
  return RenderCardGrid("grid nodes", vm.C, vm.Nodes, vm.C.Memo ? &vm.C.Memo->Cards : nullptr,
                        NodecardSlots,
                        [](Html& h, const Ctx& ctx, const NodeVM& n, html::ListLayout::Item& item) {
                          WriteNodecard(h, ctx, n, &item);
                        });
}

Result<Trusted> RenderNodecard(const Ctx& ctx, const NodeVM& n) {
  Html h;
  WriteNodecard(h, ctx, n, nullptr);
  return std::move(h).Finish();
}

void WriteNodecard(Html& h, const Ctx& ctx, const NodeVM& n, html::ListLayout::Item* item) {
  // The figures, the gauge's fill and the trend are the card's slots: a
  // refresh that changes only them is compared there alone
  // (html/list_diff.h).
  ItemMarks marks(h, item);
  // The node-<ID> id and the state classes are set on the card itself. Overloaded, dim and match
  // add a class only when set.
  h.Open("div")
      .Attr("id", "node-" + std::to_string(n.ID))
      .Class(Classes("card node", {n.Fresh, n.Overloaded ? "overloaded" : "", n.Dim ? "dim" : "",
                                   n.Match ? "match" : ""}));

  h.Open("div").Class("node-head");
  h.Open("span").Class("name").Text(n.Name).Close();
  h.Open("span").Class("muted mono").Text(AddressLine(n)).Close();
  WriteStateBadge(h, n);
  WriteNodeBadges(h, ctx, n);
  h.Close();
  if (!n.Reason.empty()) h.Open("div").Class("errline").Text(n.Reason).Close();

  h.Open("div").Class("node-figs");
  WriteFigure(h, ctx.T.T("node.users"), n.Users, marks);
  WriteFigure(h, ctx.T.T("node.throughput"), n.Throughput, marks);
  h.Open("div");
  WriteLabel(h, ctx.T.T("node.rps"));
  WriteVal(h, n.RPS, marks);
  h.Text(" ");
  // The total appears in parentheses but keeps its NA flag, so an unknown total is still marked
  // not available.
  WriteVal(h, Val{"(" + n.RTotal.Text + ")", n.RTotal.NA}, marks);
  h.Close();
  h.Open("div");
  WriteLabel(h, ctx.T.T("node.latency"));
  WriteVal(h, n.Latency, marks);
  h.Close();
  h.Close();  // node-figs

  h.Open("div");
  WriteLabel(h, ctx.T.T("node.load"));
  h.Text(" ");
  WriteVal(h, n.Load, marks);
  // The gauge is drawn only for a known load, which is why NodecardSlots leaves kGauge out when
  // the load is NA.
  if (!n.Load.NA) WriteGauge(h, n.LoadClass, n.LoadPct, marks);
  h.Close();

  h.Open("div");
  // The trend slot covers the label and the sparkline together.
  marks.BeginSlot();
  WriteLabel(h, ctx.T.T("node.trend"));
  h.Raw(n.Spark);
  marks.EndSlot();
  h.Close();

  h.Open("div");
  WriteLabel(h, ctx.T.T("node.volume"));
  h.Text(" ");
  WriteVal(h, n.Volume, marks);
  h.Close();

  WriteBusyLine(h, n);
  WriteActionButtons(h, n);
  h.Close();  // card
}

Result<Trusted> RenderViewNodes(const TopologyVM& vm) {
  Html h;
  WritePageHead(h, vm, "fa fa-server", "nav.nodes");
  WriteErrBanner(h, vm);
  // Unlike the topology view, the grid region is written even without data. RenderRNodegridListed
  // then shows the no-data card.
  WriteRegion(h, "r-nodegrid", RenderRNodegrid(vm));
  return std::move(h).Finish();
}

namespace {

// One tile of the nodes view; its figures and its gauge's fill are its slots.
void WriteTile(Html& h, const Ctx& ctx, const NodeVM& n, html::ListLayout::Item& item) {
  ItemMarks marks(h, &item);
  // tabindex and role="button" let a tile be focused and activated like a button. The hcOpenNode
  // action receives the node id through the data attribute.
  h.Open("div")
      .Attr("id", "tile-" + std::to_string(n.ID))
      .Class(Classes("card tile", {n.Fresh, n.Dim ? "dim" : "", n.Match ? "match" : "",
                                   n.Overloaded ? "overloaded" : ""}))
      .Attr("tabindex", 0)
      .Attr("role", "button")
      .Attr("title", ctx.T.T("tile.open"))
      .Act("hcOpenNode")
      .Data("node", n.ID);

  // Compact: the badges follow the state on the name's line, and the load
  // shares its line with the gauge.
  h.Open("div").Class("node-head");
  h.Open("span").Class("name").Text(n.Name).Close();
  WriteStateBadge(h, n);
  // Badges are written only when one of the two flags is set.
  if (n.ADEmergency || n.Kerberos) WriteNodeBadges(h, ctx, n);
  h.Close();
  h.Open("div").Class("muted mono").Text(AddressLine(n)).Close();
  if (!n.Reason.empty()) h.Open("div").Class("errline").Text(n.Reason).Close();

  h.Open("div").Class("node-figs");
  WriteFigure(h, ctx.T.T("node.users"), n.Users, marks);
  WriteFigure(h, ctx.T.T("node.rps"), n.RPS, marks);
  WriteFigure(h, ctx.T.T("node.throughput"), n.Throughput, marks);
  h.Close();  // node-figs
  h.Open("div").Class("node-load");
  WriteLabel(h, ctx.T.T("node.load"));
  WriteVal(h, n.Load, marks);
  // Empty while the load is not known, so that every tile keeps its shape.
  WriteGauge(h, n.LoadClass, n.Load.NA ? 0 : n.LoadPct, marks);
  h.Close();

  h.Open("div").Class("tile-foot");
  // A busy node shows its busy line in place of its weight.
  if (!n.Busy.empty()) {
    WriteBusyLine(h, n);
  } else {
    h.Open("span").Class("weight");
    h.Open("span").Class("muted").Text(ctx.T.T("node.weight") + " ").Close();
    WriteVal(h, n.Weight);
    h.Close();
  }
  h.Open("span").Class("details muted").Text(ctx.T.T("tile.details") + " ");
  WriteIcon(h, "fa fa-chevron-right");
  h.Close();
  h.Close();  // tile-foot
  h.Close();  // tile
}

}  // namespace

Result<Trusted> RenderRNodegrid(const TopologyVM& vm) {
  Result<Listed> list = RenderRNodegridListed(vm);
  if (!list) return Fail(std::move(list).error());
  return std::move(list->HTML);
}

Result<Listed> RenderRNodegridListed(const TopologyVM& vm) {
  const Ctx& ctx = vm.C;
  // With no nodes, including before any summary, the no-data card is returned with an empty
  // layout, and the tiles memo is neither read nor updated.
  if (vm.Nodes.empty()) {
    Html h;
    WriteNoData(h, ctx);
    Result<Trusted> out = std::move(h).Finish();
    if (!out) return Fail(std::move(out).error());
    return Listed{*std::move(out), html::ListLayout{}};
  }
  return RenderCardGrid("grid tiles", ctx, vm.Nodes, ctx.Memo ? &ctx.Memo->Tiles : nullptr,
                        TileSlots, WriteTile);
}

Result<Trusted> RenderTopologyContent(const Ctx& ctx) {
  return RenderViewTopology(BuildTopology(ctx));
}

Result<Trusted> RenderNodesContent(const Ctx& ctx) { return RenderViewNodes(BuildTopology(ctx)); }

Result<std::vector<Patch>> SummaryPatches(std::string_view view, const Ctx& ctx) {
  PatchList list;
  list.Append(ChromePatches(ctx));
  // A failed chrome render or a locked console stops here, so only chrome patches, or the error,
  // are returned.
  if (list.failed() || ctx.S->Locked) return std::move(list).Finish();
  if (view == kViewNodes) {
    list.Append(SummaryStatePatches(ctx));
    list.Refresh("r-nodegrid", RenderRNodegridListed(BuildTopology(ctx)));
  } else if (view == kViewNodeTable) {
    list.Append(SummaryStatePatches(ctx));
    list.Refresh(kRegionNodeTable, RenderRNodeTableListed(BuildNodeTable(ctx)));
  } else if (view == kViewTopology) {
    if (!ctx.S->HasSummary) {
      // The regions exist only once a summary has come: the first one
      // replaces the whole content.
      list.Replace("content", RenderTopologyContent(ctx));
    } else {
      const TopologyVM vm = BuildTopology(ctx);
      list.Append(SummaryStatePatches(ctx));
      list.Refresh("r-lb", RenderRLB(vm));
      // The drawing was already built by BuildTopology, so it is only wrapped as a result.
      list.Refresh("r-topo", Result<Trusted>(vm.Topo));
      list.Refresh("r-nodes", RenderRNodesListed(vm));
    }
  } else if (view == "telemetry") {
    list.Replace(kRegionAlert, RenderSummaryAlert(ctx.ErrText(ctx.S->SummaryErr)));
    list.Refresh("r-tiles", RenderRTiles(BuildTelemetryTiles(ctx)));
  } else if (view == "diagnostics") {
    // Diagnostics is replaced whole instead of refreshed in place.
    list.Replace("r-diag", RenderRDiag(BuildDiagnostics(ctx)));
  }
  return std::move(list).Finish();
}

}  // namespace tarvolin::pages
