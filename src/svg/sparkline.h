// The load sparkline of a node card: the node's recent agent load
// percentages as one line, drawn by the topology view and the node dialog.
#pragma once

#include <span>
#include <string>

#include "html/html.h"

namespace tarvolin::svg {

// Path data of `values` (percentages, clamped to 0..100) spread evenly over
// `width`, 100 at the top and 0 at the bottom with a 2-unit margin; empty for
// no values. A value that is not a number is drawn as 0. A level run is
// drawn from its first to its last point.
std::string Sparkline(std::span<const double> values, double width, double height);

// The sparkline SVG (view box 200 × 30), class "spark", or "spark warn" when
// `warn` is set (the node is overloaded).
html::Trusted SparkSVG(std::span<const double> values, bool warn);

}  // namespace tarvolin::svg
