// The action journal view: the node actions taken from this console, newest
// first, with who acted, the node's state before and after, and how each
// ended. RenderView draws it for "actions" from the journal records the
// controller read (Log::Read of the newest kActionLogRecords); it has no
// patches and is redrawn whole when shown.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/journal.h"
#include "base/error.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/render_view.h"

namespace tarvolin::pages {

// How many of the newest journal records the view shows.
inline constexpr int kActionLogRecords = 500;

struct ActionRow {
  std::string When;
  std::string Cluster;
  std::string Node;
  std::string Action;
  std::string User;  // "windows-user (cert-user)", or the Windows user alone
  std::string Previous;
  std::string Observed;
  std::string Outcome;
  std::string OutcomeClass;  // badge class; empty for an outcome the console does not know
  std::string Error;

  bool operator==(const ActionRow&) const = default;
};

struct ActionLogVM {
  Ctx C;
  std::vector<ActionRow> Rows;  // in the order received
  std::string Err;              // why reading the journal stopped; empty when it did not
  std::string Path;             // the journal file
  bool Loading = false;         // the journal is being read for the first time
};

// Badge class of a journal outcome: that of OutcomeBadgeClass for the five
// outcomes an action can end with, empty for any other text a journal line
// holds.
std::string_view ActionOutcomeClass(std::string_view outcome);

ActionLogVM BuildActionLog(std::span<const actions::Record> records, std::string_view path,
                           const std::optional<Error>& readErr, const Ctx& ctx);

Result<Trusted> RenderViewActions(const ActionLogVM& vm);

// BuildActionLog and RenderViewActions: the content area for "actions".
Result<Trusted> RenderActionsContent(const ActionJournal& journal, const Ctx& ctx);

}  // namespace tarvolin::pages
