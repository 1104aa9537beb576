// The topology drawing: the load balancer box at the top and the proxy nodes
// in rows below it, each joined to the balancer by a flow line coloured by
// the node's condition, with its inbound rate on the line just above the
// node. The topology view fills the node records from the summary and embeds
// the SVG.
//
// Nothing overlaps at any node count: rate labels that do not fit beside
// their neighbours alternate between two heights, and a name or rate that
// still has no room is shortened or left out and shown whole on hover (the
// node's title). Up to 64 nodes the drawing is marked to fit the window's
// height (class "fit").
//
// A larger cluster is summarised: one box per site (site_groups.h) with its
// node count and its counts by condition, joined to the balancer by a line
// coloured by the site's worst condition. Each box carries its nodes as a
// record (data-nodes: [id, name, condition, state] per node) from which the
// page script lists them under the map when the box is clicked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"
#include "live/observation.h"
#include "model/summary.h"
#include "svg/site_groups.h"

namespace tarvolin::svg {

// One node of the drawing.
struct TopoNode {
  int64_t ID = 0;
  std::string Name{};
  // "nominal", "overloaded", "down" or "unknown" (LinkClass); any other text
  // is drawn as "unknown".
  std::string Class{};
  // Text on the node's flow line (its inbound rate); empty draws no label.
  std::string Label{};
  // The node's site; empty when it has none.
  std::string Site{};
  // The node's state as the operator reads it on its card ("Draining"), for
  // the list of a site's nodes; empty lists the condition's name instead.
  std::string State{};

  bool operator==(const TopoNode&) const = default;
};

// The summarised map's own words in the operator's language, filled by the
// view (the drawing knows no language). The defaults are for tests.
struct MapTexts {
  std::string NoSite = "-";  // the name of the group of nodes without a site
  // The names of the conditions, indexed by Condition.
  std::array<std::string, kConditionCount> Conditions = {"nominal", "overloaded", "down",
                                                         "unknown"};
  // A site's node count ("12 nodes"); the bare number when empty.
  std::function<std::string(size_t)> NodeCount{};
  std::string ListHint{};  // the last line of a box's hover text: how to list its nodes
  std::string Close{};     // the label of the button that closes a site's list
};

// A node's centre in view-box units (the view box is 1000 units wide), and
// the distance to its neighbours in the row.
struct NodePos {
  double X = 0;
  double Y = 0;
  double Gap = 0;
};

struct TopoLayout {
  std::vector<NodePos> Nodes{};  // one per node, in order
  int Height = 0;                // view-box height of the drawing
};

// Rows spread evenly across the width, the last row holding the rest: rows
// of eight 120 units apart up to 16 nodes, rows of twelve 100 units apart
// beyond, so that 64 nodes take six rows. At least one row is laid out, so
// no nodes still gives height 270.
TopoLayout Layout(size_t n);

// Up to this many nodes the drawing fits the window's height.
inline constexpr size_t kFittedNodes = 64;

// Above this many nodes the drawing shows sites instead of nodes. A 1440 x
// 900 window has 804 px of height for the map (svg.topo.fit); 64 nodes are
// six rows of twelve, 750 units, drawn at 1.07 px a unit, so names and rates
// (12 units) read at 12.9 px. A seventh row would have to shrink them to
// 11.3 px and an eighth to 10.2 px, below the 12 px they are sized for, or
// push the balancer and most nodes out of view. So the map shows every node
// exactly while they all fit legibly, and sites beyond.
inline constexpr size_t kSummarisedAbove = kFittedNodes;

// Site boxes: rows of five, each box 150 units wide; site names longer than
// 20 characters are shortened with "…" and shown whole on hover.
inline constexpr size_t kSitesPerRow = 5;

// The SVG element of the drawing. Names longer than 22 characters (or than
// the room between neighbours), titles longer than 32 and subtitles longer
// than 36 are shortened with "…"; every text is escaped. Above
// kSummarisedAbove nodes, the summarised drawing in the words of `texts`.
html::Trusted Topology(std::string_view title, std::string_view subtitle,
                        std::span<const TopoNode> nodes, std::string_view balancerClass = "nominal",
                        const MapTexts& texts = {});

// The drawing class of a node under the summary's freshness: "unknown" unless
// fresh; "down" for down, maintenance and out of service; "overloaded" for
// partial, draining, or any other state with an agent load above 85; else
// "nominal".
std::string_view LinkClass(const model::Node& node, live::Freshness fresh);

// The drawing class of the balancer by its health, as LinkClass draws a node:
// "unknown" unless fresh; "down" for down, maintenance and out of service;
// "overloaded" for partial and draining; else "nominal".
std::string_view BalancerClass(const model::LoadBalancer& lb, live::Freshness fresh);

}  // namespace tarvolin::svg
