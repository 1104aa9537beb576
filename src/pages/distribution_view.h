// The distribution view: the cluster's ordered source-IP distribution rules
// (the first matching rule sends a client to its nodes), with the buttons that
// move, toggle, edit and delete a rule and a warning while saved changes wait
// to be applied on the load balancer. The controller renders the view and
// refreshes its table by patch; the apply dialog (rule_dialogs.h) draws its
// table with WriteRuleTable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::pages {

inline constexpr std::string_view kDistributionView = "distribution";

// How many sources a rule row shows before the "+N" chip.
inline constexpr size_t kRuleSourcesShown = 3;

struct RuleNodeVM {
  std::string Name;      // the node's name, its address when unnamed, "#<id>" when missing
  bool Missing = false;  // the cluster no longer lists the node
  bool Off = false;      // the node is listed but not enabled

  bool operator==(const RuleNodeVM&) const = default;
};

struct RuleVM {
  int64_t ID = 0;
  int Rank = 0;  // position in the list, from 1
  std::string Name;
  bool Enabled = false;
  std::string StateClass;  // "st-maintenance" disabled, "st-up" applied, "st-draining" not yet
  std::string StateLabel;
  std::vector<std::string> Sources;  // at most kRuleSourcesShown
  int MoreSources = 0;               // sources left out of Sources
  std::string SourcesTitle;          // every source, one per line
  std::vector<RuleNodeVM> Nodes;     // in the rule's order
  bool First = false;
  bool Last = false;

  bool operator==(const RuleVM&) const = default;
};

struct DistributionVM {
  Ctx C;
  live::Freshness Fresh;
  std::string Err;           // operator text of the last read error, empty when none
  bool HasData = false;      // the rules were read at least once
  bool Unavailable = false;  // the cluster does not offer the feature
  bool Pending = false;      // changes saved from this console and not applied yet
  std::vector<RuleVM> Rules;  // the cluster's order
};

DistributionVM BuildDistribution(const Ctx& ctx);

// The whole view: heading with the new-rule and apply buttons, the
// explanation, then the "#r-distribution" region or the notice that the
// cluster does not offer the view.
Result<Trusted> RenderViewDistribution(const DistributionVM& vm);
// The inner markup of "#r-distribution": error and pending banners, then the
// loading note, the empty note or the rule table.
Result<Trusted> RenderRDistribution(const DistributionVM& vm);

// BuildDistribution and RenderViewDistribution, for the content area.
Result<Trusted> RenderDistributionContent(const Ctx& ctx);

// The "#r-distribution" patch while `view` is the distribution view, the
// console is not locked and the cluster offers the view; otherwise none.
Result<std::vector<Patch>> DistributionPatches(std::string_view view, const Ctx& ctx);

enum class RuleRowKind {
  kEditable,  // the view's table: move buttons, edit link, state and buttons
  kPlain,     // the apply dialog's: rank, name, sources and nodes only
};

// A table "dg dist" of `rules`. Editable rows carry the id "rule-<ID>" and
// "dim" when disabled; plain rows carry neither, so that a dialog over the
// view repeats no id.
void WriteRuleTable(Html& h, const Ctx& ctx, std::span<const RuleVM> rules, RuleRowKind kind);

}  // namespace tarvolin::pages
