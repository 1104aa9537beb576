// The two views of the cluster itself, drawn from the latest summary. The
// topology view (the default) shows the load balancer card, the drawing of
// the balancer and its nodes, and a card per node with its actions; the nodes
// view shows the nodes as a grid of tiles that open the node dialog. After
// every summary poll SummaryPatches re-sends their regions with the chrome.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "pages/ctx.h"
#include "pages/kerberos.h"
#include "pages/markup.h"
#include "pages/node_vm.h"
#include "pages/patch.h"
#include "pages/val.h"

namespace tarvolin::pages {

// The load balancer card.
struct LBVM {
  std::string Name;
  std::string Listen;
  std::string Algorithm;
  std::string StateClass;  // from the balancer's health, like a node state
  std::string StateLabel;
  std::string Reason;  // the health reason; empty when absent
  Val Uptime;
  Val Throughput;  // bytes in plus out per second; not available unless both are known
  Val Conns;
  Val CPU;
  Val RAM;
  Val RAMTotal;  // empty text (not "not available") when the total is unknown
  double CPUPct = 0;
  std::string CPUClass;  // "", "warn" above 70, "crit" above 85
  std::string Failover;  // the failover line; empty without an enabled failover
  bool Kerberos = false;
  std::optional<KerberosVM> KerberosAlert;

  bool operator==(const LBVM&) const = default;
};

// Data of the topology and nodes views and their regions.
struct TopologyVM {
  Ctx C;
  bool HasData = false;  // a summary has been received
  live::Freshness Fresh = live::kUnknown;
  std::string Age;  // of the summary, formatted
  std::optional<int64_t> AgeSinceMs;  // when the summary was taken (Unix ms), with data
  std::string Err;  // operator text of the summary error; empty when none
  LBVM LB;
  Trusted Topo;  // the drawing (an svg element)
  std::vector<NodeVM> Nodes;  // in summary order
};

// Without a summary only HasData, Fresh, Age and Err are filled.
TopologyVM BuildTopology(const Ctx& ctx);

// Page content of the topology view: head with the freshness note, error
// banner, then "data.none" or the regions #r-lb, #r-topo and #r-nodes.
Result<Trusted> RenderViewTopology(const TopologyVM& vm);
// Inner markup of #r-lb: the load balancer card and its Kerberos alert.
Result<Trusted> RenderRLB(const TopologyVM& vm);
// Inner markup of #r-nodes: the grid of node cards.
Result<Trusted> RenderRNodes(const TopologyVM& vm);
// The same, with where each card and its slots are.
Result<Listed> RenderRNodesListed(const TopologyVM& vm);
// One node card (id "node-<ID>"), with its action buttons.
Result<Trusted> RenderNodecard(const Ctx& ctx, const NodeVM& n);
// Writes that card; with an item, records where it and its slots are.
void WriteNodecard(Html& h, const Ctx& ctx, const NodeVM& n, html::ListLayout::Item* item);
// Page content of the nodes view: head, error banner and #r-nodegrid.
Result<Trusted> RenderViewNodes(const TopologyVM& vm);
// Inner markup of #r-nodegrid: one tile per node (id "tile-<ID>") that opens
// the node dialog, or "data.none".
Result<Trusted> RenderRNodegrid(const TopologyVM& vm);
// The same, with where each tile and its slots are.
Result<Listed> RenderRNodegridListed(const TopologyVM& vm);

// BuildTopology and the view, for the content area.
Result<Trusted> RenderTopologyContent(const Ctx& ctx);
Result<Trusted> RenderNodesContent(const Ctx& ctx);

// The chrome patches, then by view: "#r-nodegrid" for "nodes",
// "#r-nodetable" for "nodetable" (node_table_view.h); "#r-lb",
// "#r-topo" and "#r-nodes" for "topology" with a summary, or the whole
// "#content" while no summary had come (its regions do not exist yet). The
// regions of the views are refreshed in place (Patch::InPlace).
// Only the chrome while the console is locked; on any render error no
// patches and the error.
Result<std::vector<Patch>> SummaryPatches(std::string_view view, const Ctx& ctx);

}  // namespace tarvolin::pages
