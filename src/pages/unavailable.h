// The notice a view shows instead of its content when the connected cluster
// does not offer the feature the view needs ("This view is not available on
// this cluster version."). Every view with an optional feature uses it:
// settings, IT charter, telemetry, requests, events, distribution.
#pragma once

#include <string_view>

#include "base/error.h"
#include "pages/ctx.h"
#include "pages/markup.h"

namespace tarvolin::pages {

// Translation key of the notice.
inline constexpr std::string_view kUnavailableKey = "view.unavailable";

// Writes the notice, a warning banner with an information icon, into an open
// writer.
void WriteUnavailable(Html& h, const Ctx& ctx);

// The notice on its own.
Result<Trusted> RenderUnavailable(const Ctx& ctx);

}  // namespace tarvolin::pages
