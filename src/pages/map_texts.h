// The cluster map's own words in the operator's language: the names of the
// node conditions, a site's node count and the hints of the summarised map
// that a large cluster gets (svg/topology.h). The topology view hands them to
// the drawing.
#pragma once

#include "pages/ctx.h"
#include "svg/topology.h"

namespace tarvolin::pages {

svg::MapTexts MapTextsFor(const Ctx& ctx);

}  // namespace tarvolin::pages
