// The node table: its order for every column and direction, the search that
// leaves rows out and the count that says so, the headers that mark the
// sorted column, and the rows' figures and escaping.
#include "pages/node_table_view.h"

#include <chrono>
#include <functional>
#include <iterator>
#include <utility>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "actions/types.h"
#include "app/node_sort.h"
#include "app/snapshot.h"
#include "i18n/translator.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/node_vm.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;
using app::NodeColumn;
using IDs = std::vector<int64_t>;

// A fixed clock, so any figure the view derives from the snapshot's time is the same on every run.
constexpr TimePoint kNow{std::chrono::seconds(1709820189)};
// Markup in the node's text fields; kHostileEscaped is the same text with only < and > replaced,
// and the escaping test counts three copies of it.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
constexpr std::string_view kHostileEscaped = "&lt;img src=x onerror=alert(1)&gt;";

model::Node MakeNode(int64_t id, std::string_view name, std::string_view address,
                     std::string_view state) {
  model::Node n;
  n.ID = id;
  n.Name = std::string(name);
  n.Address = std::string(address);
  n.Port = 3128;
  n.State = std::string(state);
  return n;
}

// Four nodes whose figures differ column by column, with ties (1 and 3 on
// users and requests, 1 and 4 on weight) and a missing figure in every
// numeric column; node 4 is in a state this console does not know. Node 2
// verifies an action and node 4 has a confirmation open.
app::Snapshot Cluster() {
  app::Snapshot s;
  s.Now = kNow;
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.View = "nodetable";
  s.Locked = false;
  s.Connected = true;
  s.Features.Edit().insert(std::string(model::kFeatureActions));
  s.Summary.Edit().LoadBalancer.Name = "lb-a";
  s.Summary.Edit().LoadBalancer.VIP = "10.0.0.250";

  // Node 1 has Users 5 and RequestsRate 20, both tied with node 3. On weight, 100 ties with node
  // 4.
  model::Node n1 = MakeNode(1, "proxy-10", "10.0.0.10", "up");
  n1.Site = "Lyon";
  n1.Agent = model::Agent{.LoadPct = 50, .Users = 5};
  n1.RequestsRate = 20;
  n1.BytesInRate = 3e6;
  n1.LatencyMs = 8;
  n1.TotalBytes = 1000;
  n1.Weight = 100;
  // Node 2 has no agent and no rate, latency or weight, so it comes last in those columns.
  // SessionsCurrent 7 gives it the highest Users figure.
  model::Node n2 = MakeNode(2, "Proxy-9", "10.0.0.9", "draining");
  n2.SessionsCurrent = 7;
  n2.BytesInRate = 1e6;
  n2.TotalBytes = 5000;
  // Node 3 has no BytesInRate or TotalBytes, so it comes last on throughput and volume in both
  // directions.
  model::Node n3 = MakeNode(3, "proxy-2", "10.0.0.2", "down");
  n3.Agent = model::Agent{.LoadPct = 90, .Users = 5};
  n3.RequestsRate = 20;
  n3.LatencyMs = 2;
  n3.Weight = 50;
  // The agent has no Users, so node 4 is the one missing a users figure. "alpha" sorts before
  // every "proxy" name.
  model::Node n4 = MakeNode(4, "alpha", "10.0.0.100", "starting");
  n4.RequestsRate = 5;
  n4.BytesInRate = 2e6;
  n4.LatencyMs = 4;
  n4.Agent = model::Agent{.LoadPct = 10};
  n4.TotalBytes = 2000;
  n4.Weight = 100;
  // The order of this vector is the cluster order: the unsorted table shows it, and ties keep it.
  s.Summary.Edit().Nodes = {n1, n2, n3, n4};
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.SummaryAge = 2s;
  // Sorting on kBusy ascending puts node 4 (Confirming) before node 2 (Verifying). Nodes 1 and 3
  // have no entry and follow in either direction.
  s.Busy = {{2, actions::Phase::Verifying}, {4, actions::Phase::Confirming}};
  return s;
}

using Edit = std::function<void(app::Snapshot&)>;

// Translations are loaded on every call, and a failed load is recorded. The edit runs after
// Cluster, so each test changes only what it names before the snapshot is moved into NewCtx.
Ctx CtxOf(const Edit& edit = {}) {
  EXPECT_TRUE(i18n::Load().has_value());
  app::Snapshot s = Cluster();
  if (edit) edit(s);
  return NewCtx(std::move(s));
}

Edit SortedBy(NodeColumn column, bool descending) {
  // Captures by value, so the returned Edit stays valid after SortedBy returns.
  return [=](app::Snapshot& s) { s.NodeSort = app::NodeSort{column, descending}; };
}

std::string Region(const Ctx& ctx) {
  // On a render error the failure is recorded with its message and "" is returned. RowIDs then
  // finds no rows, and the later checks fail instead of dereferencing an empty result.
  const Result<Trusted> r = RenderRNodeTable(BuildNodeTable(ctx));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? r->str() : std::string();
}

// The node IDs of the table body's rows, top to bottom.
IDs RowIDs(const std::string& html) {
  IDs out;
  // Only row start tags with an nrow-N id match; the IDs come back in document order.
  const std::regex row("<tr id=\"nrow-([0-9]+)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator();
       ++it) {
    out.push_back(std::stoll((*it)[1].str()));
  }
  return out;
}

bool Has(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

size_t Count(std::string_view s, std::string_view needle) {
  size_t n = 0;
  // The search resumes one past each hit, so overlapping hits count: "aaa" holds "aa" twice.
  for (size_t p = s.find(needle); p != std::string_view::npos; p = s.find(needle, p + 1)) ++n;
  return n;
}

// The start tag of the header cell of `column`.
std::string HeaderOf(const std::string& html, std::string_view column) {
  // An empty string means no header has this data-col, and callers assert against that.
  const size_t at = html.find("data-col=\"" + std::string(column) + "\"");
  if (at == std::string::npos) return std::string();
  // Walks back from the attribute to the nearest "<th", then keeps everything up to, but not
  // including, the following "</th>".
  const size_t th = html.rfind("<th", at);
  return html.substr(th, html.find("</th>", at) - th);
}

TEST(NodeTableTest, EveryColumnSortsBothWaysWithMissingFiguresLastAndTiesInClusterOrder) {
  struct Case {
    NodeColumn column;
    IDs ascending, descending;
  };
  const Case cases[] = {
      // Case-folded, digit runs by value.
      {NodeColumn::kName, {4, 3, 2, 1}, {1, 2, 3, 4}},
      {NodeColumn::kAddress, {3, 2, 1, 4}, {4, 1, 2, 3}},
      // In the order of the known states; an unknown one has no place.
      {NodeColumn::kState, {1, 2, 3, 4}, {3, 2, 1, 4}},
      // Node 2 has no agent: its sessions count.
      {NodeColumn::kUsers, {1, 3, 2, 4}, {2, 1, 3, 4}},
      {NodeColumn::kRPS, {4, 1, 3, 2}, {1, 3, 4, 2}},
      {NodeColumn::kThroughput, {2, 4, 1, 3}, {1, 4, 2, 3}},
      {NodeColumn::kLatency, {3, 4, 1, 2}, {1, 4, 3, 2}},
      {NodeColumn::kLoad, {4, 1, 3, 2}, {3, 1, 4, 2}},
      {NodeColumn::kVolume, {1, 4, 2, 3}, {2, 4, 1, 3}},
      {NodeColumn::kWeight, {3, 1, 4, 2}, {1, 4, 3, 2}},
      // By how far the action has come; idle nodes after.
      {NodeColumn::kBusy, {4, 2, 1, 3}, {2, 4, 1, 3}},
  };
  // A column added without a case fails here, not silently.
  ASSERT_EQ(std::size(cases), app::kNodeColumns.size()) << "a case per column";
  for (const Case& c : cases) {
    const std::string_view name = app::NodeColumnName(c.column);
    EXPECT_EQ(RowIDs(Region(CtxOf(SortedBy(c.column, false)))), c.ascending) << name << " asc";
    EXPECT_EQ(RowIDs(Region(CtxOf(SortedBy(c.column, true)))), c.descending) << name << " desc";
  }
  EXPECT_EQ(RowIDs(Region(CtxOf())), (IDs{1, 2, 3, 4})) << "unsorted: the cluster's order";
}

// With the summary's freshness unknown, a descending state sort leaves 1,2,3,4, where the same
// sort on a fresh summary gives 3,2,1,4.
TEST(NodeTableTest, StatesSortAsShownSoAnUnknownSummaryKeepsTheClusterOrder) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.NodeSort = app::NodeSort{NodeColumn::kState, true};
    s.SummaryFresh = live::kUnknown;
  });
  EXPECT_EQ(RowIDs(Region(ctx)), (IDs{1, 2, 3, 4}));
}

TEST(NodeTableTest, TheSearchLeavesOutRowsThatDoNotMatchAndTheCountSaysHowMany) {
  struct Case {
    std::string_view search;
    IDs want;
    std::string_view count;
  };
  const Case cases[] = {
      {"", {1, 2, 3, 4}, "4 of 4 nodes shown"},
      {"PROXY", {1, 2, 3}, "3 of 4 nodes shown"},
      {"lyon", {1}, "1 of 4 nodes shown"},
      {"10.0.0.10", {1, 4}, "2 of 4 nodes shown"},  // 10.0.0.100 contains it
      {"10.0.0.250", {1, 2, 3, 4}, "4 of 4 nodes shown"},  // the VIP: every node
      {"nothing", {}, "0 of 4 nodes shown"},
  };
  for (const Case& c : cases) {
    const std::string html = Region(CtxOf([&](app::Snapshot& s) { s.Search = std::string(c.search); }));
    EXPECT_EQ(RowIDs(html), c.want) << c.search;
    // The count is wrapped in > and <, so it must be the whole text of an element, not part of a
    // longer sentence.
    EXPECT_TRUE(Has(html, ">" + std::string(c.count) + "<")) << c.search << ": " << html.substr(0, 200);
    EXPECT_TRUE(Has(html, "<tbody>")) << "an empty body stays a body: " << c.search;
  }
  // Filtered and sorted at once.
  EXPECT_EQ(RowIDs(Region(CtxOf([](app::Snapshot& s) {
              s.Search = "proxy";
              s.NodeSort = app::NodeSort{NodeColumn::kName, true};
            }))),
            (IDs{1, 2, 3}));
  // One node: the singular, in a language with more forms too.
  const auto one = [](app::Snapshot& s) { s.Summary.Edit().Nodes.resize(1); };
  EXPECT_TRUE(Has(Region(CtxOf(one)), ">1 of 1 node shown<"));
  // The Polish count uses "pol" and must come out as the catalogue's form for one of one, not a
  // fixed plural.
  EXPECT_TRUE(Has(Region(CtxOf([&](app::Snapshot& s) {
                    one(s);
                    s.Settings.Language = "pol";
                  })),
                  ">Wyświetlono 1 z 1 węzła<"));
}

TEST(NodeTableTest, OnlyTheSortedHeaderCarriesAriaSortAndItsArrowAndAClickReversesIt) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::string_view ariaSort, icon, nextDir;  // of the "load" header
  };
  const Case cases[] = {
      {"unsorted", {}, "", "fa-sort\"", "asc"},
      {"ascending", SortedBy(NodeColumn::kLoad, false), "ascending", "fa-sort-up", "desc"},
      {"descending", SortedBy(NodeColumn::kLoad, true), "descending", "fa-sort-down", "asc"},
  };
  for (const Case& c : cases) {
    const std::string html = Region(CtxOf(c.edit));
    const std::string load = HeaderOf(html, "load");
    ASSERT_FALSE(load.empty()) << c.name;
    // At most one header in the whole table carries aria-sort, and only when a sort is set.
    EXPECT_EQ(Count(html, "aria-sort="), c.ariaSort.empty() ? 0u : 1u) << c.name;
    if (!c.ariaSort.empty()) {
      EXPECT_TRUE(Has(load, "aria-sort=\"" + std::string(c.ariaSort) + "\"")) << load;
    }
    EXPECT_TRUE(Has(load, c.icon)) << c.name << ": " << load;
    EXPECT_TRUE(Has(load, "data-act=\"hcSortNodes\"")) << load;
    EXPECT_TRUE(Has(load, "data-dir=\"" + std::string(c.nextDir) + "\"")) << c.name << ": " << load;
    // Any other column starts ascending, unmarked.
    const std::string name = HeaderOf(html, "name");
    EXPECT_TRUE(Has(name, "data-dir=\"asc\"") && Has(name, "fa-sort\"")) << c.name << ": " << name;
    // Every column's header carries the sort action, so the count equals the number of columns.
    EXPECT_EQ(Count(html, "data-act=\"hcSortNodes\""), app::kNodeColumns.size()) << c.name;
  }
}

TEST(NodeTableTest, ARowShowsEveryFigureOfTheTileAndTheNodesActions) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    // Nodes[0] is node 1, since no sort is set here.
    s.Summary.Edit().Nodes[0].ADEmergency = true;
    s.Summary.Edit().Nodes[0].StateReason = "slow disk";
  });
  const std::string html = Region(ctx);
  const auto rowOf = [&](int64_t id) {
    const size_t at = html.find("<tr id=\"nrow-" + std::to_string(id) + "\"");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</tr>", at) - at);
  };
  const std::string row = rowOf(1);
  // The row's figures are compared with the text BuildNode gives for the same node, so formatting
  // is checked against the view model and not against literals.
  const NodeVM n = BuildNode(ctx, ctx.S->Summary->Nodes[0]);
  for (const Val* v : {&n.Users, &n.RPS, &n.Throughput, &n.Latency, &n.Load, &n.Volume, &n.Weight}) {
    EXPECT_TRUE(Has(row, "<span class=\"val\">" + v->Text + "</span>")) << v->Text << " in " << row;
  }
  for (std::string_view part :
       {">proxy-10</button>", "data-act=\"hcOpenNode\" data-node=\"1\"", ">10.0.0.10:3128 \u00b7 Lyon<",
        "class=\"badge st-up\">Up<", "AD emergency", ">slow disk<", "style=\"width:50%\"",
        "data-act=\"hcAsk\" data-node=\"1\" data-action=\"drain\""}) {
    EXPECT_TRUE(Has(row, part)) << part << " in " << row;
  }
  // Node 1 is not in Busy, so "disabled" must not appear anywhere in its row.
  EXPECT_FALSE(Has(row, "disabled")) << "an idle node's buttons work";
  // A missing figure reads "not available"; a running action shows its phase
  // and disables the buttons.
  const std::string busy = rowOf(2);
  // Node 2 has no RPS, latency or weight, so at least one of its values carries the na class.
  EXPECT_TRUE(Has(busy, "<span class=\"val na\">")) << busy;
  EXPECT_TRUE(Has(busy, "fa-spinner")) << busy;
  EXPECT_TRUE(Has(busy, " disabled>")) << busy;
}

TEST(NodeTableTest, HostileNamesSitesAndReasonsAreEscaped) {
  const std::string html = Region(CtxOf([](app::Snapshot& s) {
    model::Node& n = s.Summary.Edit().Nodes[0];
    n.Name = std::string(kHostile);
    n.Site = std::string(kHostile);
    n.StateReason = std::string(kHostile);
    s.NodeSort = app::NodeSort{NodeColumn::kName, false};
  }));
  EXPECT_FALSE(Has(html, "<img")) << html;
  // Name, site and reason each give one escaped copy, and no other copy appears.
  EXPECT_EQ(Count(html, kHostileEscaped), 3u) << html;
}

TEST(NodeTableTest, WithoutNodesTheRegionSaysSoAndTheViewStillHasItsHead) {
  // Both ways of having no nodes: no summary at all, or a summary whose node list is empty.
  for (const Edit& edit : {Edit([](app::Snapshot& s) { s.HasSummary = false; }),
                           Edit([](app::Snapshot& s) { s.Summary.Edit().Nodes.clear(); })}) {
    const Ctx ctx = CtxOf(edit);
    const std::string region = Region(ctx);
    EXPECT_TRUE(Has(region, "No data")) << region;
    EXPECT_FALSE(Has(region, "<table")) << region;
    // The whole page, not just the region, keeps its heading and the r-nodetable container.
    const Result<Trusted> page = RenderNodeTableContent(ctx);
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(Has(page->str(), "<h1>")) << page->str();
    EXPECT_TRUE(Has(page->str(), "id=\"r-nodetable\"")) << page->str();
  }
}

TEST(NodeSortTest, ThePageNamesOfColumnsAndDirectionsReadBackExactly) {
  for (const app::NodeColumnInfo& c : app::kNodeColumns) {
    EXPECT_EQ(app::ParseNodeSort(c.Name, "desc"), (app::NodeSort{c.Column, true})) << c.Name;
    EXPECT_EQ(app::ParseNodeSort(c.Name, "asc"), (app::NodeSort{c.Column, false})) << c.Name;
  }
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"Name", "asc"}, {"name", "ASC"}, {"", "asc"}, {"name ", "desc"}, {"name", ""}, {"trend", "asc"}};
  for (const auto& [column, dir] : refused) {
    EXPECT_FALSE(app::ParseNodeSort(column, dir).has_value()) << column << " " << dir;
  }
}

}  // namespace
}  // namespace tarvolin::pages
