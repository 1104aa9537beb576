/*
 * Tests how the console frame is built from a snapshot: the connection badge, status bar, KPI
 * strip, navigation, shell model and the patches that replace them on the page. Connected builds a
 * connected, fresh baseline. WithoutSession strips what only a session provides. CtxOf applies a
 * case's edit to the baseline and wraps it with NewCtx, and each Build function reads that Ctx.
 * The patch tests render the same models again and compare whole patches, so a patch must hold
 * exactly what its model renders to.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/snapshot.h"
#include "base/error.h"
#include "certificates/status.h"
#include "model/session.h"
#include "pages/chrome.h"
#include "pages/ctx.h"
#include "pages/nav.h"
#include "pages/patch.h"
#include "pages/shell.h"
#include "support/file_access.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// Clock and date texts in UTC.
class UTCZone : public ::testing::Environment {
 public:
  // Runs before any test, so clock and date texts such as "sync 14:03:09" are produced in UTC.
  void SetUp() override {
    testing::SetEnv("TZ", "UTC0");
    testing::ReloadTimeZone();
  }
};
// Registered during static initialisation. Google Test takes ownership of the object, and kZone
// only keeps the call in place.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new UTCZone);

// 2024-03-07 14:03:09 UTC.
constexpr TimePoint kSync{std::chrono::seconds(1709820189)};
// 2030-01-02 00:00:00 UTC.
constexpr TimePoint kNotAfter{std::chrono::seconds(1893542400)};

// All six optional features, so every view is offered in the baseline.
const std::vector<std::string> kAllFeatures = {
    std::string(model::kFeatureHistory),  std::string(model::kFeatureRequests),
    std::string(model::kFeatureEvents),   std::string(model::kFeatureSettings),
    std::string(model::kFeatureDistribution), std::string(model::kFeatureITCharter)};

model::Node MakeNode(int64_t id, std::string_view state) {
  model::Node n;
  n.ID = id;
  n.State = std::string(state);
  return n;
}

// A console connected to cluster "Paris" through profile "ops@10.0.0.5:8443",
// with a fresh summary.
app::Snapshot Connected() {
  // Values the cases trace. 12900us shows as "12 ms". Out rate 2500 and in rate 1500 show as 2.5
  // and 1.5 KB/s, and add up to 4.0 KB/s. Latency 12.5 shows as "13 ms". Of the five nodes, only
  // up and partial count as serving.
  app::Snapshot s;
  s.Now = kSync + 2s;
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.Settings.RefreshSeconds = 5;
  s.Version = "1.4.2";
  s.View = "topology";
  s.Locked = false;
  app::ProfileView p;
  p.ID = "p1";
  p.Display = "ops@10.0.0.5:8443";
  p.Address = "10.0.0.5";
  p.Port = 8443;
  p.Status = certificates::Status::kOK;
  p.NotAfter = kNotAfter;
  p.Active = true;
  s.Profiles = {p};
  s.Active = p;
  s.Connected = true;
  s.Session.Edit().Cluster.Name = "Paris";
  s.RTT = 12900us;
  s.Features.Edit().insert(kAllFeatures.begin(), kAllFeatures.end());
  model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
  lb.Name = "lb-a";
  lb.Algorithm = "leastconn";
  lb.BytesInRate = 1500;
  lb.BytesOutRate = 2500;
  lb.LatencyMs = 12.5;
  lb.ITCharter = true;
  s.Summary.Edit().StatusBar.ClusterHealthPct = 97;
  s.Summary.Edit().StatusBar.ActiveSockets = 12345;
  s.Summary.Edit().Nodes = {MakeNode(1, "up"), MakeNode(2, "partial"), MakeNode(3, "draining"),
                     MakeNode(4, "down"), MakeNode(5, "maintenance")};
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.SummaryAge = 2s;
  s.LastSync = kSync;
  return s;
}

// What a console without a session holds.
app::Snapshot WithoutSession(app::Snapshot s) {
  // Takes each value from a default snapshot, while profiles, settings, view and lock stay as they
  // were.
  const app::Snapshot fresh;
  s.Active.reset();
  s.Connected = fresh.Connected;
  s.Session = fresh.Session;
  s.RTT = fresh.RTT;
  s.Features.Edit().clear();
  s.Summary = fresh.Summary;
  s.HasSummary = false;
  s.SummaryFresh = fresh.SummaryFresh;
  s.SummaryAge = fresh.SummaryAge;
  s.LastSync = fresh.LastSync;
  return s;
}

using Edit = std::function<void(app::Snapshot&)>;

// Each case edits its own copy of the baseline before the Ctx is made.
Ctx CtxOf(const Edit& edit) {
  app::Snapshot s = Connected();
  edit(s);
  return NewCtx(std::move(s));
}

Error Refused() {
  return Error(ClassifiedError{.Kind = "unreachable",
                               .What = "refresh of the cluster state",
                               .Target = "10.0.0.5:8443",
                               .Code = "",
                               .Cause = "connection refused",
                               .Status = 0});
}

// The language set in the snapshot must reach both the texts and the number formats, and the Ctx
// must keep the snapshot's Now.
TEST(NewCtxTest, SpeaksTheSettingsLanguageAndKeepsTheSnapshotInstant) {
  app::Snapshot s = Connected();
  s.Settings.Language = "de";
  const Ctx ctx = NewCtx(std::move(s));
  EXPECT_EQ(ctx.T.Lang, "de");
  EXPECT_EQ(ctx.F.Lang, "de");
  EXPECT_EQ(ctx.Now, kSync + 2s);
  ASSERT_NE(ctx.S, nullptr);
  EXPECT_EQ(ctx.S->Session->Cluster.Name, "Paris");
  // German digit grouping uses dots: 1234567 becomes "1.234.567".
  EXPECT_EQ(ctx.int64v(1234567).Text, "1.234.567");
}

TEST(BuildConnTest, BadgeFollowsProfileSessionAndSummary) {
  struct Case {
    std::string_view name;
    Edit edit;
    ConnVM want;
  };
  // A badge needs a profile, then an active one, then a connection. A failed identity read shows
  // its error under the profile name. The expiry note is added only while the data is fresh. 150s
  // of stale data reads as "2 min".
  const Case cases[] = {
      {"locked without profiles",
       [](app::Snapshot& s) {
         s = WithoutSession(s);
         s.Profiles.clear();
         s.Locked = true;
       },
       {"locked", "No cluster", "Import a Tarvolin certificate to start"}},
      {"usable profiles but none active",
       [](app::Snapshot& s) { s = WithoutSession(s); },
       {"locked", "No cluster", "Pick a cluster in the list"}},
      {"session starting",
       [](app::Snapshot& s) {
         s = WithoutSession(s);
         s.Active = s.Profiles[0];
       },
       {"unknown", "ops@10.0.0.5:8443", "Connecting…"}},
      {"connected with a cluster name",
       [](app::Snapshot&) {},
       {"ok", "Paris (10.0.0.5:8443)", "Connected · RTT 12 ms · sync 14:03:09"}},
      {"round trip truncated, never grouped",
       [](app::Snapshot& s) { s.RTT = 1234999us; },
       {"ok", "Paris (10.0.0.5:8443)", "Connected · RTT 1234 ms · sync 14:03:09"}},
      {"connected cluster without a name shows the profile",
       [](app::Snapshot& s) { s.Session.Edit().Cluster.Name.clear(); },
       {"ok", "ops@10.0.0.5:8443", "Connected · RTT 12 ms · sync 14:03:09"}},
      {"name of an identity read that failed is not shown",
       [](app::Snapshot& s) {
         s.Connected = false;
         s.SummaryErr = Error("identity refused");
       },
       {"unknown", "ops@10.0.0.5:8443", "identity refused"}},
      {"certificate expiring soon",
       [](app::Snapshot& s) { s.Active->Status = certificates::Status::kExpiringSoon; },
       {"ok", "Paris (10.0.0.5:8443)",
        "Connected · RTT 12 ms · sync 14:03:09 — the certificate expires on 2030-01-02"}},
      {"stale summary",
       [](app::Snapshot& s) {
         s.SummaryFresh = live::kStale;
         s.SummaryAge = 150s;
         s.Active->Status = certificates::Status::kExpiringSoon;
       },
       {"stale", "Paris (10.0.0.5:8443)", "Old data (2 min) — the cluster stopped answering"}},
      {"summary error after earlier successes",
       [](app::Snapshot& s) {
         s.SummaryErr = Refused();
         s.SummaryFresh = live::kUnknown;
       },
       {"unknown", "Paris (10.0.0.5:8443)",
        "refresh of the cluster state failed on 10.0.0.5:8443: connection refused"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildConn(CtxOf(c.edit)), c.want) << c.name;
  }
}

TEST(BuildStatusTest, FiguresOfTheSummaryOrNotAvailable) {
  // The true flag marks a figure as missing, as opposed to a real value.
  const Val na{"not available", true};
  struct Case {
    std::string_view name;
    Edit edit;
    StatusVM want;
  };
  // The rates are shown with out first: 2500 gives "2.5 KB/s" in the third place. Failover with
  // lb-b listed in it shows lb-b. An empty StatusBar turns health and sockets into not available.
  const Case cases[] = {
      {"no summary",
       [](app::Snapshot& s) { s = WithoutSession(s); },
       {live::kUnknown, na, na, na, na, na, "", "1.4.2"}},
      {"summary without failover",
       [](app::Snapshot&) {},
       {live::kFresh, {"97%", false}, {"12,345", false}, {"2.5 KB/s", false}, {"1.5 KB/s", false},
        {"13 ms", false}, "lb-a", "1.4.2"}},
      {"failover owner holds the service; one rate and the figures missing",
       [](app::Snapshot& s) {
         s.SummaryFresh = live::kStale;
         s.Summary.Edit().LoadBalancer.Failover = model::Failover{true, "lb-b", "lb-a", true};
         s.Summary.Edit().LoadBalancer.BytesInRate.reset();
         s.Summary.Edit().LoadBalancer.LatencyMs.reset();
         s.Summary.Edit().StatusBar = {};
       },
       {live::kStale, na, na, {"2.5 KB/s", false}, na, na, "lb-b", "1.4.2"}},
      {"failover without an owner names the balancer",
       [](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.Failover = model::Failover{true, "", "", false}; },
       {live::kFresh, {"97%", false}, {"12,345", false}, {"2.5 KB/s", false}, {"1.5 KB/s", false},
        {"13 ms", false}, "lb-a", "1.4.2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildStatus(CtxOf(c.edit)), c.want) << c.name;
  }
}

TEST(BuildKPITest, CountsServingNodesAndNeedsBothRatesForThroughput) {
  struct Case {
    std::string_view name;
    Edit edit;
    KPIVM want;
  };
  // Throughput needs both rates: with one missing it is not available. An empty algorithm stays a
  // plain empty value, not a missing one. Serving count over total goes from 2 of 5 down to 0 of
  // 0.
  const Case cases[] = {
      {"no summary", [](app::Snapshot& s) { s = WithoutSession(s); }, KPIVM{}},
      {"up and partial serve, draining and the others do not",
       [](app::Snapshot&) {},
       {true, {"leastconn", false}, {"4.0 KB/s", false}, 2, 5, live::kFresh}},
      {"one byte rate missing",
       [](app::Snapshot& s) {
         s.Summary.Edit().LoadBalancer.BytesOutRate.reset();
         s.Summary.Edit().LoadBalancer.Algorithm.clear();
         s.SummaryFresh = live::kStale;
       },
       {true, {"", false}, {"not available", true}, 2, 5, live::kStale}},
      {"no nodes",
       [](app::Snapshot& s) { s.Summary.Edit().Nodes.clear(); },
       {true, {"leastconn", false}, {"4.0 KB/s", false}, 0, 0, live::kFresh}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildKPI(CtxOf(c.edit)), c.want) << c.name;
  }
}

TEST(BuildNavTest, ShownViewsInOrderWithActiveAndAvailableMarks) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::string want;  // id, then "*" when active and "-" when unavailable, each with ","
  };
  // The IT charter item appears only with both its feature and the balancer's flag. A missing
  // feature keeps its item but marks it unavailable. Before the identity is read, every item is
  // available. The profiles view is not an item, so none is active.
  const Case cases[] = {
      {"all features, IT charter reported", [](app::Snapshot&) {},
       "topology*,nodes,nodetable,telemetry,requests,events,actions,distribution,itcharter,settings,"
       "diagnostics,"},
      {"IT charter feature but the balancer does not report it",
       [](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.ITCharter = false; },
       "topology*,nodes,nodetable,telemetry,requests,events,actions,distribution,settings,diagnostics,"},
      {"balancer reports the IT charter but the feature is missing",
       [](app::Snapshot& s) { s.Features.Edit().erase("itcharter"); },
       "topology*,nodes,nodetable,telemetry,requests,events,actions,distribution,settings,diagnostics,"},
      {"connected without requests and history",
       [](app::Snapshot& s) {
         s.Features.Edit().erase("requests");
         s.Features.Edit().erase("history");
         s.View = "requests";
       },
       "topology,nodes,nodetable,telemetry-,requests*-,events,actions,distribution,itcharter,settings,"
       "diagnostics,"},
      {"identity not read yet: everything available",
       [](app::Snapshot& s) {
         s.Connected = false;
         s.Features.Edit().clear();
         s.View = "profiles";
       },
       "topology,nodes,nodetable,telemetry,requests,events,actions,distribution,settings,diagnostics,"},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf(c.edit);
    std::string got;
    for (const NavItem& item : BuildNav(ctx)) {
      // Builds a string such as "requests*-," for the active, unavailable requests item.
      got += item.ID + (item.Active ? "*" : "") + (item.Available ? "" : "-") + ",";
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(BuildNavTest, ItemsCarryTranslatedLabelsAndIcons) {
  const std::vector<NavItem> items = BuildNav(CtxOf([](app::Snapshot& s) {
    s.Settings.Language = "fr";
    s.View = "events";
  }));
  // Eleven items with French labels. Index 5 is events, the active view.
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0], (NavItem{"topology", "Topologie", "fa-project-diagram", false, true}));
  EXPECT_EQ(items[2], (NavItem{"nodetable", "Tableau des nœuds", "fa-table", false, true}));
  EXPECT_EQ(items[5].Icon, "fa-list-alt");
  EXPECT_TRUE(items[5].Active);
  EXPECT_EQ(items[10], (NavItem{"diagnostics", "Diagnostic", "fa-stethoscope", false, true}));
}

TEST(NavSignatureTest, ChangesOnlyWithTheSetOfShownViews) {
  // The signature ends with profiles and differs only in whether itcharter is shown. Feature
  // availability and the active view leave it unchanged.
  const std::string without =
      "topology,nodes,nodetable,telemetry,requests,events,actions,distribution,settings,diagnostics,"
      "profiles,";
  const std::string with =
      "topology,nodes,nodetable,telemetry,requests,events,actions,distribution,itcharter,settings,"
      "diagnostics,profiles,";
  struct Case {
    std::string_view name;
    Edit edit;
    std::string want;
  };
  const Case cases[] = {
      {"IT charter shown", [](app::Snapshot&) {}, with},
      {"IT charter not reported", [](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.ITCharter = false; },
       without},
      {"no session", [](app::Snapshot& s) { s = WithoutSession(s); }, without},
      {"another feature gone, another view active",
       [](app::Snapshot& s) {
         s.Features.Edit().erase("requests");
         s.View = "events";
       },
       with},
  };
  for (const Case& c : cases) {
    app::Snapshot s = Connected();
    c.edit(s);
    EXPECT_EQ(NavSignature(s), c.want) << c.name;
  }
}

TEST(BuildShellTest, LanguageTagAndSelectedOptions) {
  struct Case {
    std::string_view lang;
    std::string_view tag;
    size_t selected;  // index in the menu
  };
  // Eight menu entries in a fixed order. po, br and pol map to the tags pt-PT, pt-BR and pl.
  const Case cases[] = {{"fr", "fr", 0}, {"en", "en", 1}, {"de", "de", 2}, {"es", "es", 3},
                        {"it", "it", 4}, {"po", "pt-PT", 5}, {"br", "pt-BR", 6}, {"pol", "pl", 7}};
  for (const Case& c : cases) {
    const ShellVM vm = BuildShell(CtxOf([&](app::Snapshot& s) {
                                    s.Settings.Language = std::string(c.lang);
                                  }),
                                  Trusted());
    EXPECT_EQ(vm.Lang, c.tag) << c.lang;
    ASSERT_EQ(vm.Langs.size(), 8u) << c.lang;
    for (size_t i = 0; i < vm.Langs.size(); ++i) {
      EXPECT_EQ(vm.Langs[i].Selected, i == c.selected) << c.lang << " option " << i;
    }
    EXPECT_EQ(vm.Langs[c.selected].Code, c.lang);
  }
  // The po entry keeps code "po", is labelled "PT" and is selected.
  const ShellVM po = BuildShell(CtxOf([](app::Snapshot& s) { s.Settings.Language = "po"; }), {});
  EXPECT_EQ(po.Langs[5], (LangOption{"po", "PT", true}));
}

TEST(BuildShellTest, RefreshChoiceSelectedOnlyWhenItIsOneOfTheFive) {
  struct Case {
    int seconds;
    std::vector<Choice> want;
  };
  // Five choices, 2, 5, 10, 30 and 60. A setting of 7 matches none, so nothing is selected.
  const Case cases[] = {
      {10, {{2, false}, {5, false}, {10, true}, {30, false}, {60, false}}},
      {2, {{2, true}, {5, false}, {10, false}, {30, false}, {60, false}}},
      {7, {{2, false}, {5, false}, {10, false}, {30, false}, {60, false}}},
  };
  for (const Case& c : cases) {
    const ShellVM vm =
        BuildShell(CtxOf([&](app::Snapshot& s) { s.Settings.RefreshSeconds = c.seconds; }), {});
    EXPECT_EQ(vm.Refresh, c.want) << c.seconds;
  }
}

TEST(BuildShellTest, CopiesLockSearchAndTheBuiltPieces) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s = WithoutSession(s);
    s.Locked = true;
    s.Search = "par";
  });
  // The content is escaped once by EscapeText, and the shell must pass it through unchanged as
  // "&lt;content&gt;".
  const ShellVM vm = BuildShell(ctx, EscapeText("<content>"));
  EXPECT_TRUE(vm.Locked);
  EXPECT_EQ(vm.Search, "par");
  EXPECT_EQ(vm.Content.str(), "&lt;content&gt;");
  EXPECT_EQ(vm.Conn, BuildConn(ctx));
  EXPECT_EQ(vm.Status, BuildStatus(ctx));
  EXPECT_EQ(vm.KPI, BuildKPI(ctx));
  EXPECT_EQ(vm.Nav, BuildNav(ctx));
}

// Three patches, in the order badge, KPI strip, status bar, each equal to its own model rendered
// again.
TEST(ChromePatchesTest, ReplacesBadgeStripAndStatusBarInOrder) {
  const Ctx ctx = NewCtx(Connected());
  auto patches = ChromePatches(ctx);
  ASSERT_TRUE(patches.has_value()) << patches.error().message();
  ASSERT_EQ(patches->size(), 3u);
  const std::vector<Patch> want = {
      {"#conn", *RenderConn(BuildConn(ctx)), "", 0},
      {"#kpi", *RenderKPI(ctx, BuildKPI(ctx)), "", 0},
      {"#statusbar", *RenderStatusBar(ctx, BuildStatus(ctx)), "", 0},
  };
  EXPECT_EQ(*patches, want);
  for (const Patch& p : *patches) EXPECT_FALSE(p.HTML.empty()) << p.Selector;
}

// Without a summary the KPI patch is still sent, with empty HTML, so the strip on the page is
// emptied rather than left as it was.
TEST(ChromePatchesTest, KPIStripIsEmptyWithoutASummary) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) { s = WithoutSession(s); });
  auto patches = ChromePatches(ctx);
  ASSERT_TRUE(patches.has_value()) << patches.error().message();
  ASSERT_EQ(patches->size(), 3u);
  EXPECT_EQ((*patches)[1].Selector, "#kpi");
  EXPECT_TRUE((*patches)[1].HTML.empty());
}

TEST(NavPatchTest, OneReplacePatchOfTheNavigation) {
  for (const bool locked : {false, true}) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) { s.Locked = locked; });
    auto patches = NavPatch(ctx);
    ASSERT_TRUE(patches.has_value()) << patches.error().message();
    ASSERT_EQ(patches->size(), 1u);
    // The locked flag must reach the navigation model in both states.
    const Patch want{"#nav", *RenderNav(NavVM{ctx, locked, BuildNav(ctx)}), "", 0};
    EXPECT_EQ(patches->front(), want) << locked;
  }
}

TEST(FreshNoteTest, TextAndClassFollowTheFreshness) {
  struct Case {
    live::Freshness fresh;
    std::optional<int64_t> since;
    bool failing;
    std::string_view want;
  };
  // The CSS class follows the freshness. With since, the span carries data-since and a template
  // with {age} so the page can keep counting. A failing refresh without since falls back to "State
  // unknown".
  const Case cases[] = {
      {live::kFresh, {}, false, R"(<span class="age fresh">Updated 4 s ago</span>)"},
      {live::kStale, {}, false, R"(<span class="age stale">Old data: 4 s</span>)"},
      {live::kUnknown, {}, false, R"(<span class="age unknown">State unknown</span>)"},
      {live::kFresh, 1000, false,
       R"(<span class="age fresh" data-since="1000" data-tpl="Updated {age} ago">Updated 4 s ago</span>)"},
      // Refreshing fails: with data the note says how old it is, and counts on.
      {live::kUnknown, 1000, true,
       R"(<span class="age unknown" data-since="1000" data-tpl="Refresh failing: data from {age} ago">)"
       R"(Refresh failing: data from 4 s ago</span>)"},
      {live::kUnknown, {}, true, R"(<span class="age unknown">State unknown</span>)"},
  };
  const Ctx ctx = NewCtx(Connected());
  for (const Case& c : cases) {
    // "4 s" is passed as the age text, so every expected note contains it as given.
    auto note = RenderFreshNote(ctx, c.fresh, "4 s", c.since, c.failing);
    ASSERT_TRUE(note.has_value()) << c.fresh;
    EXPECT_EQ(note->str(), c.want) << c.fresh << " " << c.failing;
  }
}

}  // namespace
}  // namespace tarvolin::pages
