/*
 * Maps each View to the id used by the navigation and the page, maps ids back to views, and sends
 * a view to its content renderer. The kViews table serves both ViewID and ChooseView, so the two
 * lookups stay inverse, and unknown input falls back to the topology on both sides. JournalOf
 * adapts the snapshot's journal for the action log view.
 */
#include "pages/render_view.h"

#include <array>

#include "app/snapshot.h"
#include "pages/actions_view.h"
#include "pages/diagnostics_view.h"
#include "pages/distribution_view.h"
#include "pages/events_view.h"
#include "pages/import_view.h"
#include "pages/itcharter_view.h"
#include "pages/node_table_view.h"
#include "pages/requests_view.h"
#include "pages/settings_view.h"
#include "pages/telemetry_view.h"
#include "pages/topology_view.h"

namespace tarvolin::pages {
namespace {

struct ViewName {
  View view;
  std::string_view id;
};

// Both lookups search this table linearly, so a View value without a pair here gets "topology"
// from ViewID.
constexpr std::array<ViewName, 12> kViews = {{
    {View::kImport, "profiles"},
    {View::kTopology, "topology"},
    {View::kNodes, "nodes"},
    {View::kNodeTable, "nodetable"},
    {View::kEvents, "events"},
    {View::kActions, "actions"},
    {View::kRequests, "requests"},
    {View::kSettings, "settings"},
    {View::kITCharter, "itcharter"},
    {View::kTelemetry, "telemetry"},
    {View::kDiagnostics, "diagnostics"},
    {View::kDistribution, "distribution"},
}};

}  // namespace

std::string_view ViewID(View view) {
  for (const ViewName& v : kViews) {
    if (v.view == view) return v.id;
  }
  return "topology";
}

View ChooseView(std::string_view viewId, bool locked) {
  // The lock is checked before the id, so a locked console gets the import view even when
  // "topology" is asked for.
  if (locked) return View::kImport;
  for (const ViewName& v : kViews) {
    if (v.id == viewId) return v.view;
  }
  return View::kTopology;
}

ActionJournal JournalOf(const app::Snapshot& s) {
  // Loading is the negation of Read: true until a read of the journal has ended.
  return ActionJournal{s.Journal->Records, s.JournalPath, s.Journal->Err, !s.Journal->Read};
}

Result<Trusted> RenderView(View view, const ActionJournal& journal, const Ctx& ctx) {
  switch (view) {
    case View::kImport: return RenderImportContent(ctx);
    case View::kNodes: return RenderNodesContent(ctx);
    case View::kNodeTable: return RenderNodeTableContent(ctx);
    case View::kEvents: return RenderEventsContent(ctx);
    case View::kActions: return RenderActionsContent(journal, ctx);
    case View::kRequests: return RenderRequestsContent(ctx);
    case View::kSettings: return RenderSettingsContent(ctx);
    case View::kITCharter: return RenderITCharterContent(ctx);
    case View::kTelemetry: return RenderTelemetryContent(ctx);
    case View::kDiagnostics: return RenderDiagnosticsContent(ctx);
    case View::kDistribution: return RenderDistributionContent(ctx);
    // Topology, and any value the cases do not name, leaves the switch and renders the topology.
    case View::kTopology: break;
  }
  return RenderTopologyContent(ctx);
}

}  // namespace tarvolin::pages
