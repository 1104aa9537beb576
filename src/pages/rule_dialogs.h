// The dialogs of the distribution view: the rule editor (new or existing
// rule), the deletion question and the apply confirmation. The controller's
// rule commands render them into the page's modal layer; the editor's field
// ids and data-rule are what the page's hcSaveRule reads and sends to
// "saveRule", and "#rf-error" is where a refused save is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pages/ctx.h"
#include "pages/distribution_view.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::pages {

// What a new rule's form proposes: enabled, order 100 with no rules,
// otherwise the last rule's order plus kRuleOrderStep.
inline constexpr int64_t kNewRuleOrder = 100;
inline constexpr int64_t kRuleOrderStep = 10;

// Limits of the editor's fields, matching the checks a saved rule passes.
inline constexpr int kRuleNameMaxChars = 64;
inline constexpr int kRuleOrderMaxChars = 7;

struct RuleFormNode {
  int64_t ID = 0;
  std::string Name;
  std::string Address;
  bool Checked = false;  // the rule targets the node
  bool Off = false;      // the node is not enabled

  bool operator==(const RuleFormNode&) const = default;
};

struct RuleFormVM {
  Ctx C;
  int64_t ID = 0;  // 0 for a new rule
  std::string Name;
  bool Enabled = true;
  std::string Sources;  // one source per line
  // Wide enough that the last rule's order plus the step cannot overflow
  // whatever the cluster reports.
  int64_t SortOrder = kNewRuleOrder;
  std::vector<RuleFormNode> Nodes;  // every distribution node, the page's order
};

// The form for rule `ruleID`, or a new rule's for 0 or less; none when no
// rule has that ID.
std::optional<RuleFormVM> BuildRuleForm(int64_t ruleID, const Ctx& ctx);

// A rendered dialog that names a rule; Found is false (and HTML empty) when
// no rule has the ID.
struct RuleDialog {
  Trusted HTML;
  bool Found = false;
};

// The editor dialog. `errText` fills "#rf-error" (escaped), so a form
// rendered after a refused save shows why; empty leaves the line hidden.
Result<Trusted> RenderRuleForm(const RuleFormVM& vm, std::string_view errText);
// BuildRuleForm and the editor dialog.
Result<RuleDialog> RenderRuleForm(int64_t ruleID, const Ctx& ctx, std::string_view errText = {});

// The deletion question for rule `id` called `name`.
Result<Trusted> RenderRuleDelete(const Ctx& ctx, int64_t id, std::string_view name);
// The deletion question for rule `ruleID` of the snapshot's list.
Result<RuleDialog> RenderRuleDelete(int64_t ruleID, const Ctx& ctx);

// The apply confirmation listing `rules` (the enabled ones, each keeping its
// rank in the whole list) and how many rules are disabled.
Result<Trusted> RenderRuleApply(const Ctx& ctx, std::span<const RuleVM> rules, int disabled);
// The apply confirmation for the snapshot's rules.
Result<Trusted> RenderApplyConfirm(const Ctx& ctx);

// The patch that shows `text` (escaped) in the open editor's error line.
Patch RuleFormErrorPatch(std::string_view text);

}  // namespace tarvolin::pages
