// The live pieces of the shell's frame: the connection badge, the KPI strip
// of the command bar and the status bar, rebuilt from every snapshot and sent
// as patches after each summary or connection change, plus the freshness note
// of the topology and nodes page heads. Their freshness classes let the style
// sheet grey out stale figures and hide unknown ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"
#include "pages/val.h"

namespace tarvolin::pages {

// Connection badge classes.
inline constexpr std::string_view kConnOK = "ok";
inline constexpr std::string_view kConnStale = "stale";
inline constexpr std::string_view kConnUnknown = "unknown";
inline constexpr std::string_view kConnLocked = "locked";

struct ConnVM {
  std::string Class;  // "ok", "stale", "unknown" or "locked"
  std::string Title;  // the cluster
  std::string Sub;    // the state of the connection, also the tooltip

  bool operator==(const ConnVM&) const = default;
};

struct StatusVM {
  live::Freshness Fresh = live::kUnknown;  // of the summary
  Val Health;
  Val Sockets;
  Val Egress;
  Val Ingress;
  Val Latency;
  std::string ActiveLB;  // the balancer holding the service; empty without a summary
  std::string Version;   // the console's own

  bool operator==(const StatusVM&) const = default;
};

struct KPIVM {
  bool Show = false;  // a summary was received; otherwise the strip is empty
  Val Algorithm;
  Val Throughput;  // bytes in plus out per second; not available unless both are known
  int64_t NodesUp = 0;  // serving nodes: "up" or "partial"
  int64_t NodesTotal = 0;
  live::Freshness Fresh = live::kUnknown;

  bool operator==(const KPIVM&) const = default;
};

ConnVM BuildConn(const Ctx& ctx);
StatusVM BuildStatus(const Ctx& ctx);
KPIVM BuildKPI(const Ctx& ctx);

// Inner markup of #conn, #kpi and #statusbar.
Result<Trusted> RenderConn(const ConnVM& vm);
Result<Trusted> RenderKPI(const Ctx& ctx, const KPIVM& vm);
Result<Trusted> RenderStatusBar(const Ctx& ctx, const StatusVM& vm);

// "Updated {age} ago", "Old data: {age}" or "State unknown" by freshness, in
// an element of class "age" and the freshness; `age` is already formatted.
// When refreshing `failing` and there is data (`sinceMs`), "Refresh failing:
// data from {age} ago" instead, so that an outage shows how old the figures
// are. With `sinceMs` (when the data was taken, Unix ms) the note carries it
// and its text with "{age}" left open, so the page counts the age on between
// refreshes.
Result<Trusted> RenderFreshNote(const Ctx& ctx, live::Freshness fresh, std::string_view age,
                                std::optional<int64_t> sinceMs = std::nullopt,
                                bool failing = false);

// The views that show the summary carry its refresh state in two regions
// that every summary patches: the note of its age (in the page head) and an
// alert with the error while refreshing fails (empty otherwise).
inline constexpr std::string_view kRegionAge = "r-age";
inline constexpr std::string_view kRegionAlert = "r-alert";

// Inner markup of the two: the summary's age note, and the banner of the
// summary error's operator text (nothing when it is empty).
Result<Trusted> RenderSummaryAge(const Ctx& ctx);
Result<Trusted> RenderSummaryAlert(std::string_view err);

// Replace patches of both.
Result<std::vector<Patch>> SummaryStatePatches(const Ctx& ctx);

// Replace patches of "#conn", "#kpi" and "#statusbar", in this order; on a
// render error none at all.
Result<std::vector<Patch>> ChromePatches(const Ctx& ctx);

}  // namespace tarvolin::pages
