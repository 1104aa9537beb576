// Which view the content area shows, and its rendering. The controller asks
// for the view the operator chose; a locked console always shows the import
// view, and an unknown id shows the topology.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "actions/journal.h"
#include "base/error.h"
#include "pages/ctx.h"
#include "pages/markup.h"

namespace tarvolin::app {
struct Snapshot;
}  // namespace tarvolin::app

namespace tarvolin::pages {

enum class View {
  kImport,
  kTopology,
  kNodes,
  kNodeTable,
  kEvents,
  kActions,
  kRequests,
  kSettings,
  kITCharter,
  kTelemetry,
  kDiagnostics,
  kDistribution,
};

// The view id of the navigation and the page ("profiles" for the import
// view, "topology", "itcharter", ...).
std::string_view ViewID(View view);

// The view to render for `viewId`: the import view when `locked` (Locked of
// the snapshot) or for "profiles", the named view, else the topology.
View ChooseView(std::string_view viewId, bool locked);

// What the action log view reads; the controller fills it only for that view.
struct ActionJournal {
  std::span<const actions::Record> Records;  // newest first
  std::string Path;                          // the journal file
  std::optional<Error> ReadErr;              // why reading stopped early
  bool Loading = false;                      // no read has ended yet
};

// The journal as the snapshot holds it; points into the snapshot.
ActionJournal JournalOf(const app::Snapshot& s);

// The content-area markup of `view`.
Result<Trusted> RenderView(View view, const ActionJournal& journal, const Ctx& ctx);

}  // namespace tarvolin::pages
