// The node table view: one row per node with every figure of its tile, for
// clusters too large to scan as cards. The console sorts and filters the
// rows (by the operator's column and direction, App's NodeSort, and by the
// search box), so that the region it sends is the table in the order shown
// and a summary refresh patches it in place like any other region.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/node_sort.h"
#include "base/error.h"
#include "live/observation.h"
#include "model/summary.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/markup.h"
#include "pages/node_vm.h"

namespace tarvolin::pages {

// The region of the table, its count and headers.
inline constexpr std::string_view kRegionNodeTable = "r-nodetable";

struct NodeTableVM {
  Ctx C;
  bool HasData = false;  // a summary has been received
  live::Freshness Fresh = live::kUnknown;
  std::string Age;
  std::optional<int64_t> AgeSinceMs;
  std::string Err;
  app::NodeSort Sort;
  std::vector<NodeVM> Rows;  // the nodes the search lets through, in table order
  size_t Total = 0;          // every node of the summary
};

// Positions into `nodes` in the table's order for `ctx`'s snapshot (its
// NodeSort, the freshness that decides the shown state, the running
// actions). Stable: nodes that compare equal keep the cluster's order in
// both directions, and nodes without the figure come last in both.
std::vector<size_t> NodeOrder(std::span<const model::Node> nodes, const Ctx& ctx);

// Without a summary only HasData, Fresh, Age and Err are filled.
NodeTableVM BuildNodeTable(const Ctx& ctx);

// Page content: head with the freshness note, error banner, #r-nodetable.
Result<Trusted> RenderViewNodeTable(const NodeTableVM& vm);
// Inner markup of #r-nodetable: "data.none" without nodes; otherwise how
// many rows are shown of how many, and the table (explicit tbody, so that
// the page's parse matches the markup the in-place refresh diffs).
Result<Trusted> RenderRNodeTable(const NodeTableVM& vm);
// The same, with where each row and its slots are.
Result<Listed> RenderRNodeTableListed(const NodeTableVM& vm);

// BuildNodeTable and the view, for the content area.
Result<Trusted> RenderNodeTableContent(const Ctx& ctx);

}  // namespace tarvolin::pages
