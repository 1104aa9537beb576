/*
 * Renders the distribution view's three dialogs as markup for the modal layer: the rule editor,
 * the deletion question and the apply confirmation. Each public pair splits lookup from drawing.
 * BuildRuleForm, FindRule or BuildDistribution read the snapshot's distribution page, and the
 * Render overloads that take plain data write the HTML inside the shared OpenDialog/CloseDialog
 * frame. The overloads that take an ID report a missing rule as a RuleDialog with Found false, so
 * only a markup failure becomes an unexpected result. RuleFormErrorPatch updates the editor's
 * error line in place after a refused save.
 */
#include "pages/rule_dialogs.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/snapshot.h"
#include "model/distribution.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// A network, an address and an address range, one per line: the forms a
// source may take.
constexpr std::string_view kSourcesPlaceholder =
    "10.20.0.0/16\n192.168.1.25\n192.168.1.100-192.168.1.150";

constexpr int kSourcesRows = 6;

// Searches the snapshot's rule list linearly by ID. It returns a pointer into that vector, which
// stays valid only while the snapshot's distribution page is unchanged, or null when no rule
// matches.
const model::DistRule* FindRule(const Ctx& ctx, int64_t id) {
  const std::vector<model::DistRule>& rules = ctx.S->Distribution->Rules;
  const auto it = std::ranges::find(rules, id, &model::DistRule::ID);
  return it == rules.end() ? nullptr : &*it;
}

// Opens the backdrop and the dialog box inside it. A click inside the box
// never reaches the backdrop; with `closeOnBackdrop` a click beside the box
// closes the dialog.
void OpenDialog(Html& h, std::string_view dialogClass, bool closeOnBackdrop) {
  h.Open("div").Class("modal-back");
  if (closeOnBackdrop) h.Act("hcClose");
  // Data("stop", "") marks the box so a click inside it does not reach the backdrop's hcClose. The
  // box is a child of the backdrop, which is why CloseDialog closes two elements.
  h.Open("div").Class(dialogClass).Attr("role", "dialog").Attr("aria-modal", "true").Data("stop", "");
}

// Closes the box and then the backdrop, the reverse of the order OpenDialog opened them. Each
// dialog writer calls it once, at the end.
void CloseDialog(Html& h) { h.Close().Close(); }

void WriteCancel(Html& h, const Ctx& ctx) {
  h.Open("button").Class("btn").Act("hcClose").Text(ctx.T.T("confirm.cancel")).Close();
}

void WriteHint(Html& h, std::string_view text) {
  h.Open("div").Class("hint").Text(text).Close();
}

// Writes one checkbox per distribution node, with the node ID as its value. Nodes that are not
// enabled are still listed and can be checked; the only difference is the badge.
void WriteNodeChoice(Html& h, const Ctx& ctx, const RuleFormNode& node) {
  h.Open("label");
  h.Open("input").Attr("type", "checkbox").Class("rf-node-cb").Attr("value", node.ID);
  if (node.Checked) h.Flag("checked");
  h.Open("b").Text(node.Name).Close();
  h.Open("span").Class("mono muted").Text(node.Address).Close();
  if (node.Off) {
    h.Open("span").Class("badge plain st-maintenance").Text(ctx.T.T("dist.node_off")).Close();
  }
  h.Close();
}

}  // namespace

// An ID of 0 or less yields a new rule's form with RuleFormVM defaults and an order after the last
// listed rule. Example: if the last rule has order 250, the form proposes 260. With no rules it
// keeps kNewRuleOrder, 100.
std::optional<RuleFormVM> BuildRuleForm(int64_t ruleID, const Ctx& ctx) {
  const model::DistributionPage& page = *ctx.S->Distribution;
  RuleFormVM vm;
  vm.C = ctx;
  std::set<int64_t> checked;
  if (ruleID <= 0) {
    // Takes the last rule of the list, not the largest order. Widening to int64_t before adding
    // the step keeps the sum in range.
    if (!page.Rules.empty()) vm.SortOrder = int64_t{page.Rules.back().SortOrder} + kRuleOrderStep;
  } else {
    const model::DistRule* rule = FindRule(ctx, ruleID);
    if (rule == nullptr) return std::nullopt;
    vm.ID = rule->ID;
    vm.Name = rule->Name;
    vm.Enabled = rule->Enabled;
    vm.SortOrder = rule->SortOrder;
    // Joins the sources with line feeds and adds none at the end, so {"a","b"} becomes "a\nb", one
    // per textarea line.
    for (size_t i = 0; i < rule->Sources.size(); ++i) {
      if (i > 0) vm.Sources += '\n';
      vm.Sources += rule->Sources[i];
    }
    // The set removes duplicate node IDs and makes the membership test below cheap. IDs of nodes
    // not on the page are silently dropped, because only page nodes are listed.
    checked.insert(rule->NodeIDs.begin(), rule->NodeIDs.end());
  }
  vm.Nodes.reserve(page.Nodes.size());
  for (const model::DistNode& node : page.Nodes) {
    vm.Nodes.push_back(
        RuleFormNode{node.ID, node.Name, node.Address, checked.contains(node.ID), !node.Enabled});
  }
  return vm;
}

Result<Trusted> RenderRuleForm(const RuleFormVM& vm, std::string_view errText) {
  const Ctx& ctx = vm.C;
  Html h;
  // Typed text lives only in the page until it is sent, so a stray click
  // beside the editor does not close it.
  OpenDialog(h, "modal rule-form", false);
  // A nonzero ID means an existing rule, which selects the edit title. The save button carries the
  // same ID in data-rule.
  h.Open("h2").Text(ctx.T.T(vm.ID != 0 ? "dist.edit_title" : "dist.new_title")).Close();

  h.Open("div").Class("field");
  h.Open("label").Attr("for", "rf-name").Text(ctx.T.T("dist.name")).Close();
  // The field IDs rf-name, rf-sources, rf-order and rf-enabled are what the page's hcSaveRule
  // reads. Renaming one here breaks saving.
  h.Open("input")
      .Attr("type", "text")
      .Attr("id", "rf-name")
      .Attr("maxlength", kRuleNameMaxChars)
      .Attr("autocomplete", "off")
      .Attr("value", vm.Name);
  h.Close();

  h.Open("div").Class("field");
  h.Open("label").Attr("for", "rf-sources").Text(ctx.T.T("dist.sources")).Close();
  h.Open("textarea")
      .Attr("id", "rf-sources")
      .Attr("rows", kSourcesRows)
      .Attr("spellcheck", "false")
      .Attr("placeholder", kSourcesPlaceholder);
  // The parser drops one line feed right after the start tag; this one goes
  // so that a first empty line of the text survives.
  h.Text("\n" + vm.Sources).Close();
  WriteHint(h, ctx.T.T("dist.sources_hint"));
  h.Close();

  h.Open("div").Class("field");
  h.Open("label").Text(ctx.T.T("dist.nodes")).Close();
  h.Open("div").Class("rf-nodes");
  for (const RuleFormNode& node : vm.Nodes) WriteNodeChoice(h, ctx, node);
  h.Close();
  WriteHint(h, ctx.T.T("dist.nodes_hint"));
  h.Close();

  h.Open("div").Class("field");
  h.Open("label").Attr("for", "rf-order").Text(ctx.T.T("dist.order")).Close();
  // The order is a text field limited to kRuleOrderMaxChars characters, not a number input. The
  // numeric hint only affects the on-screen keyboard.
  h.Open("input")
      .Attr("type", "text")
      .Attr("id", "rf-order")
      .Attr("inputmode", "numeric")
      .Attr("maxlength", kRuleOrderMaxChars)
      .Attr("value", vm.SortOrder);
  h.Close();

  h.Open("div").Class("field");
  h.Open("label");
  h.Open("input").Attr("type", "checkbox").Attr("id", "rf-enabled");
  if (vm.Enabled) h.Flag("checked");
  h.Text(" " + ctx.T.T("dist.enabled")).Close();
  h.Close();

  // This line is always rendered, even with empty text, so RuleFormErrorPatch always finds its
  // target while the editor is open.
  h.Open("div").Attr("id", "rf-error").Class("errline").Attr("role", "alert").Text(errText).Close();
  h.Open("p").Class("note").Text(ctx.T.T("dist.save_note")).Close();

  h.Open("div").Class("modal-foot");
  WriteCancel(h, ctx);
  // data-rule holds vm.ID, which is 0 for a new rule.
  h.Open("button").Class("btn primary").Act("hcSaveRule").Data("rule", vm.ID);
  WriteIcon(h, "fa fa-save");
  h.Text(ctx.T.T("dist.save")).Close();
  h.Close();

  CloseDialog(h);
  return std::move(h).Finish();
}

// A rule ID that no longer exists yields an empty RuleDialog with Found false. A render failure is
// different: its error is passed through.
Result<RuleDialog> RenderRuleForm(int64_t ruleID, const Ctx& ctx, std::string_view errText) {
  const std::optional<RuleFormVM> vm = BuildRuleForm(ruleID, ctx);
  if (!vm) return RuleDialog{};
  Result<Trusted> html = RenderRuleForm(*vm, errText);
  if (!html) return std::unexpected(std::move(html.error()));
  return RuleDialog{std::move(*html), true};
}

// Takes the ID and name directly, so the question can be drawn without a snapshot lookup. The name
// is substituted into the translated question text.
Result<Trusted> RenderRuleDelete(const Ctx& ctx, int64_t id, std::string_view name) {
  Html h;
  OpenDialog(h, "modal", true);
  h.Open("h2").Class("danger");
  WriteIcon(h, "fa fa-trash");
  h.Text(ctx.T.T("dist.delete_title")).Close();
  h.Open("p").Text(ctx.T.Tf("dist.delete_text", "name", name)).Close();
  h.Open("div").Class("modal-foot");
  WriteCancel(h, ctx);
  h.Open("button").Class("btn danger").Act("hcDeleteRule").Data("rule", id);
  WriteIcon(h, "fa fa-trash");
  h.Text(ctx.T.T("dist.delete")).Close();
  h.Close();
  CloseDialog(h);
  return std::move(h).Finish();
}

Result<RuleDialog> RenderRuleDelete(int64_t ruleID, const Ctx& ctx) {
  const model::DistRule* rule = FindRule(ctx, ruleID);
  if (rule == nullptr) return RuleDialog{};
  Result<Trusted> html = RenderRuleDelete(ctx, rule->ID, rule->Name);
  if (!html) return std::unexpected(std::move(html.error()));
  return RuleDialog{std::move(*html), true};
}

// An empty list shows a warning banner instead of the table. The line about disabled rules appears
// only when at least one rule is disabled.
Result<Trusted> RenderRuleApply(const Ctx& ctx, std::span<const RuleVM> rules, int disabled) {
  Html h;
  OpenDialog(h, "modal rule-apply", true);
  h.Open("h2").Text(ctx.T.T("dist.apply_title")).Close();
  h.Open("p").Text(ctx.T.T("dist.apply_text")).Close();
  if (rules.empty()) {
    h.Open("div").Class("banner warn");
    WriteIcon(h, "fa fa-exclamation-triangle");
    h.Open("span").Text(ctx.T.T("dist.apply_none")).Close();
    h.Close();
  } else {
    WriteRuleTable(h, ctx, rules, RuleRowKind::kPlain);
  }
  if (disabled > 0) {
    h.Open("p").Class("muted").Text(ctx.T.Tf("dist.apply_disabled", "n", ctx.F.Int(disabled))).Close();
  }
  h.Open("div").Class("banner info");
  WriteIcon(h, "fa fa-info-circle");
  h.Open("span").Text(ctx.T.T("dist.apply_reload")).Close();
  h.Close();
  h.Open("div").Class("modal-foot");
  WriteCancel(h, ctx);
  h.Open("button").Class("btn primary").Act("hcConfirmApply");
  WriteIcon(h, "fa fa-check");
  h.Text(ctx.T.T("dist.apply")).Close();
  h.Close();
  CloseDialog(h);
  return std::move(h).Finish();
}

// Splits the view model's rules. Enabled ones keep their RuleVM, including the rank computed over
// the whole list, and the others are only counted. Example: enabled, disabled, enabled gives a
// two-row table and a count of 1.
Result<Trusted> RenderApplyConfirm(const Ctx& ctx) {
  const DistributionVM vm = BuildDistribution(ctx);
  std::vector<RuleVM> enabled;
  int disabled = 0;
  for (const RuleVM& rule : vm.Rules) {
    if (rule.Enabled) {
      enabled.push_back(rule);
    } else {
      ++disabled;
    }
  }
  return RenderRuleApply(ctx, enabled, disabled);
}

// Targets #rf-error by ID with the escaped text and leaves the remaining Patch fields empty and
// zero.
Patch RuleFormErrorPatch(std::string_view text) {
  return Patch{IdSelector("rf-error"), EscapeText(text), {}, 0};
}

}  // namespace tarvolin::pages
