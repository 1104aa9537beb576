/*
 * Builds the distribution rules view from the snapshot and renders it as the whole view or as the
 * #r-distribution region that summary patches replace. BuildDistribution indexes the snapshot's
 * nodes by ID and turns each rule, in list order, into a RuleVM with its rank, first and last
 * flags, state, shortened source list and resolved node chips. WriteRuleTable draws the rows in
 * one of two forms chosen by RuleRowKind; only kEditable adds row ids, move, toggle, edit and
 * delete controls and the state column. DistributionPatches returns the region patch only while
 * the distribution view is shown, the console is unlocked and the view is available.
 */
#include "pages/distribution_view.h"

#include <unordered_map>
#include <utility>

#include "app/snapshot.h"
#include "model/distribution.h"
#include "pages/unavailable.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// The region wrapper's id; DistributionPatches replaces the element with this same id.
constexpr std::string_view kRegionID = "r-distribution";

// The state class and label key of a rule.
std::pair<std::string_view, std::string_view> RuleState(const model::DistRule& rule) {
  // Disabled wins over Active; an enabled rule that is not active shows as pending with the
  // draining class.
  if (!rule.Enabled) return {"st-maintenance", "dist.state_disabled"};
  if (rule.Active) return {"st-up", "dist.state_active"};
  return {"st-draining", "dist.state_pending"};
}

RuleVM BuildRule(const model::DistRule& rule, size_t index, size_t count,
                 const std::unordered_map<int64_t, const model::DistNode*>& nodes,
                 const Ctx& ctx) {
  RuleVM vm;
  vm.ID = rule.ID;
  // Rank is the 1-based position in the snapshot's order: index 0 of 3 rules gives rank 1, First
  // true, Last false.
  vm.Rank = static_cast<int>(index) + 1;
  vm.Name = rule.Name;
  vm.Enabled = rule.Enabled;
  vm.First = index == 0;
  vm.Last = index + 1 == count;
  const auto [stateClass, stateKey] = RuleState(rule);
  vm.StateClass = stateClass;
  vm.StateLabel = ctx.T.T(stateKey);
  // The tooltip lists every source, one per line, while only the first kRuleSourcesShown become
  // chips; N sources over a limit of K give K chips and a "+(N−K)" chip.
  for (size_t i = 0; i < rule.Sources.size(); ++i) {
    if (i > 0) vm.SourcesTitle += '\n';
    vm.SourcesTitle += rule.Sources[i];
    if (i < kRuleSourcesShown) vm.Sources.push_back(rule.Sources[i]);
  }
  if (rule.Sources.size() > kRuleSourcesShown) {
    vm.MoreSources = static_cast<int>(rule.Sources.size() - kRuleSourcesShown);
  }
  for (int64_t id : rule.NodeIDs) {
    const auto it = nodes.find(id);
    // A node id absent from the snapshot's node list becomes a missing chip named "#" and the id,
    // so id 7 shows "#7".
    if (it == nodes.end()) {
      vm.Nodes.push_back(RuleNodeVM{"#" + std::to_string(id), true, false});
      continue;
    }
    const model::DistNode& node = *it->second;
    // The name falls back to the address when empty, and a disabled node is flagged Off.
    vm.Nodes.push_back(
        RuleNodeVM{node.Name.empty() ? node.Address : node.Name, false, !node.Enabled});
  }
  return vm;
}

// A small icon button acting on rule `id`.
void WriteRuleButton(Html& h, const Ctx& ctx, PageFunction act, int64_t id,
                     std::string_view btnClass, std::string_view icon, std::string_view titleKey) {
  // The icon is the button's only content; the translated title gives its text, and data-rule
  // carries the rule id.
  h.Open("button").Class(btnClass).Attr("title", ctx.T.T(titleKey)).Act(act).Data("rule", id);
  WriteIcon(h, icon);
  h.Close();
}

void WriteMoveButton(Html& h, const Ctx& ctx, int64_t id, std::string_view dir, bool disabled) {
  // Any dir other than "up" draws the down button; dir is sent unchanged in data-dir.
  const bool up = dir == "up";
  h.Open("button")
      .Class("btn small")
      .Attr("title", ctx.T.T(up ? "dist.move_up" : "dist.move_down"))
      .Act("hcMoveRule")
      .Data("rule", id)
      .Data("dir", dir);
  // The caller disables up on the first row and down on the last.
  if (disabled) h.Flag("disabled");
  WriteIcon(h, up ? "fa fa-arrow-up" : "fa fa-arrow-down");
  h.Close();
}

void WriteRuleRow(Html& h, const Ctx& ctx, const RuleVM& rule, RuleRowKind kind) {
  // Only editable rows get the "rule-<ID>" id, the dim class when disabled, move buttons, the name
  // link, and the state and action cells; the other form shows rank, name, sources and nodes only.
  const bool editable = kind == RuleRowKind::kEditable;
  h.Open("tr");
  if (editable) {
    h.Attr("id", "rule-" + std::to_string(rule.ID));
    if (!rule.Enabled) h.Class("dim");
  }

  h.Open("td");
  h.Open("span").Class("mono").Text(std::to_string(rule.Rank)).Close();
  if (editable) {
    WriteMoveButton(h, ctx, rule.ID, "up", rule.First);
    WriteMoveButton(h, ctx, rule.ID, "down", rule.Last);
  }
  h.Close();

  h.Open("td");
  if (editable) {
    // The link is opened only for editable rows and closed after the name under the same
    // condition, keeping the open and close calls balanced.
    h.Open("a").Attr("role", "button").Attr("tabindex", "0").Act("hcEditRule").Data("rule", rule.ID);
  }
  h.Open("b").Text(rule.Name).Close();
  if (editable) h.Close();
  h.Close();

  h.Open("td").Attr("title", rule.SourcesTitle);
  for (const std::string& source : rule.Sources) {
    h.Open("span").Class("chip mono").Text(source).Close();
  }
  if (rule.MoreSources > 0) {
    h.Open("span").Class("chip more").Text("+" + std::to_string(rule.MoreSources)).Close();
  }
  h.Close();

  h.Open("td");
  for (const RuleNodeVM& node : rule.Nodes) {
    h.Open("span");
    // Missing takes precedence over Off, each with its own translated tooltip.
    if (node.Missing) {
      h.Class("chip missing").Attr("title", ctx.T.T("dist.node_missing"));
    } else if (node.Off) {
      h.Class("chip off").Attr("title", ctx.T.T("dist.node_off"));
    } else {
      h.Class("chip");
    }
    h.Text(node.Name).Close();
  }
  h.Close();

  if (editable) {
    h.Open("td");
    h.Open("span").Class("badge " + rule.StateClass).Text(rule.StateLabel).Close();
    h.Close();

    h.Open("td");
    // An enabled rule shows the toggle-on icon with the disable title and a disabled rule the
    // reverse; both send hcToggleRule.
    if (rule.Enabled) {
      WriteRuleButton(h, ctx, "hcToggleRule", rule.ID, "btn small", "fa fa-toggle-on",
                      "dist.disable");
    } else {
      WriteRuleButton(h, ctx, "hcToggleRule", rule.ID, "btn small", "fa fa-toggle-off",
                      "dist.enable");
    }
    WriteRuleButton(h, ctx, "hcEditRule", rule.ID, "btn small", "fa fa-pen", "dist.edit");
    WriteRuleButton(h, ctx, "hcAskDeleteRule", rule.ID, "btn small danger", "fa fa-trash",
                    "dist.delete");
    h.Close();
  }
  h.Close();  // tr
}

void WriteBanner(Html& h, std::string_view banner, std::string_view icon, std::string_view text) {
  h.Open("div").Class(banner);
  WriteIcon(h, icon);
  h.Open("span").Text(text).Close();
  h.Close();
}

void WriteRDistribution(Html& h, const DistributionVM& vm) {
  const Ctx& ctx = vm.C;
  // The error banner does not stop the rest: the data below it is still drawn.
  if (!vm.Err.empty()) WriteBanner(h, "banner crit", "fa fa-exclamation-triangle", vm.Err);
  // The pending banner carries its own apply button next to the notice.
  if (vm.Pending) {
    h.Open("div").Class("banner warn dist-pending");
    WriteIcon(h, "fa fa-exclamation-triangle");
    h.Open("span").Text(ctx.T.T("dist.pending")).Close();
    h.Open("button").Class("btn small primary").Act("hcApplyRules");
    WriteIcon(h, "fa fa-check");
    h.Text(ctx.T.T("dist.apply")).Close();
    h.Close();
  }
  // Without data the loading card ends the region, so neither the empty-rules notice nor the table
  // is drawn.
  if (!vm.HasData) {
    h.Open("div").Class("card muted");
    WriteIcon(h, "fa fa-spinner fa-spin");
    h.Text(" " + ctx.T.T("dist.loading")).Close();
    return;
  }
  if (vm.Rules.empty()) {
    h.Open("div").Class("card muted").Text(ctx.T.T("dist.none")).Close();
    return;
  }
  // A non-empty freshness is added as a second class on the card.
  h.Open("div").Class(vm.Fresh.empty() ? std::string("card") : "card " + std::string(vm.Fresh));
  WriteRuleTable(h, ctx, vm.Rules, RuleRowKind::kEditable);
  h.Close();
}

}  // namespace

DistributionVM BuildDistribution(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  DistributionVM vm;
  vm.C = ctx;
  // No error gives an empty text, which draws no banner.
  vm.Err = ctx.ErrText(s.DistributionErr);
  vm.Fresh = s.DistributionFresh;
  vm.HasData = s.HasDistribution;
  vm.Pending = s.DistPending;
  vm.Unavailable = !s.Available(kDistributionView);

  std::unordered_map<int64_t, const model::DistNode*> nodes;
  // The map holds pointers into the snapshot's node list and is used only within this call;
  // emplace keeps the first node of a repeated ID.
  for (const model::DistNode& node : s.Distribution->Nodes) nodes.emplace(node.ID, &node);
  const std::vector<model::DistRule>& rules = s.Distribution->Rules;
  vm.Rules.reserve(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    vm.Rules.push_back(BuildRule(rules[i], i, rules.size(), nodes, ctx));
  }
  return vm;
}

void WriteRuleTable(Html& h, const Ctx& ctx, std::span<const RuleVM> rules, RuleRowKind kind) {
  h.Open("table").Class("dg dist");
  h.Open("thead").Open("tr");
  for (std::string_view key : {"dist.order", "dist.name", "dist.sources", "dist.nodes"}) {
    h.Open("th").Text(ctx.T.T(key)).Close();
  }
  // The editable form adds a state header and an empty header over the buttons, matching the two
  // extra cells of editable rows.
  if (kind == RuleRowKind::kEditable) {
    h.Open("th").Text(ctx.T.T("dist.state")).Close();
    h.Open("th").Close();
  }
  h.Close().Close();  // tr, thead
  h.Open("tbody");
  for (const RuleVM& rule : rules) WriteRuleRow(h, ctx, rule, kind);
  h.Close().Close();  // tbody, table
}

Result<Trusted> RenderRDistribution(const DistributionVM& vm) {
  Html h;
  WriteRDistribution(h, vm);
  return std::move(h).Finish();
}

Result<Trusted> RenderViewDistribution(const DistributionVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-random");
  h.Text(ctx.T.T("nav.distribution")).Close();
  // A cluster without distribution rules gets no buttons that cannot work;
  // the notice below says why.
  if (!vm.Unavailable) {
    h.Open("div").Class("right");
    h.Open("button").Class("btn").Act("hcNewRule");
    WriteIcon(h, "fa fa-plus");
    h.Text(ctx.T.T("dist.new")).Close();
    h.Open("button").Class("btn primary").Act("hcApplyRules");
    WriteIcon(h, "fa fa-check");
    h.Text(ctx.T.T("dist.apply")).Close();
    h.Close();  // .right
  }
  h.Close();  // .page-head
  h.Open("p").Class("muted").Text(ctx.T.T("dist.explain")).Close();
  // An unavailable view has no #r-distribution element, which is why DistributionPatches sends
  // nothing in that case.
  if (vm.Unavailable) {
    WriteUnavailable(h, ctx);
  } else {
    h.Open("div").Attr("id", kRegionID);
    WriteRDistribution(h, vm);
    h.Close();
  }
  return std::move(h).Finish();
}

Result<Trusted> RenderDistributionContent(const Ctx& ctx) {
  return RenderViewDistribution(BuildDistribution(ctx));
}

Result<std::vector<Patch>> DistributionPatches(std::string_view view, const Ctx& ctx) {
  // Another view or a locked console gives an empty list, not an error.
  if (view != kDistributionView || ctx.S->Locked) return std::vector<Patch>{};
  const DistributionVM vm = BuildDistribution(ctx);
  if (vm.Unavailable) return std::vector<Patch>{};
  PatchList list;
  list.Replace(kRegionID, RenderRDistribution(vm));
  return std::move(list).Finish();
}

}  // namespace tarvolin::pages
