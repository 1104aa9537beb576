// The navigation list on the left of the shell: the views in their fixed
// order with their icons, which of them the snapshot shows and offers, and
// the signature that tells the controller when the list must be re-rendered
// (the set of shown views changed). The controller also checks navigation
// requests against IsViewID.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::app {
struct Snapshot;
}

namespace tarvolin::pages {

struct NavView {
  std::string_view id;    // the view id, "topology"
  std::string_view icon;  // icon class, "fa-project-diagram"; empty for "profiles"
};

// Every view id in navigation order. "profiles" is reached through the
// clusters button and is never a navigation entry.
inline constexpr std::array<NavView, 12> kNavViews = {{
    {"topology", "fa-project-diagram"},
    {"nodes", "fa-server"},
    {"nodetable", "fa-table"},
    {"telemetry", "fa-chart-line"},
    {"requests", "fa-stream"},
    {"events", "fa-list-alt"},
    {"actions", "fa-history"},
    {"distribution", "fa-random"},
    {"itcharter", "fa-user-check"},
    {"settings", "fa-sliders-h"},
    {"diagnostics", "fa-stethoscope"},
    {"profiles", ""},
}};

// True when `id` is one of kNavViews.
bool IsViewID(std::string_view id);

struct NavItem {
  std::string ID;
  std::string Label;  // translated "nav.<id>"
  std::string Icon;
  bool Active = false;     // the snapshot's current view
  bool Available = false;  // the cluster offers what the view needs

  bool operator==(const NavItem&) const = default;
};

// Data of the navigation list.
struct NavVM {
  Ctx C;
  bool Locked = false;
  std::vector<NavItem> Nav;
};

// One entry per shown view, "profiles" left out: "itcharter" only while the
// cluster offers the feature and the load balancer reports the IT charter.
std::vector<NavItem> BuildNav(const Ctx& ctx);

// The ids of all shown views, "profiles" included, each followed by ",".
// Changes exactly when the set of shown views changes; availability and the
// active view do not enter it.
std::string NavSignature(const app::Snapshot& snapshot);

// The inner markup of #nav: while locked a single inert, active "Import"
// entry; otherwise one link per item, dimmed when unavailable but still
// clickable (the view then says it is not available).
Result<Trusted> RenderNav(const NavVM& vm);

// The one replace patch of "#nav".
Result<std::vector<Patch>> NavPatch(const Ctx& ctx);

}  // namespace tarvolin::pages
