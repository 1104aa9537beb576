// The topology drawing: the load balancer box at the top and the proxy nodes
// in rows of up to eight below it, each joined to the balancer by a flow line
// coloured by the node's condition, with its inbound rate on the line. The
// topology view fills the node records from the summary and embeds the SVG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "live/observation.h"
#include "model/summary.h"
#include "pages/html.h"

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

// A node's centre in view-box units (the view box is 1000 units wide).
struct NodePos {
  double X = 0;
  double Y = 0;
};

struct TopoLayout {
  std::vector<NodePos> Nodes{};  // one per node, in order
  int Height = 0;                // view-box height of the drawing
};

// Rows of eight nodes spread evenly across the width; the last row holds the
// rest. At least one row is laid out, so no nodes still gives height 270.
TopoLayout Layout(size_t n);

// The SVG element of the drawing. Names longer than 22 characters, titles
// longer than 32 and subtitles longer than 36 are shortened with "…"; every
// text is escaped.
pages::Trusted Topology(std::string_view title, std::string_view subtitle,
                        std::span<const TopoNode> nodes, std::string_view balancerClass = "nominal");

// The drawing class of a node under the summary's freshness: "unknown" unless
// fresh; "down" for down, maintenance and out of service; "overloaded" for
// partial, draining, or any other state with an agent load above 85; else
// "nominal".
std::string_view LinkClass(const model::Node& node, model::Freshness fresh);

// The drawing class of the balancer by its health, as LinkClass draws a node:
// "unknown" unless fresh; "down" for down, maintenance and out of service;
// "overloaded" for partial and draining; else "nominal".
std::string_view BalancerClass(const model::LoadBalancer& lb, model::Freshness fresh);

}  // namespace tarvolin::svg
