/*
 * Unit tests for the distribution page. Each test builds a context from one fixed connected
 * snapshot, optionally changed by a lambda, then checks one of these outputs: the view model from
 * BuildDistribution, the region markup from RenderRDistribution, the full page from
 * RenderDistributionContent, the rule dialogs, or the patches that refresh the page. Most tests
 * are case tables that look for markup fragments, as plain substrings, that must be present or
 * absent, sometimes only within one rule's table row. A render result that holds an error fails
 * the test through Str instead of stopping it.
 */
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/snapshot.h"
#include "base/error.h"
#include "model/distribution.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/distribution_view.h"
#include "pages/markup.h"
#include "pages/patch.h"
#include "pages/rule_dialogs.h"
#include "pages/unavailable.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// Cluster-supplied text that would become a live element if emitted raw; the escaping tests inject
// it everywhere and expect kHostileEscaped instead.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
constexpr std::string_view kHostileEscaped = "&lt;img src=x onerror=alert(1)&gt;";

// Nodes: 1 "alpha", 2 unnamed (shown by its address), 3 "gamma" not enabled.
// Rules, in the cluster's order:
//   10 "Office" enabled and applied, four sources, nodes 1 and 2;
//   20 "Lab" disabled, three sources, node 3 and node 9 that is gone;
//   30 "Guests" enabled, not applied yet, one source, node 2, order 250.
app::Snapshot Connected() {
  app::Snapshot s;
  // A fixed clock, so anything derived from the current time renders the same way on every run.
  s.Now = TimePoint(1709820189s);
  s.Settings.Language = "en";
  s.View = "distribution";
  s.Locked = false;
  s.Connected = true;
  // Offering this feature is what makes the page available; cases that clear the set expect
  // Unavailable or the unavailable notice.
  s.Features.Edit().insert(std::string(model::kFeatureDistribution));
  s.HasDistribution = true;
  s.DistributionFresh = live::kFresh;
  // Node fields in order: id, name, address, enabled; the empty name of node 2 makes every label
  // fall back to its address.
  s.Distribution.Edit().Nodes = {
      {1, "alpha", "10.0.0.1", true},
      {2, "", "10.0.0.2", true},
      {3, "gamma", "10.0.0.3", false},
  };
  // Rule fields in order: id, name, enabled, sources, node ids, sort order, applied; node 9 does
  // not exist among the nodes.
  s.Distribution.Edit().Rules = {
      {10, "Office", true, {"10.1.0.0/16", "10.2.0.5", "10.3.0.1-10.3.0.9", "10.4.0.0/24"},
       {1, 2}, 100, true},
      {20, "Lab", false, {"172.16.0.0/12", "172.20.0.1", "172.21.0.0/16"}, {3, 9}, 200, false},
      {30, "Guests", true, {"192.168.0.0/16"}, {2}, 250, false},
  };
  return s;
}

using Edit = std::function<void(app::Snapshot&)>;

// An empty Edit leaves the fixture untouched, so CtxOf() is the baseline every case differs from.
Ctx CtxOf(const Edit& edit = {}) {
  app::Snapshot s = Connected();
  if (edit) edit(s);
  return NewCtx(std::move(s));
}

// On an error this records a failure with its message and returns an empty string, so the
// substring checks that follow fail instead of dereferencing an empty result.
std::string Str(const Result<Trusted>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? r->str() : std::string();
}

// The markup of the table row of rule `id`, empty when there is none.
std::string Row(const std::string& html, int64_t id) {
  // The closing quote is part of the search, so id 1 cannot match the row of rule 10 through the
  // prefix "rule-1".
  const size_t start = html.find("<tr id=\"rule-" + std::to_string(id) + "\"");
  if (start == std::string::npos) return {};
  // The 5 is the length of "</tr>", so the slice ends just after the closing tag of that row.
  return html.substr(start, html.find("</tr>", start) + 5 - start);
}

bool Has(const std::string& html, std::string_view part) {
  return html.find(part) != std::string::npos;
}

// Pending, Unavailable, HasData, Fresh and Err come straight from snapshot fields, while the rules
// are built in every case.
TEST(BuildDistributionTest, TakesStateFreshnessAndAvailabilityFromTheSnapshot) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::string err;
    live::Freshness fresh;
    bool hasData, pending, unavailable;
  };
  const Case cases[] = {
      {"loaded and fresh", {}, "", live::kFresh, true, false, false},
      {"changes waiting", [](app::Snapshot& s) { s.DistPending = true; }, "", live::kFresh, true,
       true, false},
      {"not read yet",
       [](app::Snapshot& s) {
         s.HasDistribution = false;
         s.DistributionFresh = live::kUnknown;
       },
       "", live::kUnknown, false, false, false},
      {"read failure keeps the rules",
       [](app::Snapshot& s) {
         s.DistributionErr = Error(ClassifiedError{.Kind = "unreachable",
                                                   .What = "distribution rules",
                                                   .Target = "10.0.0.5:8443",
                                                   .Code = "",
                                                   .Cause = "connection refused",
                                                   .Status = 0});
         s.DistributionFresh = live::kUnknown;
       },
       "distribution rules failed on 10.0.0.5:8443: connection refused", live::kUnknown, true,
       false, false},
      {"cluster without the feature",
       [](app::Snapshot& s) { s.Features.Edit().clear(); }, "", live::kFresh, true, false, true},
      {"identity not known yet",
       [](app::Snapshot& s) {
         // With the connection down an empty feature set does not mark the page unavailable,
         // unlike the connected case just above.
         s.Features.Edit().clear();
         s.Connected = false;
       },
       "", live::kFresh, true, false, false},
  };
  for (const Case& c : cases) {
    const DistributionVM vm = BuildDistribution(CtxOf(c.edit));
    EXPECT_EQ(vm.Err, c.err) << c.name;
    EXPECT_EQ(vm.Fresh, c.fresh) << c.name;
    EXPECT_EQ(vm.HasData, c.hasData) << c.name;
    EXPECT_EQ(vm.Pending, c.pending) << c.name;
    EXPECT_EQ(vm.Unavailable, c.unavailable) << c.name;
    // Even when nothing has been read, or reading failed, the three fixture rules are still turned
    // into rows, so a failed read keeps the last table.
    EXPECT_EQ(vm.Rules.size(), 3u) << c.name;
  }
}

// Rank is the 1-based position in the cluster's order, and First and Last mark the ends. At most
// three sources are shown and MoreSources counts the rest, so Office's four give three plus 1,
// while the title holds all of them joined by newlines. The state comes from enabled and applied:
// Office is st-up Active, Lab is st-maintenance Disabled, and Guests is st-draining Not applied.
// Node chips use the name or else the address; node 9 becomes "#9" with the second flag set, and
// gamma has the third flag set.
TEST(BuildDistributionTest, DrawsEachRuleWithStateSourcesAndNodes) {
  const DistributionVM vm = BuildDistribution(CtxOf());
  const std::vector<RuleVM> want = {
      {.ID = 10, .Rank = 1, .Name = "Office", .Enabled = true, .StateClass = "st-up",
       .StateLabel = "Active", .Sources = {"10.1.0.0/16", "10.2.0.5", "10.3.0.1-10.3.0.9"},
       .MoreSources = 1,
       .SourcesTitle = "10.1.0.0/16\n10.2.0.5\n10.3.0.1-10.3.0.9\n10.4.0.0/24",
       .Nodes = {{"alpha", false, false}, {"10.0.0.2", false, false}},
       .First = true, .Last = false},
      {.ID = 20, .Rank = 2, .Name = "Lab", .Enabled = false, .StateClass = "st-maintenance",
       .StateLabel = "Disabled", .Sources = {"172.16.0.0/12", "172.20.0.1", "172.21.0.0/16"},
       .MoreSources = 0, .SourcesTitle = "172.16.0.0/12\n172.20.0.1\n172.21.0.0/16",
       .Nodes = {{"gamma", false, true}, {"#9", true, false}}, .First = false, .Last = false},
      {.ID = 30, .Rank = 3, .Name = "Guests", .Enabled = true, .StateClass = "st-draining",
       .StateLabel = "Not applied", .Sources = {"192.168.0.0/16"}, .MoreSources = 0,
       .SourcesTitle = "192.168.0.0/16", .Nodes = {{"10.0.0.2", false, false}},
       .First = false, .Last = true},
  };
  ASSERT_EQ(vm.Rules.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(vm.Rules[i], want[i]) << "rule " << want[i].ID;
}

// The card class follows freshness (fresh, stale). Before the first read a muted spinner replaces
// the table, and an empty rule list shows a muted notice. A read error puts a crit banner above
// the table that is still drawn, and waiting changes add a warn banner with an apply button.
TEST(RenderRDistributionTest, ShowsBannersThenLoadingEmptyOrTable) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::vector<std::string_view> present, absent;
  };
  const Case cases[] = {
      {"fresh table", {},
       {"<div class=\"card fresh\"><table class=\"dg dist\"><thead><tr><th>Order</th><th>Name</th>"
        "<th>Sources</th><th>Nodes</th><th>State</th><th></th></tr></thead>"},
       {"banner", "fa-spinner", "No distribution rule yet."}},
      {"stale table", [](app::Snapshot& s) { s.DistributionFresh = live::kStale; },
       {"<div class=\"card stale\"><table"}, {"banner"}},
      {"not read yet",
       [](app::Snapshot& s) {
         s.HasDistribution = false;
         // Clearing the whole distribution as well makes sure the loading card depends on
         // HasDistribution, not on the list being empty.
         s.Distribution.Edit() = {};
       },
       {"<div class=\"card muted\"><i class=\"fa fa-spinner fa-spin\" aria-hidden=\"true\"></i> "
        "Loading distribution rules…</div>"},
       {"<table", "No distribution rule yet."}},
      {"no rules", [](app::Snapshot& s) { s.Distribution.Edit().Rules.clear(); },
       {"<div class=\"card muted\">No distribution rule yet.</div>"}, {"<table", "fa-spinner"}},
      {"read error above the last rules",
       [](app::Snapshot& s) { s.DistributionErr = Error("bad reply"); },
       {"<div class=\"banner crit\"><i class=\"fa fa-exclamation-triangle\" aria-hidden=\"true\">"
        "</i><span>bad reply</span></div>",
        "<tr id=\"rule-10\">"},
       {"dist-pending"}},
      {"changes waiting", [](app::Snapshot& s) { s.DistPending = true; },
       {"<div class=\"banner warn dist-pending\">",
        "<span>Some changes are not applied on the load balancer yet.</span>"
        "<button class=\"btn small primary\" data-act=\"hcApplyRules\">"},
       {"banner crit"}},
  };
  for (const Case& c : cases) {
    const std::string html = Str(RenderRDistribution(BuildDistribution(CtxOf(c.edit))));
    for (std::string_view part : c.present) EXPECT_TRUE(Has(html, part)) << c.name << ": " << part;
    for (std::string_view part : c.absent) EXPECT_FALSE(Has(html, part)) << c.name << ": " << part;
  }
}

// The first row's up button and the last row's down button carry disabled. A disabled rule's row
// gets the dim class and an Enable toggle. The fourth source of Office is only in the title and
// never becomes a chip.
TEST(RenderRDistributionTest, RowsCarryTheRuleActionsAndChips) {
  const std::string html = Str(RenderRDistribution(BuildDistribution(CtxOf())));
  struct Case {
    int64_t rule;
    std::vector<std::string_view> present, absent;
  };
  const Case cases[] = {
      {10,
       {"<tr id=\"rule-10\"><td><span class=\"mono\">1</span>",
        "<button class=\"btn small\" title=\"Move up\" data-act=\"hcMoveRule\" data-rule=\"10\" "
        "data-dir=\"up\" disabled>",
        "<button class=\"btn small\" title=\"Move down\" data-act=\"hcMoveRule\" data-rule=\"10\" "
        "data-dir=\"down\"><i class=\"fa fa-arrow-down\"",
        "<a role=\"button\" tabindex=\"0\" data-act=\"hcEditRule\" data-rule=\"10\"><b>Office</b></a>",
        "<td title=\"10.1.0.0/16\n10.2.0.5\n10.3.0.1-10.3.0.9\n10.4.0.0/24\">",
        "<span class=\"chip mono\">10.3.0.1-10.3.0.9</span><span class=\"chip more\">+1</span>",
        "<span class=\"chip\">alpha</span><span class=\"chip\">10.0.0.2</span>",
        "<span class=\"badge st-up\">Active</span>",
        "title=\"Disable\" data-act=\"hcToggleRule\" data-rule=\"10\"><i class=\"fa fa-toggle-on\"",
        "title=\"Edit\" data-act=\"hcEditRule\" data-rule=\"10\"><i class=\"fa fa-pen\"",
        "<button class=\"btn small danger\" title=\"Delete\" data-act=\"hcAskDeleteRule\" "
        "data-rule=\"10\"><i class=\"fa fa-trash\""},
       {"10.4.0.0/24</span>", "dim"}},
      {20,
       {"<tr id=\"rule-20\" class=\"dim\">",
        "data-rule=\"20\" data-dir=\"up\"><i", "data-rule=\"20\" data-dir=\"down\"><i",
        "<span class=\"chip off\" title=\"Not serving\">gamma</span>",
        "<span class=\"chip missing\" title=\"This node is no longer in the cluster\">#9</span>",
        "<span class=\"badge st-maintenance\">Disabled</span>",
        "title=\"Enable\" data-act=\"hcToggleRule\" data-rule=\"20\"><i class=\"fa fa-toggle-off\""},
       {"chip more", "disabled>"}},
      {30,
       {"data-rule=\"30\" data-dir=\"up\"><i",
        "data-rule=\"30\" data-dir=\"down\" disabled>",
        "<span class=\"badge st-draining\">Not applied</span>"},
       {"chip more"}},
  };
  for (const Case& c : cases) {
    const std::string row = Row(html, c.rule);
    ASSERT_FALSE(row.empty()) << c.rule;
    for (std::string_view part : c.present) EXPECT_TRUE(Has(row, part)) << c.rule << ": " << part;
    for (std::string_view part : c.absent) EXPECT_FALSE(Has(row, part)) << c.rule << ": " << part;
  }
}

TEST(RenderRDistributionTest, ASingleRuleCannotMoveEitherWay) {
  // Keeping only rule 10 makes one row both first and last, so both move buttons are disabled.
  const std::string html = Str(RenderRDistribution(BuildDistribution(
      CtxOf([](app::Snapshot& s) { s.Distribution.Edit().Rules.resize(1); }))));
  const std::string row = Row(html, 10);
  EXPECT_TRUE(Has(row, "data-dir=\"up\" disabled>")) << row;
  EXPECT_TRUE(Has(row, "data-dir=\"down\" disabled>")) << row;
}

TEST(RenderViewDistributionTest, HoldsTheRegionOrTheUnavailableNotice) {
  // The prefix of the page head when the feature is offered: title, then the New rule and Apply
  // buttons, then the description paragraph.
  const std::string head =
      "<div class=\"page-head\"><h1><i class=\"fa fa-random\" aria-hidden=\"true\"></i>"
      "Distribution</h1><div class=\"right\"><button class=\"btn\" data-act=\"hcNewRule\">"
      "<i class=\"fa fa-plus\" aria-hidden=\"true\"></i>New rule</button>"
      "<button class=\"btn primary\" data-act=\"hcApplyRules\"><i class=\"fa fa-check\" "
      "aria-hidden=\"true\"></i>Apply</button></div></div><p class=\"muted\">Send clients to";

  const Ctx ctx = CtxOf();
  const std::string region = Str(RenderRDistribution(BuildDistribution(ctx)));
  const std::string view = Str(RenderDistributionContent(ctx));
  // rfind with position 0 only matches at the start, so this checks that the page begins with the
  // head.
  EXPECT_EQ(view.rfind(head, 0), 0u) << view;
  // The region inside r-distribution must be exactly what RenderRDistribution gives, which lets
  // patches replace it in place.
  EXPECT_TRUE(Has(view, "<div id=\"r-distribution\">" + region + "</div>")) << view;
  EXPECT_FALSE(Has(view, "not available on this cluster version"));

  // Without the feature: no buttons that cannot work, the notice says why.
  const std::string off =
      Str(RenderDistributionContent(CtxOf([](app::Snapshot& s) { s.Features.Edit().clear(); })));
  // The notice is compared with RenderUnavailable on the default context; this relies on it not
  // depending on the cleared feature set.
  EXPECT_EQ(off,
            "<div class=\"page-head\"><h1><i class=\"fa fa-random\" aria-hidden=\"true\"></i>"
            "Distribution</h1></div><p class=\"muted\">"
            "Send clients to chosen nodes by their source address. Rules are checked in "
            "order and the first match decides. Changes take effect once applied.</p>" +
                Str(RenderUnavailable(CtxOf())));
  EXPECT_FALSE(Has(off, "r-distribution"));
  EXPECT_FALSE(Has(off, "hcNewRule"));
  EXPECT_FALSE(Has(off, "hcApplyRules"));
}

// Only the open distribution view, unlocked and with the feature offered, gets a refresh. Not
// having read the rules still patches, so the loading card can be replaced later.
TEST(DistributionPatchesTest, RefreshTheTableOnlyOnAnOpenOfferedView) {
  struct Case {
    std::string_view name;
    std::string_view view;
    Edit edit;
    bool patched;
  };
  const Case cases[] = {
      {"distribution view", "distribution", {}, true},
      {"rules not read yet", "distribution", [](app::Snapshot& s) { s.HasDistribution = false; },
       true},
      {"another view", "topology", {}, false},
      {"locked console", "distribution", [](app::Snapshot& s) { s.Locked = true; }, false},
      {"cluster without the feature", "distribution",
       [](app::Snapshot& s) { s.Features.Edit().clear(); }, false},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf(c.edit);
    const Result<std::vector<Patch>> patches = DistributionPatches(c.view, ctx);
    ASSERT_TRUE(patches.has_value()) << c.name;
    if (!c.patched) {
      EXPECT_TRUE(patches->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(patches->size(), 1u) << c.name;
    const Patch& p = patches->front();
    EXPECT_EQ(p.Selector, "#r-distribution") << c.name;
    // An empty Mode together with the selector is what this patch uses to replace the region whose
    // id is r-distribution.
    EXPECT_EQ(p.Mode, "") << c.name;
    EXPECT_EQ(p.HTML.str(), Str(RenderRDistribution(BuildDistribution(ctx)))) << c.name;
  }
}

// An id of 0 or below proposes a new rule whose order is the largest present plus 10 (250 gives
// 260), or 100 when there are no rules. An existing rule is copied with its sources joined by
// newlines and its nodes checked. The INT_MAX case expects INT_MAX + 10 as a 64-bit value, so the
// proposed order must not wrap. An unknown id yields no form.
TEST(BuildRuleFormTest, ProposesANewRuleOrCopiesTheRule) {
  struct Case {
    std::string_view name;
    int64_t rule;
    Edit edit;
    std::optional<int64_t> order;  // none: no form
    std::string ruleName;
    bool enabled;
    std::string sources;
    std::vector<bool> checked;  // per node 1, 2, 3
  };
  const Case cases[] = {
      {"new rule after order 250", 0, {}, 260, "", true, "", {false, false, false}},
      {"negative id is a new rule", -4, {}, 260, "", true, "", {false, false, false}},
      {"new rule, no rules", 0, [](app::Snapshot& s) { s.Distribution.Edit().Rules.clear(); }, 100, "",
       true, "", {false, false, false}},
      {"new rule after the largest order",
       0, [](app::Snapshot& s) { s.Distribution.Edit().Rules.back().SortOrder = INT_MAX; },
       int64_t{INT_MAX} + 10, "", true, "", {false, false, false}},
      {"disabled rule", 20, {}, 200, "Lab", false, "172.16.0.0/12\n172.20.0.1\n172.21.0.0/16",
       {false, false, true}},
      {"enabled rule", 10, {}, 100, "Office", true,
       "10.1.0.0/16\n10.2.0.5\n10.3.0.1-10.3.0.9\n10.4.0.0/24", {true, true, false}},
      {"unknown rule", 99, {}, std::nullopt, "", false, "", {}},
  };
  for (const Case& c : cases) {
    const std::optional<RuleFormVM> vm = BuildRuleForm(c.rule, CtxOf(c.edit));
    ASSERT_EQ(vm.has_value(), c.order.has_value()) << c.name;
    // The unknown-rule case has an empty checked list, so it must stop here before checked is
    // indexed.
    if (!vm) continue;
    // Any non-positive id, such as -4, is normalized to 0 in the form.
    EXPECT_EQ(vm->ID, c.rule > 0 ? c.rule : 0) << c.name;
    EXPECT_EQ(vm->SortOrder, *c.order) << c.name;
    EXPECT_EQ(vm->Name, c.ruleName) << c.name;
    EXPECT_EQ(vm->Enabled, c.enabled) << c.name;
    EXPECT_EQ(vm->Sources, c.sources) << c.name;
    // Every node of the cluster is listed whatever the rule holds, and only gamma has the last
    // flag set, because it is not enabled.
    const std::vector<RuleFormNode> nodes = {
        {1, "alpha", "10.0.0.1", c.checked[0], false},
        {2, "", "10.0.0.2", c.checked[1], false},
        {3, "gamma", "10.0.0.3", c.checked[2], true},
    };
    EXPECT_EQ(vm->Nodes, nodes) << c.name;
  }
}

// The save handler reads these element ids and the data-rule on the save button, so a renamed id
// silently breaks saving. The newline right after the opening textarea tag is dropped by HTML
// parsers, so the sources do not start with a blank line. The absent "hcClose\"><div" checks that
// the rule form's backdrop carries no close action, unlike the delete dialog.
TEST(RenderRuleFormTest, CarriesTheFieldsTheSaveReads) {
  struct Case {
    std::string_view name;
    int64_t rule;
    std::string_view errText;
    std::vector<std::string_view> present, absent;
  };
  const Case cases[] = {
      {"new rule", 0, "",
       {"<div class=\"modal-back\"><div class=\"modal rule-form\" role=\"dialog\" "
        "aria-modal=\"true\" data-stop=\"\"><h2>New rule</h2>",
        "<label for=\"rf-name\">Name</label><input type=\"text\" id=\"rf-name\" maxlength=\"64\" "
        "autocomplete=\"off\" value=\"\">",
        "<textarea id=\"rf-sources\" rows=\"6\" spellcheck=\"false\" "
        "placeholder=\"10.20.0.0/16\n192.168.1.25\n192.168.1.100-192.168.1.150\">\n</textarea>",
        "<div class=\"hint\">One address, network (CIDR) or address range per line, at most "
        "1024.</div>",
        "<label><input type=\"checkbox\" class=\"rf-node-cb\" value=\"1\"><b>alpha</b>"
        "<span class=\"mono muted\">10.0.0.1</span></label>",
        "<input type=\"checkbox\" class=\"rf-node-cb\" value=\"3\"><b>gamma</b><span class=\"mono "
        "muted\">10.0.0.3</span><span class=\"badge plain st-maintenance\">Not serving</span>",
        "<input type=\"text\" id=\"rf-order\" inputmode=\"numeric\" maxlength=\"7\" "
        "value=\"260\">",
        "<input type=\"checkbox\" id=\"rf-enabled\" checked> Enabled</label>",
        "<div id=\"rf-error\" class=\"errline\" role=\"alert\"></div><p class=\"note\">A saved "
        "rule takes effect only after the rules are applied.</p>",
        "<div class=\"modal-foot\"><button class=\"btn\" data-act=\"hcClose\">Cancel</button>"
        "<button class=\"btn primary\" data-act=\"hcSaveRule\" data-rule=\"0\">"},
       {"checked><b>", "hcClose\"><div"}},
      {"existing disabled rule", 20, "",
       {"<h2>Edit rule</h2>", "id=\"rf-name\" maxlength=\"64\" autocomplete=\"off\" value=\"Lab\">",
        "placeholder=\"10.20.0.0/16\n192.168.1.25\n192.168.1.100-192.168.1.150\">"
        "\n172.16.0.0/12\n172.20.0.1\n172.21.0.0/16</textarea>",
        "class=\"rf-node-cb\" value=\"3\" checked><b>gamma</b>",
        "class=\"rf-node-cb\" value=\"1\"><b>alpha</b>",
        "id=\"rf-order\" inputmode=\"numeric\" maxlength=\"7\" value=\"200\">",
        "<input type=\"checkbox\" id=\"rf-enabled\"> Enabled</label>",
        "data-act=\"hcSaveRule\" data-rule=\"20\">"},
       {}},
      {"refused save shown in the form", 10, "Choose at least one node.",
       {"<div id=\"rf-error\" class=\"errline\" role=\"alert\">Choose at least one node.</div>",
        "data-rule=\"10\">"},
       {}},
  };
  for (const Case& c : cases) {
    // The third argument is the text of the error line; an empty one leaves that div empty.
    const Result<RuleDialog> form = RenderRuleForm(c.rule, CtxOf(), c.errText);
    ASSERT_TRUE(form.has_value()) << c.name;
    EXPECT_TRUE(form->Found) << c.name;
    const std::string& html = form->HTML.str();
    for (std::string_view part : c.present) EXPECT_TRUE(Has(html, part)) << c.name << ": " << part;
    for (std::string_view part : c.absent) EXPECT_FALSE(Has(html, part)) << c.name << ": " << part;
  }
}

// An unknown id is not an error: both dialogs report Found false with empty markup, so the caller
// can tell a missing rule apart from a render failure.
TEST(RuleDialogsTest, AnUnknownRuleIsNotFoundWithoutError) {
  const Ctx ctx = CtxOf();
  const Result<RuleDialog> form = RenderRuleForm(99, ctx);
  ASSERT_TRUE(form.has_value());
  EXPECT_FALSE(form->Found);
  EXPECT_TRUE(form->HTML.empty());
  const Result<RuleDialog> del = RenderRuleDelete(99, ctx);
  ASSERT_TRUE(del.has_value());
  EXPECT_FALSE(del->Found);
  EXPECT_TRUE(del->HTML.empty());
}

// The backdrop carries hcClose here, so a click outside the dialog cancels it, and the delete
// button passes the rule id through data-rule.
TEST(RenderRuleDeleteTest, AsksAboutTheNamedRule) {
  const Result<RuleDialog> del = RenderRuleDelete(20, CtxOf());
  ASSERT_TRUE(del.has_value());
  ASSERT_TRUE(del->Found);
  EXPECT_EQ(del->HTML.str(),
            "<div class=\"modal-back\" data-act=\"hcClose\"><div class=\"modal\" role=\"dialog\" "
            "aria-modal=\"true\" data-stop=\"\"><h2 class=\"danger\"><i class=\"fa fa-trash\" "
            "aria-hidden=\"true\"></i>Delete rule</h2><p>Delete the rule Lab? This cannot be "
            "undone.</p><div class=\"modal-foot\"><button class=\"btn\" data-act=\"hcClose\">Cancel"
            "</button><button class=\"btn danger\" data-act=\"hcDeleteRule\" data-rule=\"20\"><i "
            "class=\"fa fa-trash\" aria-hidden=\"true\"></i>Delete</button></div></div></div>");
}

// Only enabled rules are listed, but each keeps its rank from the full list: Guests stays 3 with
// Lab left out, and after the swap Office is 2. The dialog counts the disabled rules, drops row
// ids, move buttons and badges, and replaces the table with a warning when nothing is enabled.
TEST(RenderApplyConfirmTest, ListsTheEnabledRulesWithTheirRanks) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::vector<std::string_view> present, absent;
  };
  const Case cases[] = {
      {"one rule disabled", {},
       {"<div class=\"modal-back\" data-act=\"hcClose\"><div class=\"modal rule-apply\"",
        "<h2>Apply the distribution rules</h2><p>The load balancer will route clients by these "
        "enabled rules, in this order:</p><table class=\"dg dist\"><thead><tr><th>Order</th>"
        "<th>Name</th><th>Sources</th><th>Nodes</th></tr></thead>",
        "<tr><td><span class=\"mono\">1</span></td><td><b>Office</b></td>",
        "<span class=\"chip more\">+1</span>",
        "<tr><td><span class=\"mono\">3</span></td><td><b>Guests</b></td><td "
        "title=\"192.168.0.0/16\"><span class=\"chip mono\">192.168.0.0/16</span></td><td><span "
        "class=\"chip\">10.0.0.2</span></td></tr>",
        "<p class=\"muted\">Disabled rules left out: 1.</p>",
        "<span>The load balancer reloads its configuration to apply the rules.</span>",
        "<button class=\"btn primary\" data-act=\"hcConfirmApply\">"},
       {"Lab", "id=\"rule-", "hcMoveRule", "badge", "No rule is enabled"}},
      {"enabled rule after a disabled one keeps its rank",
       [](app::Snapshot& s) { s.Distribution.Edit().Rules = {s.Distribution.Edit().Rules[1], s.Distribution.Edit().Rules[0]}; },
       {"<tr><td><span class=\"mono\">2</span></td><td><b>Office</b></td>"},
       {"<b>Lab</b>"}},
      {"every rule enabled",
       [](app::Snapshot& s) { s.Distribution.Edit().Rules[1].Enabled = true; },
       {"<b>Lab</b>"}, {"Disabled rules left out"}},
      {"no rule enabled",
       [](app::Snapshot& s) {
         for (model::DistRule& r : s.Distribution.Edit().Rules) r.Enabled = false;
       },
       {"<span>No rule is enabled: applying removes every distribution rule from the load "
        "balancer.</span>",
        "Disabled rules left out: 3."},
       {"<table"}},
  };
  for (const Case& c : cases) {
    const std::string html = Str(RenderApplyConfirm(CtxOf(c.edit)));
    for (std::string_view part : c.present) EXPECT_TRUE(Has(html, part)) << c.name << ": " << part;
    for (std::string_view part : c.absent) EXPECT_FALSE(Has(html, part)) << c.name << ": " << part;
  }
}

// The message goes in as text, not markup, so the angle brackets reach the page escaped.
TEST(RuleFormErrorPatchTest, ReplacesTheErrorLineWithEscapedText) {
  const Patch p = RuleFormErrorPatch(kHostile);
  EXPECT_EQ(p.Selector, "#rf-error");
  EXPECT_EQ(p.HTML.str(), kHostileEscaped);
  EXPECT_EQ(p.Mode, "");
}

// Hostile text goes into the read error, a node name, a node address, each rule's name, and the
// first and last sources of each rule, and every dialog is checked.
TEST(DistributionEscapingTest, ClusterTextNeverBecomesMarkup) {
  const std::string hostile(kHostile);
  const Ctx ctx = CtxOf([&](app::Snapshot& s) {
    s.DistPending = true;
    s.DistributionErr = Error(hostile);
    s.Distribution.Edit().Nodes[0].Name = hostile;
    s.Distribution.Edit().Nodes[1].Address = hostile;
    for (model::DistRule& r : s.Distribution.Edit().Rules) {
      r.Name = hostile;
      r.Sources.push_back(hostile);
      // Appending quote, apostrophe and ampersand checks escaping of the characters that matter
      // inside attributes, such as the sources title.
      r.Sources.insert(r.Sources.begin(), hostile + "\"'&");
    }
  });
  struct Case {
    std::string_view name;
    Result<Trusted> html;
  };
  const Result<RuleDialog> form = RenderRuleForm(10, ctx, kHostile);
  const Result<RuleDialog> del = RenderRuleDelete(10, ctx);
  ASSERT_TRUE(form.has_value() && del.has_value());
  const Case cases[] = {
      {"view", RenderDistributionContent(ctx)},
      {"rule form", form->HTML},
      {"delete", del->HTML},
      {"apply", RenderApplyConfirm(ctx)},
  };
  for (const Case& c : cases) {
    const std::string html = Str(c.html);
    EXPECT_FALSE(Has(html, "<img")) << c.name;
    // The raw three-character sequence must not survive anywhere, whether in element text or
    // inside an attribute.
    EXPECT_FALSE(Has(html, "\"'&")) << c.name;
    EXPECT_TRUE(Has(html, kHostileEscaped)) << c.name;
  }
  const std::string& formHTML = form->HTML.str();
  // The error passed to the form is escaped too, not just the cluster data.
  EXPECT_TRUE(Has(formHTML, std::string("role=\"alert\">") + std::string(kHostileEscaped) + "</div>"));
  // The expected entities for the quote, apostrophe and ampersand, in that order, as they appear
  // in the form's source text.
  EXPECT_TRUE(Has(formHTML, "&quot;&#39;&amp;"));
}

}  // namespace
}  // namespace tarvolin::pages
