#include "pages/render_view.h"

#include <array>

namespace tarvolin::pages {
namespace {

struct ViewName {
  View view;
  std::string_view id;
};

constexpr std::array<ViewName, 11> kViews = {{
    {View::kImport, "profiles"},
    {View::kTopology, "topology"},
    {View::kNodes, "nodes"},
    {View::kEvents, "events"},
    {View::kActions, "actions"},
    {View::kRequests, "requests"},
    {View::kSettings, "settings"},
    {View::kITCharter, "itcharter"},
    {View::kTelemetry, "telemetry"},
    {View::kDiagnostics, "diagnostics"},
    {View::kDistribution, "distribution"},
}};

// The page head of a view whose renderer is not there yet, titled like its
// navigation entry.
Result<Trusted> Placeholder(View view, const Ctx& ctx) {
  Html h;
  h.Open("div").Class("page-head").Open("h1");
  h.Text(ctx.T.T("nav." + std::string(ViewID(view)))).Close().Close();
  h.Open("div").Class("card muted").Data("view", ViewID(view)).Close();
  return std::move(h).Finish();
}

}  // namespace

std::string_view ViewID(View view) {
  for (const ViewName& v : kViews) {
    if (v.view == view) return v.id;
  }
  return "topology";
}

View ChooseView(std::string_view viewId, bool locked) {
  if (locked) return View::kImport;
  for (const ViewName& v : kViews) {
    if (v.id == viewId) return v.view;
  }
  return View::kTopology;
}

Result<Trusted> RenderView(View view, const ActionJournal& journal, const Ctx& ctx) {
  // Each view's renderer takes its case here as it lands; the journal goes
  // to the action log view only.
  (void)journal;
  switch (view) {
    case View::kImport:
    case View::kTopology:
    case View::kNodes:
    case View::kEvents:
    case View::kActions:
    case View::kRequests:
    case View::kSettings:
    case View::kITCharter:
    case View::kTelemetry:
    case View::kDiagnostics:
    case View::kDistribution:
      return Placeholder(view, ctx);
  }
  return Placeholder(View::kTopology, ctx);
}

}  // namespace tarvolin::pages
