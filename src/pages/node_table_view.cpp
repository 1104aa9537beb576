#include "pages/node_table_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "app/snapshot.h"
#include "model/text_fold.h"
#include "model/wire_time.h"
#include "pages/chrome.h"
#include "pages/item_marks.h"
#include "pages/render_memo.h"
#include "pages/status_classes.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// What a column sorts by for one node: a number, or a text compared with its
// digit runs as numbers ("proxy-9" before "proxy-10", "10.0.0.9" before
// "10.0.0.10").
struct SortKey {
  bool missing = true;
  double num = 0;
  std::string text;  // case-folded
};

SortKey Number(std::optional<double> v) {
  // A value that is not a number would break the order's rules; it counts
  // as missing.
  if (!v || std::isnan(*v)) return {};
  return SortKey{false, *v, {}};
}

SortKey Number(std::optional<int64_t> v) {
  return v ? Number(std::optional<double>(static_cast<double>(*v))) : SortKey{};
}

SortKey Text(std::string_view v) {
  if (v.empty()) return {};
  return SortKey{false, 0, model::LowerText(v)};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as `a` sorts before, with or after `b`. Digit runs compare by
// value (leading zeros aside, the longer run is the larger), everything else
// byte by byte.
int NaturalCompare(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      size_t ei = i;
      size_t ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      if (int c = a.substr(i, ei - i).compare(b.substr(j, ej - j)); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool IsTextColumn(app::NodeColumn c) {
  return c == app::NodeColumn::kName || c == app::NodeColumn::kAddress;
}

// The position of the shown state among the known states; missing while the
// badge says "unknown" (an unknown state, or no fresh enough summary).
SortKey StateKey(const model::Node& n, live::Freshness fresh) {
  if (fresh == live::kUnknown) return {};
  const auto it = std::ranges::find(kNodeStates, n.State);
  if (it == kNodeStates.end()) return {};
  return SortKey{false, static_cast<double>(it - kNodeStates.begin()), {}};
}

SortKey KeyOf(const model::Node& n, app::NodeColumn column, const app::Snapshot& s,
              live::Freshness fresh) {
  using C = app::NodeColumn;
  switch (column) {
    case C::kName: return Text(n.Name);
    case C::kAddress: {
      std::string addr = n.Address + ":" + std::to_string(n.Port);
      if (!n.Site.empty()) addr += " " + n.Site;
      return Text(addr);
    }
    case C::kState: return StateKey(n, fresh);
    // As the tile shows them: the agent's users, else the current sessions.
    case C::kUsers:
      return Number(n.Agent && n.Agent->Users ? n.Agent->Users : n.SessionsCurrent);
    case C::kRPS: return Number(n.RequestsRate);
    case C::kThroughput: return Number(n.BytesInRate);
    case C::kLatency: return Number(n.LatencyMs);
    case C::kLoad: return Number(n.Agent ? n.Agent->LoadPct : std::nullopt);
    case C::kVolume: return Number(n.TotalBytes);
    case C::kWeight:
      return Number(n.Weight ? std::optional<int64_t>(*n.Weight) : std::nullopt);
    case C::kBusy: {
      // By how far the running action has come; idle nodes have no phase.
      const auto it = s.Busy.find(n.ID);
      if (it == s.Busy.end() || it->second == actions::Phase::Idle) return {};
      return SortKey{false, static_cast<double>(static_cast<int>(it->second)), {}};
    }
  }
  return {};
}

// The header of each column, in the table's order.
constexpr std::string_view kHeaderKeys[] = {
    "node.name",    "node.address", "node.state",  "node.users",  "node.rps",     "node.throughput",
    "node.latency", "node.load",    "node.volume", "node.weight", "table.actions"};
static_assert(std::size(kHeaderKeys) == app::kNodeColumns.size());

bool IsNumberColumn(app::NodeColumn c) {
  return !IsTextColumn(c) && c != app::NodeColumn::kState && c != app::NodeColumn::kBusy &&
         c != app::NodeColumn::kLoad;
}

// A header that sorts by its column: the sorted one carries aria-sort and
// the arrow of its direction; a click asks for the other direction on the
// sorted column and ascending on any other.
void WriteHeader(Html& h, const Ctx& ctx, app::NodeColumn column, std::string_view label,
                 const app::NodeSort& sort) {
  const bool sorted = sort.Column == column;
  h.Open("th");
  if (IsNumberColumn(column) || sorted) {
    h.Class(IsNumberColumn(column) ? Classes("num", sorted ? "sorted" : "") : "sorted");
  }
  if (sorted) h.Attr("aria-sort", sort.Descending ? "descending" : "ascending");
  const bool nextDescending = sorted && !sort.Descending;
  h.Open("button")
      .Attr("type", "button")
      .Class("th-sort")
      .Attr("title", ctx.T.T("table.sort_hint"))
      .Act("hcSortNodes")
      .Data("col", app::NodeColumnName(column))
      .Data("dir", nextDescending ? app::kSortDescending : app::kSortAscending);
  h.Text(label).Text(" ");
  WriteIcon(h, !sorted              ? "fa fa-sort"
               : sort.Descending ? "fa fa-sort-down"
                                 : "fa fa-sort-up");
  h.Close().Close();  // button, th
}

// The slots of a row, in the order WriteRow marks them.
constexpr CardSlot kRowSlots[] = {CardSlot::kUsers,   CardSlot::kRPS,  CardSlot::kThroughput,
                                  CardSlot::kLatency, CardSlot::kLoad, CardSlot::kGauge,
                                  CardSlot::kVolume,  CardSlot::kWeight};

std::span<const CardSlot> RowSlots(const NodeVM&) { return kRowSlots; }

// One row; its figures and its gauge's fill are its slots.
void WriteRow(Html& h, const Ctx& ctx, const NodeVM& n, html::ListLayout::Item& item) {
  ItemMarks marks(h, &item);
  h.Open("tr").Attr("id", "nrow-" + std::to_string(n.ID));
  if (n.Overloaded) h.Class("overloaded");

  h.Open("td").Class("name");
  // The name opens the node dialog, as the tile does.
  h.Open("button")
      .Attr("type", "button")
      .Class("linkbtn")
      .Attr("title", ctx.T.T("tile.open"))
      .Act("hcOpenNode")
      .Data("node", n.ID)
      .Text(n.Name)
      .Close();
  h.Close();
  h.Open("td").Class("mono muted").Text(AddressLine(n)).Close();

  h.Open("td").Class("state");
  WriteStateBadge(h, n);
  WriteNodeBadges(h, ctx, n);
  if (!n.Reason.empty()) h.Open("div").Class("errline").Text(n.Reason).Close();
  h.Close();

  for (const Val* v : {&n.Users, &n.RPS, &n.Throughput, &n.Latency}) {
    h.Open("td").Class("num");
    WriteVal(h, *v, marks);
    h.Close();
  }
  h.Open("td").Class("load");
  WriteVal(h, n.Load, marks);
  // Empty while the load is not known, so that every row keeps its shape.
  h.Open("div").Class(Classes("gauge", {n.LoadClass}));
  marks.BeginSlot();
  h.Open("span").StyleWidthPct(n.Load.NA ? 0 : n.LoadPct).Close();
  marks.EndSlot();
  h.Close();
  h.Close();
  for (const Val* v : {&n.Volume, &n.Weight}) {
    h.Open("td").Class("num");
    WriteVal(h, *v, marks);
    h.Close();
  }

  h.Open("td").Class("acts");
  WriteBusyLine(h, n);
  WriteActionButtons(h, n);
  h.Close();
  h.Close();  // tr
}

}  // namespace

std::vector<size_t> NodeOrder(std::span<const model::Node> nodes, const Ctx& ctx) {
  std::vector<size_t> order(nodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const app::NodeSort sort = ctx.S->NodeSort;
  if (!sort.Column) return order;
  const app::NodeColumn column = *sort.Column;
  const live::Freshness fresh = SummaryFreshness(*ctx.S);
  std::vector<SortKey> keys;
  keys.reserve(nodes.size());
  for (const model::Node& n : nodes) keys.push_back(KeyOf(n, column, *ctx.S, fresh));

  const bool text = IsTextColumn(column);
  // Equal keys keep the cluster's order: the index breaks ties, which keeps
  // the sort stable without the temporary buffer of std::stable_sort.
  std::ranges::sort(order, [&](size_t a, size_t b) {
    const SortKey& ka = keys[a];
    const SortKey& kb = keys[b];
    if (ka.missing != kb.missing) return kb.missing;
    int c = 0;
    if (!ka.missing) {
      c = text ? NaturalCompare(ka.text, kb.text) : (ka.num < kb.num ? -1 : kb.num < ka.num ? 1 : 0);
      if (sort.Descending) c = -c;
    }
    return c != 0 ? c < 0 : a < b;
  });
  return order;
}

NodeTableVM BuildNodeTable(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  NodeTableVM vm;
  vm.C = ctx;
  vm.HasData = s.HasSummary;
  vm.Fresh = SummaryFreshness(s);
  vm.Age = ctx.F.Age(s.SummaryAge);
  if (s.HasSummary) vm.AgeSinceMs = model::ToUnixMs(ctx.Now - s.SummaryAge);
  vm.Err = ctx.ErrText(s.SummaryErr);
  vm.Sort = s.NodeSort;
  if (!vm.HasData) return vm;

  const std::vector<model::Node>& nodes = s.Summary->Nodes;
  vm.Total = nodes.size();
  const std::string& vip = s.Summary->LoadBalancer.VIP;
  for (size_t i : NodeOrder(nodes, ctx)) {
    // The same rule that marks cards and tiles: here a node that does not
    // match is left out.
    if (!s.Search.empty() && !nodes[i].Matches(s.Search, vip)) continue;
    vm.Rows.push_back(BuildNode(ctx, nodes[i]));
  }
  if (ctx.Memo != nullptr) ctx.Memo->Sparks.Keep(nodes);
  return vm;
}

Result<Trusted> RenderViewNodeTable(const NodeTableVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-table");
  h.Text(ctx.T.T("nav.nodetable")).Close();
  h.Open("div").Class("right");
  WriteRegion(h, kRegionAge,
              RenderFreshNote(ctx, vm.Fresh, vm.Age, vm.AgeSinceMs, !vm.Err.empty()), "span");
  h.Close().Close();  // right, page-head
  WriteRegion(h, kRegionAlert, RenderSummaryAlert(vm.Err));
  WriteRegion(h, kRegionNodeTable, RenderRNodeTable(vm));
  return std::move(h).Finish();
}

Result<Trusted> RenderRNodeTable(const NodeTableVM& vm) {
  Result<Listed> list = RenderRNodeTableListed(vm);
  if (!list) return Fail(std::move(list).error());
  return std::move(list->HTML);
}

Result<Listed> RenderRNodeTableListed(const NodeTableVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  html::ListLayout layout;
  if (vm.Total == 0) {
    h.Open("div").Class("card muted").Text(ctx.T.T("data.none")).Close();
    Result<Trusted> none = std::move(h).Finish();
    if (!none) return Fail(std::move(none).error());
    return Listed{*std::move(none), {}};
  }
  h.Open("div").Class("table-bar muted");
  h.Open("span").Class("count").Text(ctx.T.Tn(
      "table.count", static_cast<int64_t>(vm.Total), "shown",
      ctx.int64v(static_cast<int64_t>(vm.Rows.size())).Text, "total",
      ctx.int64v(static_cast<int64_t>(vm.Total)).Text));
  h.Close().Close();

  h.Open("div").Class("card nt-card");
  h.Open("table").Class(Classes("dg nodetable", {vm.Fresh}));
  h.Open("thead").Open("tr");
  for (size_t i = 0; i < app::kNodeColumns.size(); ++i) {
    WriteHeader(h, ctx, app::kNodeColumns[i].Column, ctx.T.T(kHeaderKeys[i]), vm.Sort);
  }
  h.Close().Close();  // tr, thead
  h.Open("tbody");
  // The rows are the children of the tbody: the card is the region's
  // second element, its table the card's first, the tbody the table's second.
  layout.Parent = {1, 0, 1};
  CardMemo* memo = ctx.Memo != nullptr ? &ctx.Memo->Rows : nullptr;
  const std::vector<bool> written = WriteCards(h, ctx, vm.Rows, memo, RowSlots, WriteRow, layout);
  h.Close();  // tbody
  h.Close().Close();  // table, card
  Result<Trusted> out = std::move(h).Finish();
  if (!out) return Fail(std::move(out).error());
  if (memo != nullptr) memo->Keep(*out, layout, vm.Rows, written, ctx.T.Lang, RowSlots);
  return Listed{*std::move(out), std::move(layout)};
}

Result<Trusted> RenderNodeTableContent(const Ctx& ctx) {
  return RenderViewNodeTable(BuildNodeTable(ctx));
}

}  // namespace tarvolin::pages
