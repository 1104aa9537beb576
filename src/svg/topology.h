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
// height (class "fit"); larger clusters scroll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"
#include "live/observation.h"
#include "model/summary.h"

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

// The SVG element of the drawing. Names longer than 22 characters (or than
// the room between neighbours), titles longer than 32 and subtitles longer
// than 36 are shortened with "…"; every text is escaped.
html::Trusted Topology(std::string_view title, std::string_view subtitle,
                        std::span<const TopoNode> nodes, std::string_view balancerClass = "nominal");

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
