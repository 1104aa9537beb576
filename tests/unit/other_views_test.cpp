/*
 * Tests for the settings, IT charter, action journal, diagnostics and unavailable-notice pages.
 * Each test starts from one connected baseline snapshot, edits a few fields, and wraps the result
 * in a Ctx. It then checks either the view model from a Build function or the HTML from a Render
 * function that consumes that model. The region patch builders are checked to carry exactly what
 * the matching Render call produces. Expected clock texts assume UTC, which the global environment
 * sets before any test runs, and every page has a test that puts one markup string into each field
 * read from the cluster or the journal.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "actions/journal.h"
#include "app/snapshot.h"
#include "base/error.h"
#include "certificates/status.h"
#include "model/cluster_settings.h"
#include "model/itcharter.h"
#include "model/session.h"
#include "model/wire_time.h"
#include "pages/actions_view.h"
#include "pages/ctx.h"
#include "pages/diagnostics_view.h"
#include "pages/itcharter_view.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "pages/settings_view.h"
#include "pages/unavailable.h"
#include "support/scoped_time_zone.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// Clock and date texts in UTC for the whole program.
class UTCZone : public ::testing::Environment {
 public:
  // Runs once before all tests. Keeping the ScopedTimeZone for "UTC0" alive in a member holds that
  // zone until TearDown resets it, so expected texts such as 14:03:09 do not depend on the host's
  // zone.
  void SetUp() override { zone_ = std::make_unique<testing::ScopedTimeZone>("UTC0"); }
  void TearDown() override { zone_.reset(); }

 private:
  // Owned by the environment, so its lifetime spans the whole test run rather than a single test.
  std::unique_ptr<testing::ScopedTimeZone> zone_;
};
// Registering during static initialisation activates the environment without a custom main.
// GoogleTest takes ownership of the new object, and the returned pointer is kept only so that the
// call runs.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new UTCZone);

// 2024-03-07 14:03:09 UTC.
constexpr TimePoint kNow{std::chrono::seconds(1709820189)};
// The same instant in milliseconds, the unit of IT charter acceptance dates. Sessions below are
// offsets from it; for example, kNowMs - 90'000 is 14:01:39.
constexpr int64_t kNowMs = 1709820189000;

// A markup tag that would become an element if it were emitted as is. kHostileEscaped is the same
// text with only the angle brackets turned into entities, the form every escaping test expects.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
constexpr std::string_view kHostileEscaped = "&lt;img src=x onerror=alert(1)&gt;";

// A console connected to cluster "Paris" that offers every feature, with a
// fresh summary whose load balancer reports the IT charter.
app::Snapshot Connected() {
  app::Snapshot s;
  s.Now = kNow;
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.Settings.RefreshSeconds = 10;
  s.Version = "1.4.2";
  s.Locked = false;
  app::ProfileView p;
  p.ID = "p1";
  p.FileName = "ops.p12";
  p.Display = "ops@10.0.0.5:8443";
  p.Address = "10.0.0.5";
  p.Port = 8443;
  p.Status = certificates::Status::kOK;
  p.NotAfter = TimePoint{std::chrono::seconds(1893542400)};  // 2030-01-02
  p.Active = true;
  s.Profiles = {p};
  s.Active = p;
  s.Connected = true;
  // Session.Features is the list printed on the diagnostics features line. The separate Features
  // set below decides whether a view is offered, and tests erase from that set, not from this one.
  s.Session.Edit().Cluster = {"Paris", "lb-paris.example", "4.2.1", "2.8.5"};
  s.Session.Edit().Features = {"settings", "itcharter", "events"};
  s.Features.Edit() = {"settings", "itcharter", "events"};
  // 12.9 ms. Diagnostics show it truncated to whole milliseconds as "12 ms".
  s.RTT = 12900us;
  // BuildITCharter falls back to this summary flag when deciding whether the charter is disabled.
  s.Summary.Edit().LoadBalancer.ITCharter = true;
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  // One second before kNow, shown as "sync 14:03:08" on the diagnostics connection line.
  s.LastSync = kNow - 1s;
  s.ConfigDir = "/home/ops/.config/TarvolinConsole";
  s.LogDir = "/home/ops/.config/TarvolinConsole/logs";
  return s;
}

using Edit = std::function<void(app::Snapshot&)>;

// Each call starts from a fresh Connected() value, so edits never carry over between cases. The
// edit runs before NewCtx, so the Ctx sees the changed snapshot.
Ctx CtxOf(const Edit& edit) {
  app::Snapshot s = Connected();
  edit(s);
  return NewCtx(std::move(s));
}

// A plain substring search. Tests match exact markup fragments, so attribute order, quoting and
// spacing all have to agree.
bool Has(const std::string& html, std::string_view part) {
  return html.find(part) != std::string::npos;
}

// The hostile text is nowhere as markup and somewhere as escaped text.
void ExpectEscaped(const std::string& html, std::string_view name) {
  // Both checks are needed. The raw tag being absent alone would also pass if the field were
  // silently dropped from the page.
  EXPECT_FALSE(Has(html, kHostile)) << name;
  EXPECT_TRUE(Has(html, kHostileEscaped)) << name;
}

// A failed render is reported with its error message and yields an empty string. The following Has
// checks then fail instead of reading a missing value.
std::string Markup(const Result<Trusted>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? r->str() : std::string();
}

// ---- Unavailable notice ----

TEST(UnavailableTest, IsAWarningBannerWithAnInformationIcon) {
  // A no-op edit leaves the connected baseline unchanged.
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  const std::string html = Markup(RenderUnavailable(ctx));
  EXPECT_TRUE(Has(html, "class=\"banner warn\"")) << html;
  EXPECT_TRUE(Has(html, "fa fa-info-circle")) << html;
  EXPECT_TRUE(Has(html, "This view is not available on this cluster version.")) << html;
}

// ---- Cluster settings ----

model::Settings SampleSettings() {
  // std::nullopt for the enabled flag gives an item with no on/off badge. The third field of each
  // param is its translate flag.
  model::SettingItem timeouts{
      "timeouts", std::nullopt, {{"connect_s", "5", false}, {"client_s", "30", false}}};
  model::SettingItem algorithm{"performance", true, {{"algorithm", "leastconn", true}}};
  // Neither the section "mystery" nor the item "quantum_tunnel" has a translation, so both must
  // appear raw; "dns" in the same section still becomes "DNS".
  model::SettingItem unknownItem{"quantum_tunnel", false, {{"flux", "warp9", true}}};
  // An item with no enabled flag and no params, expected to produce empty state and text cells.
  model::SettingItem bare{"dns", std::nullopt, {}};
  return model::Settings{{
      {"backends", {timeouts, algorithm}},
      {"mystery", {unknownItem, bare}},
  }};
}

TEST(BuildSettingsTest, TranslatesKnownWordsAndShowsOthersRaw) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.ClusterSettings.Edit() = SampleSettings();
    s.HasSettings = true;
    s.SettingsFresh = live::kFresh;
  });
  // Known param keys become labels, so "connect_s" becomes "connect timeout (s)", and the params
  // of an item are joined with " · ". "leastconn" becomes "least connections" only because its
  // translate flag is true, and true/false/nullopt give "on", "off" and an empty state.
  const SettingsVM vm = BuildSettings(ctx);
  EXPECT_TRUE(vm.HasData);
  EXPECT_FALSE(vm.Unavailable);
  EXPECT_EQ(vm.Fresh, live::kFresh);
  EXPECT_EQ(vm.Err, "");
  const std::vector<SettingsSectionVM> want = {
      {"Backends",
       {{"Timeouts", "", "connect timeout (s) 5 \u00b7 client timeout (s) 30"},
        {"Performance", "on", "algorithm least connections"}}},
      {"mystery", {{"quantum_tunnel", "off", "flux warp9"}, {"DNS", "", ""}}},
  };
  EXPECT_EQ(vm.Sections, want);
}

TEST(BuildSettingsTest, ValueIsTranslatedOnlyWhenTheParamAsksForIt) {
  struct Case {
    std::string_view name;
    model::SettingParam param;
    std::string want;
  };
  // Covers all four combinations of the translate flag and known or unknown words; the key is
  // translated whenever the catalogue knows it.
  const Case cases[] = {
      {"translate flag with a known value", {"mode", "tcp", true}, "mode TCP"},
      {"translate flag with an unknown value", {"mode", "quic", true}, "mode quic"},
      {"known value without the flag stays raw", {"mode", "tcp", false}, "mode tcp"},
      {"unknown key shown raw", {"colour", "yes", true}, "colour yes"},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) {
      // A single section with one item holding only the case's param, so the row text is exactly
      // the label and the value.
      s.ClusterSettings.Edit().Sections = {{"service", {{"listen", std::nullopt, {c.param}}}}};
      s.HasSettings = true;
    });
    const SettingsVM vm = BuildSettings(ctx);
    // ASSERT stops this iteration before indexing when the row is missing.
    ASSERT_EQ(vm.Sections.size(), 1u) << c.name;
    ASSERT_EQ(vm.Sections[0].Rows.size(), 1u) << c.name;
    EXPECT_EQ(vm.Sections[0].Rows[0].Text, c.want) << c.name;
  }
}

// Under "fr" the catalogue has the logs section key, so tOr must return the translation and not
// the raw value. The missing key "nope" falls back to the raw text given.
TEST(TOrTest, FallsBackToTheRawValueOnlyWithoutATranslation) {
  app::Snapshot s = Connected();
  s.Settings.Language = "fr";
  const Ctx ctx = NewCtx(std::move(s));
  EXPECT_EQ(tOr(ctx, "settings.section.logs", "logs"), ctx.T.T("settings.section.logs"));
  EXPECT_NE(tOr(ctx, "settings.section.logs", "logs"), "logs");
  EXPECT_EQ(tOr(ctx, "settings.section.nope", "nope"), "nope");
}

TEST(RenderSettingsTest, ShowsLoadingBeforeTheFirstReadAndTheErrorAboveKeptData) {
  const Error refused(ClassifiedError{.Kind = "unreachable",
                                      .What = "settings",
                                      .Target = "10.0.0.5:8443",
                                      .Code = "",
                                      .Cause = "connection refused",
                                      .Status = 0});
  {
    // No settings read yet and no error, so the loading card is the only content and no error
    // banner appears.
    const std::string html = Markup(RenderRSettings(BuildSettings(CtxOf([](app::Snapshot&) {}))));
    EXPECT_TRUE(Has(html, "<div class=\"card muted\">Loading cluster settings…</div>")) << html;
    EXPECT_FALSE(Has(html, "banner crit")) << html;
  }
  {
    const std::string html = Markup(RenderRSettings(BuildSettings(CtxOf([&](app::Snapshot& s) {
      s.SettingsErr = refused;
      // kUnknown freshness becomes the "unknown" class on the card. The kept data is still drawn,
      // with the banner placed before it.
      s.SettingsFresh = live::kUnknown;
      s.ClusterSettings.Edit() = SampleSettings();
      s.HasSettings = true;
    }))));
    const size_t banner = html.find("banner crit");
    const size_t card = html.find("class=\"card settings unknown\"");
    ASSERT_NE(banner, std::string::npos) << html;
    ASSERT_NE(card, std::string::npos) << html;
    // Comparing positions enforces the order: the error banner comes first, then the last known
    // settings.
    EXPECT_LT(banner, card);
    EXPECT_TRUE(Has(html, "settings failed on 10.0.0.5:8443: connection refused")) << html;
    EXPECT_FALSE(Has(html, "Loading")) << html;
  }
}

TEST(RenderSettingsTest, DrawsOnOffBadgesAndTextPerRow) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.ClusterSettings.Edit() = SampleSettings();
    s.HasSettings = true;
    // kStale freshness becomes the "stale" class on each section card.
    s.SettingsFresh = live::kStale;
  });
  const std::string html = Markup(RenderRSettings(BuildSettings(ctx)));
  EXPECT_TRUE(Has(html, "<div class=\"card settings stale\"><h3>Backends</h3>")) << html;
  EXPECT_TRUE(Has(html,
                  "<div class=\"set-row\"><div class=\"set-label\">Performance</div>"
                  "<div class=\"set-value\"><span class=\"badge st-up\">On</span>"
                  "<span>algorithm least connections</span></div></div>"))
      << html;
  // An enabled value of false gives the plain set-off "Off" badge. True gives the st-up "On" badge
  // shown just above.
  EXPECT_TRUE(Has(html, "<span class=\"badge plain set-off\">Off</span><span>flux warp9</span>"))
      << html;
  // An item without "enabled" and without params has neither badge nor text.
  EXPECT_TRUE(Has(html, "<div class=\"set-label\">DNS</div><div class=\"set-value\"></div>"))
      << html;
}

// Each case puts the markup string into one field. The whole content is rendered, so the error
// banner path is covered along with the card.
TEST(RenderSettingsTest, EscapesEveryClusterText) {
  const std::string hostile(kHostile);
  const struct {
    std::string_view name;
    Edit edit;
  } cases[] = {
      {"section id", [&](app::Snapshot& s) { s.ClusterSettings.Edit().Sections = {{hostile, {}}}; }},
      {"item id",
       [&](app::Snapshot& s) {
         s.ClusterSettings.Edit().Sections = {{"logs", {{hostile, std::nullopt, {}}}}};
       }},
      {"param key and value",
       [&](app::Snapshot& s) {
         s.ClusterSettings.Edit().Sections = {
             {"logs", {{"dns", true, {{hostile, hostile, true}, {"mode", hostile, false}}}}}};
       }},
      {"error", [&](app::Snapshot& s) { s.SettingsErr = Error(hostile); }},
  };
  for (const auto& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) {
      // Set before the case's edit so the cards are drawn instead of the loading text.
      s.HasSettings = true;
      c.edit(s);
    });
    ExpectEscaped(Markup(RenderSettingsContent(ctx)), c.name);
  }
}

// The offered view shows its icon, lock and read-only label around the r-settings region that the
// patch builder replaces.
TEST(RenderSettingsTest, ViewShowsTheRegionOrOnlyTheNotice) {
  const std::string shown = Markup(RenderSettingsContent(CtxOf([](app::Snapshot&) {})));
  EXPECT_TRUE(Has(shown, "fa fa-sliders-h")) << shown;
  EXPECT_TRUE(Has(shown, "fa fa-lock")) << shown;
  EXPECT_TRUE(Has(shown, "Read-only")) << shown;
  EXPECT_TRUE(Has(shown, "<div id=\"r-settings\">")) << shown;
  EXPECT_FALSE(Has(shown, "not available on this cluster")) << shown;

  const std::string missing = Markup(RenderSettingsContent(CtxOf([](app::Snapshot& s) {
    // Without the feature the notice replaces the whole view, so no r-settings region remains for
    // a patch to target.
    s.Features.Edit().erase("settings");
    s.HasSettings = true;
  })));
  EXPECT_TRUE(Has(missing, "not available on this cluster")) << missing;
  EXPECT_FALSE(Has(missing, "r-settings")) << missing;
}

// ---- Patch builders ----

TEST(RegionPatchesTest, OnlyTheirOwnOfferedViewOnAnUnlockedConsole) {
  using Builder = Result<std::vector<Patch>> (*)(std::string_view, const Ctx&);
  // An empty wantSelector means the builder must return an empty patch list, not an error.
  struct Case {
    std::string_view name;
    Builder build;
    std::string_view view;
    Edit edit;
    std::string wantSelector;  // empty: no patch
  };
  const Edit none = [](app::Snapshot&) {};
  const Edit locked = [](app::Snapshot& s) { s.Locked = true; };
  const Edit noFeatures = [](app::Snapshot& s) { s.Features.Edit().clear(); };
  // Each builder is tried on its own view, on another view, on a locked console and with no
  // features offered. Only the first of the four yields a patch.
  const Case cases[] = {
      {"settings on its view", &SettingsPatches, "settings", none, "#r-settings"},
      {"settings on another view", &SettingsPatches, "itcharter", none, ""},
      {"settings while locked", &SettingsPatches, "settings", locked, ""},
      {"settings not offered", &SettingsPatches, "settings", noFeatures, ""},
      {"itcharter on its view", &ITCharterPatches, "itcharter", none, "#r-itcharter"},
      {"itcharter on another view", &ITCharterPatches, "settings", none, ""},
      {"itcharter while locked", &ITCharterPatches, "itcharter", locked, ""},
      {"itcharter not offered", &ITCharterPatches, "itcharter", noFeatures, ""},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf(c.edit);
    // Skipping is a successful empty result, so the value must be present in every case.
    const Result<std::vector<Patch>> patches = c.build(c.view, ctx);
    ASSERT_TRUE(patches.has_value()) << c.name;
    if (c.wantSelector.empty()) {
      EXPECT_TRUE(patches->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(patches->size(), 1u) << c.name;
    EXPECT_EQ((*patches)[0].Selector, c.wantSelector) << c.name;
    // A produced patch is expected to have an empty Mode.
    EXPECT_EQ((*patches)[0].Mode, "") << c.name;
  }
}

TEST(RegionPatchesTest, CarryTheRegionMarkup) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.ClusterSettings.Edit() = SampleSettings();
    s.HasSettings = true;
    s.ITCharter.Edit().Enabled = true;
    s.ITCharter.Edit().Sessions = {{"alice", 1, kNowMs}};
    s.HasITCharter = true;
  });
  // The patch HTML must equal a direct Render of the Build output. This keeps a patched region
  // identical to a full render of the same snapshot.
  const auto settings = SettingsPatches("settings", ctx);
  ASSERT_TRUE(settings.has_value() && settings->size() == 1);
  EXPECT_EQ((*settings)[0].HTML, *RenderRSettings(BuildSettings(ctx)));
  const auto itc = ITCharterPatches("itcharter", ctx);
  ASSERT_TRUE(itc.has_value() && itc->size() == 1);
  EXPECT_EQ((*itc)[0].HTML, *RenderRITCharter(BuildITCharter(ctx)));
}

// ---- IT charter ----

model::ITCharterPage SamplePage() {
  model::ITCharterPage page;
  page.Enabled = true;
  // Each charter is id, title, enabled flag and acceptance count. Charter 2 has an empty title,
  // which the expectations show as "Deleted charter #2"; charter 3 has a count of zero.
  page.Charters = {{1, "Charte 2024", true, 1234}, {2, "", false, 3}, {3, "Old", false, 0}};
  // Each session is user, charter id and acceptance time in milliseconds. A time of 0 stands for
  // an unknown date.
  page.Sessions = {
      {"Alice.Martin", 1, kNowMs - 90'000},     // 90 s ago
      {"bob", 2, kNowMs - 7'200'000},           // charter without a title
      {"Carol", 9, kNowMs - 1'000},             // charter not listed
      {"dave", 3, 0},                           // no date
      {"eve", 1, kNowMs + 3'600'000},           // in the future
  };
  // A total of 2500 with only five sessions, together with Truncated, gives the note "Only the 5
  // most recent acceptances of 2,500 are shown."
  page.Total = 2500;
  page.Truncated = true;
  return page;
}

// The sample page is applied before the caller's edit, so a case can replace any part of it,
// including the flags.
Ctx ITCharterCtx(const Edit& edit = [](app::Snapshot&) {}) {
  return CtxOf([&](app::Snapshot& s) {
    s.ITCharter.Edit() = SamplePage();
    s.HasITCharter = true;
    s.ITCharterFresh = live::kFresh;
    edit(s);
  });
}

TEST(BuildITCharterTest, CardsAndRowsFollowTheCharterList) {
  const ITCharterVM vm = BuildITCharter(ITCharterCtx());
  EXPECT_TRUE(vm.HasData);
  EXPECT_FALSE(vm.Disabled);
  EXPECT_TRUE(vm.Truncated);
  // Counts are formatted with thousands separators: 2500 gives "2,500", and 1234 gives "1,234" on
  // the cards.
  EXPECT_EQ(vm.Total, "2,500");
  EXPECT_EQ(vm.Shown, "5");
  const std::vector<ITCharterCardVM> wantCards = {
      {1, "Charte 2024", true, false, "1,234", 1234},
      {2, "Deleted charter #2", false, true, "3", 3},
      {3, "Old", false, false, "0", 0},
  };
  EXPECT_EQ(vm.Charters, wantCards);
  // Alice at 90 s shows 14:01:39 and "1 min ago", counting whole minutes. Bob at 7,200,000 ms
  // shows "2 h ago", and Carol's charter 9 is not listed, so it shows "#9". Dave's zero date
  // leaves date and age empty, while eve's future date keeps the date but has no age. The filter
  // key is the lowercased user and charter label.
  const std::vector<ITCharterRowVM> wantRows = {
      {"Alice.Martin", "Charte 2024", "2024-03-07 14:01:39", "1 min ago",
       "alice.martin charte 2024", false, false},
      {"bob", "Deleted charter #2", "2024-03-07 12:03:09", "2 h ago", "bob deleted charter #2",
       false, true},
      {"Carol", "#9", "2024-03-07 14:03:08", "1 s ago", "carol #9", false, true},
      {"dave", "Old", "", "", "dave old", true, false},
      {"eve", "Charte 2024", "2024-03-07 15:03:09", "", "eve charte 2024", false, false},
  };
  EXPECT_EQ(vm.Rows, wantRows);
}

TEST(BuildITCharterTest, FilterKeyLowersAccentedLetters) {
  const ITCharterVM vm = BuildITCharter(ITCharterCtx([](app::Snapshot& s) {
    // Accented capitals must be lowered too, so "ÉLODIE" and "CHARTE ÉTÉ" become "élodie" and
    // "charte été" in the key.
    s.ITCharter.Edit().Charters = {{1, "CHARTE ÉTÉ", true, 1}};
    s.ITCharter.Edit().Sessions = {{"ÉLODIE", 1, kNowMs}};
  }));
  ASSERT_EQ(vm.Rows.size(), 1u);
  EXPECT_EQ(vm.Rows[0].Filter, "élodie charte été");
  // A session stamped exactly kNowMs shows as "0 s ago".
  EXPECT_EQ(vm.Rows[0].Age, "0 s ago");
}

TEST(BuildITCharterTest, DisabledByThePageElseByTheSummary) {
  struct Case {
    std::string_view name;
    bool hasPage;
    bool pageEnabled;
    bool hasSummary;
    bool lbCharter;
    bool want;
  };
  // The cases show the rule: a page that was read and is disabled wins. Otherwise a present
  // summary whose load balancer reports no charter disables the view. With neither, it stays
  // enabled.
  const Case cases[] = {
      {"page read and disabled", true, false, true, true, true},
      {"page enabled, summary says off", true, true, true, false, true},
      {"page enabled, summary says on", true, true, true, true, false},
      {"page enabled, no summary", true, true, false, false, false},
      {"no page, summary says off", false, false, true, false, true},
      {"no page, summary says on", false, false, true, true, false},
      {"nothing known", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) {
      s.HasITCharter = c.hasPage;
      s.ITCharter.Edit().Enabled = c.pageEnabled;
      s.HasSummary = c.hasSummary;
      s.Summary.Edit().LoadBalancer.ITCharter = c.lbCharter;
    });
    EXPECT_EQ(BuildITCharter(ctx).Disabled, c.want) << c.name;
  }
}

TEST(RenderITCharterTest, ShowsExactlyOneOfDisabledLoadingOrContent) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::vector<std::string_view> want;
    std::vector<std::string_view> absent;
  };
  // Each case lists fragments that must appear and fragments that must not, so exactly one of the
  // banner, the spinner or the cards and table is present.
  const Case cases[] = {
      {"disabled hides the content",
       [](app::Snapshot& s) { s.Summary.Edit().LoadBalancer.ITCharter = false; },
       {"class=\"banner warn\"", "The IT charter is not enabled on this cluster."},
       {"itc-body", "itc-cards", "fa-spinner", "Only the"}},
      {"loading before the first read",
       [](app::Snapshot& s) {
         s.HasITCharter = false;
         // Resetting the page and clearing HasITCharter is the state before the first read, which
         // shows the spinner card.
         s.ITCharter.Edit() = {};
       },
       {"<div class=\"card muted\"><i class=\"fa fa-spinner fa-spin\"", "Loading IT charter"},
       {"itc-body", "itc-cards", "banner warn"}},
      {"content",
       [](app::Snapshot&) {},
       {"<div class=\"itc-cards\">", "<tbody id=\"itc-body\">",
        "Only the 5 most recent acceptances of 2,500 are shown."},
       {"fa-spinner", "not enabled"}},
      {"no acceptance",
       [](app::Snapshot& s) {
         // With no sessions, the cards still render but the table and the truncation note give way
         // to the "No acceptance recorded." card, even though Total stays 2500.
         s.ITCharter.Edit().Sessions.clear();
         s.ITCharter.Edit().Truncated = false;
       },
       {"<div class=\"card muted\">No acceptance recorded.</div>", "itc-cards"},
       {"itc-body", "Only the", "itc-shown"}},
  };
  for (const Case& c : cases) {
    const std::string html = Markup(RenderRITCharter(BuildITCharter(ITCharterCtx(c.edit))));
    for (std::string_view part : c.want) EXPECT_TRUE(Has(html, part)) << c.name << ": " << part;
    for (std::string_view part : c.absent) EXPECT_FALSE(Has(html, part)) << c.name << ": " << part;
  }
}

TEST(RenderITCharterTest, ErrorBannerStaysAboveTheLastKnownData) {
  const std::string html = Markup(RenderRITCharter(BuildITCharter(ITCharterCtx(
      [](app::Snapshot& s) { s.ITCharterErr = Error("itcharter read failed"); }))));
  const size_t banner = html.find("<div class=\"banner crit\"");
  ASSERT_NE(banner, std::string::npos) << html;
  EXPECT_LT(banner, html.find("itc-cards"));
  EXPECT_TRUE(Has(html, "itcharter read failed")) << html;
  EXPECT_TRUE(Has(html, "itc-body")) << html;
}

TEST(RenderITCharterTest, CardsAndRowsCarryTheirClassesAndFilterKeys) {
  const std::string html = Markup(RenderRITCharter(BuildITCharter(ITCharterCtx())));
  // The card takes the "fresh" class from ITCharterFresh. An enabled charter gets the st-up
  // "Enabled" badge, and a disabled one ("Old") gets the plain set-off "Disabled" badge.
  EXPECT_TRUE(Has(html,
                  "<div class=\"card itc-card fresh\"><div class=\"itc-title\">Charte 2024</div>"
                  "<div><b>1,234</b> acceptances</div>"
                  "<span class=\"badge st-up\">Enabled</span></div>"))
      << html;
  // A deleted charter has no enabled badge.
  EXPECT_TRUE(Has(html,
                  "<div class=\"card itc-card fresh itc-deleted\"><div class=\"itc-title\">"
                  "Deleted charter #2</div><div><b>3</b> acceptances</div></div>"))
      << html;
  EXPECT_TRUE(Has(html, "<span class=\"badge plain set-off\">Disabled</span>")) << html;
  EXPECT_TRUE(Has(html, "<table class=\"dg itc\">")) << html;
  // Each row's data-f attribute carries its lowercased filter key. The date and the age are
  // separated by a muted middle dot.
  EXPECT_TRUE(Has(html,
                  "<tr data-f=\"alice.martin charte 2024\"><td><i class=\"fa fa-user\" "
                  "aria-hidden=\"true\"></i> <b>Alice.Martin</b></td><td>Charte 2024</td>"
                  "<td><span class=\"mono\">2024-03-07 14:01:39</span>"
                  "<span class=\"muted\"> \u00b7 </span><span>1 min ago</span></td></tr>"))
      << html;
  // A charter id that is not listed is shown muted as "#9".
  EXPECT_TRUE(Has(html, "<td class=\"muted\">#9</td>")) << html;
  EXPECT_TRUE(Has(html, "<td><span class=\"muted\">Date unknown</span></td>")) << html;
  // Dated in the future: the date without an age.
  EXPECT_TRUE(Has(html, "<td><span class=\"mono\">2024-03-07 15:03:09</span></td>")) << html;
  // The itc-shown span is emitted empty, followed by the formatted total.
  EXPECT_TRUE(Has(html, "<span id=\"itc-shown\"></span> 2,500 acceptances")) << html;
}

TEST(RenderITCharterTest, CountedTextsTakeThePluralFormOfTheirCount) {
  // In the "en" catalogue, a count of 1 takes the singular form on the card and in the truncation
  // note. The total of 2,500 takes the plural.
  const std::string en = Markup(RenderRITCharter(BuildITCharter(ITCharterCtx([](app::Snapshot& s) {
    s.ITCharter.Edit().Charters = {{1, "A", true, 1}};
    s.ITCharter.Edit().Sessions = {{"alice", 1, kNowMs}};
  }))));
  EXPECT_TRUE(Has(en, "<b>1</b> acceptance</div>")) << en;
  EXPECT_TRUE(Has(en, "Only the 1 most recent acceptance of 2,500 is shown.")) << en;
  EXPECT_TRUE(Has(en, "</span> 2,500 acceptances</div>")) << en;

  const std::string pl = Markup(RenderRITCharter(BuildITCharter(ITCharterCtx([](app::Snapshot& s) {
    // The "pol" catalogue has more than two forms. Counts 1, 3 and 5 each pick a different word,
    // and 22 takes the same form as 3.
    s.Settings.Language = "pol";
    s.ITCharter.Edit().Charters = {{1, "A", true, 1}, {2, "B", true, 3}, {3, "C", true, 5}};
    s.ITCharter.Edit().Sessions = {{"alice", 1, kNowMs}, {"bob", 2, kNowMs}};
    s.ITCharter.Edit().Total = 22;
  }))));
  for (std::string_view part : {"<b>1</b> akceptacja</div>", "<b>3</b> akceptacje</div>",
                                "<b>5</b> akceptacji</div>",
                                "Wyświetlane są tylko 2 najnowsze akceptacje z 22.",
                                "</span> 22 akceptacje</div>"}) {
    EXPECT_TRUE(Has(pl, part)) << part << "\n" << pl;
  }
}

TEST(RenderITCharterTest, ViewHasTheFilterFieldThePageScriptReads) {
  const std::string html = Markup(RenderITCharterContent(ITCharterCtx()));
  EXPECT_TRUE(Has(html, "fa fa-user-check")) << html;
  EXPECT_TRUE(Has(html, "<p class=\"muted\">Users accept the IT charter")) << html;
  // The filter field has a fixed maxlength of 128 and carries data-act="hcITFilter", the hook the
  // expected markup names.
  EXPECT_TRUE(Has(html,
                  "<input id=\"itc-filter\" type=\"search\" maxlength=\"128\" "
                  "placeholder=\"Filter by user or charter\" spellcheck=\"false\" "
                  "autocomplete=\"off\" data-act=\"hcITFilter\">"))
      << html;
  EXPECT_TRUE(Has(html, "<div id=\"r-itcharter\">")) << html;

  const std::string missing = Markup(RenderITCharterContent(
      ITCharterCtx([](app::Snapshot& s) { s.Features.Edit().erase("itcharter"); })));
  EXPECT_TRUE(Has(missing, "not available on this cluster")) << missing;
  EXPECT_FALSE(Has(missing, "itc-filter")) << missing;
  EXPECT_FALSE(Has(missing, "r-itcharter")) << missing;
}

TEST(RenderITCharterTest, EscapesEveryClusterText) {
  const std::string hostile(kHostile);
  const struct {
    std::string_view name;
    Edit edit;
  } cases[] = {
      {"charter title", [&](app::Snapshot& s) { s.ITCharter.Edit().Charters[0].Title = hostile; }},
      {"user", [&](app::Snapshot& s) { s.ITCharter.Edit().Sessions[0].User = hostile; }},
      {"error", [&](app::Snapshot& s) { s.ITCharterErr = Error(hostile); }},
  };
  for (const auto& c : cases) {
    const std::string html = Markup(RenderITCharterContent(ITCharterCtx(c.edit)));
    ExpectEscaped(html, c.name);
  }
  // The filter key is an attribute value: its quote cannot end it.
  const std::string html = Markup(RenderRITCharter(BuildITCharter(ITCharterCtx(
      [](app::Snapshot& s) { s.ITCharter.Edit().Sessions[0].User = "x\" data-act=\"hcNav"; }))));
  EXPECT_FALSE(Has(html, "data-act=\"hcNav")) << html;
  EXPECT_TRUE(Has(html, "data-f=\"x&quot; data-act=&quot;hcnav charte 2024\"")) << html;
}

// ---- Action journal ----

actions::Record MakeRecord(std::string outcome, std::string certUser, std::string err = {}) {
  // Every record shares cluster, node, action, states and EndedAt = kNow. Only the outcome, the
  // certificate username and the error vary between tests.
  actions::Record r;
  r.ClusterName = "Paris";
  r.NodeName = "proxy-02";
  r.Action = "drain";
  r.WindowsUser = "CORP\\ops";
  r.CertUsername = std::move(certUser);
  r.PreviousState = "up";
  r.ObservedState = "draining";
  r.Outcome = std::move(outcome);
  r.Error = std::move(err);
  r.EndedAt = kNow;
  return r;
}

TEST(BuildActionLogTest, RowsTranslateTheJournalInOrder) {
  const std::vector<actions::Record> records = {
      MakeRecord("confirmed", "ops-admin"),
      MakeRecord("refused", "", "node is the last one serving"),
  };
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  // The read error is passed in alongside the records and shows as Err. A std::nullopt error gives
  // an empty Err, as the last check shows.
  const ActionLogVM vm =
      BuildActionLog(records, "/cfg/actions.jsonl", Error("line too long"), ctx);
  EXPECT_EQ(vm.Path, "/cfg/actions.jsonl");
  EXPECT_EQ(vm.Err, "line too long");
  // Rows keep journal order. The user column adds the certificate username in parentheses only
  // when it is not empty. Action, states and outcome are translated, and the outcome also picks a
  // badge class.
  const std::vector<ActionRow> want = {
      {"2024-03-07 14:03:09", "Paris", "proxy-02", "Drain", "CORP\\ops (ops-admin)", "Up",
       "Draining", "Confirmed", "st-up", ""},
      {"2024-03-07 14:03:09", "Paris", "proxy-02", "Drain", "CORP\\ops", "Up", "Draining",
       "Refused", "st-down", "node is the last one serving"},
  };
  EXPECT_EQ(vm.Rows, want);
  EXPECT_EQ(BuildActionLog({}, "p", std::nullopt, ctx).Err, "");
}

TEST(BuildActionLogTest, OutcomeClassIsEmptyForAnUnknownOutcome) {
  struct Case {
    std::string_view outcome;
    std::string_view want;
  };
  // Only the five listed outcomes map to a class. Any other text, including the empty string,
  // gives an empty class.
  const Case cases[] = {
      {"confirmed", "st-up"}, {"unconfirmed", "st-draining"}, {"refused", "st-down"},
      {"failed", "st-down"},  {"cancelled", "st-unknown"},    {"exploded", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionOutcomeClass(c.outcome), c.want) << c.outcome;
  }
}

TEST(RenderActionsTest, TableWithBadgesErrorLinesAndTheJournalPath) {
  const std::vector<actions::Record> records = {
      MakeRecord("failed", "ops-admin", "not sent: timeout"),
      MakeRecord("exploded", ""),
  };
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  const std::string html = Markup(RenderActionsContent(
      ActionJournal{records, "/cfg/actions.jsonl", Error("journal unreadable")}, ctx));
  EXPECT_TRUE(Has(html, "fa fa-history")) << html;
  EXPECT_TRUE(Has(html, "<span class=\"mono muted\">/cfg/actions.jsonl</span>")) << html;
  EXPECT_LT(html.find("journal unreadable"), html.find("<table class=\"dg\">")) << html;
  EXPECT_TRUE(Has(html, "<th>When</th><th>Cluster</th><th>Node</th><th>Action</th><th>User</th>"
                        "<th>Previous state</th><th>Observed state</th><th>Outcome</th>"))
      << html;
  EXPECT_TRUE(Has(html, "<td class=\"mono\">Paris</td>")) << html;
  EXPECT_TRUE(Has(html,
                  "<td><span class=\"badge st-down\">Failed</span>"
                  "<div class=\"errline\">not sent: timeout</div></td>"))
      << html;
  // An unknown outcome: a badge without a state class and its key as text.
  EXPECT_TRUE(Has(html, "<td><span class=\"badge\">outcome.exploded</span></td>")) << html;
  // With records present, neither the empty-journal text nor its raw key may appear.
  EXPECT_FALSE(Has(html, "alog.none")) << html;
  EXPECT_FALSE(Has(html, "No action has been taken")) << html;
}

TEST(RenderActionsTest, EmptyJournalSpansTheEightColumns) {
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  const std::string html = Markup(RenderActionsContent(ActionJournal{{}, "/cfg/a.jsonl", {}}, ctx));
  // The empty-journal row spans 8 columns, matching the eight header cells checked in the test
  // above.
  EXPECT_TRUE(Has(html,
                  "<tbody><tr><td class=\"muted\" colspan=\"8\">"
                  "No action has been taken from this console yet.</td></tr></tbody>"))
      << html;
  EXPECT_FALSE(Has(html, "banner crit")) << html;
}

TEST(RenderActionsTest, EscapesEveryJournalText) {
  const std::string hostile(kHostile);
  using Field = std::string actions::Record::*;
  const struct {
    std::string_view name;
    // A pointer to member lets one loop overwrite each string field of a fresh record in turn.
    Field field;
  } cases[] = {
      {"cluster", &actions::Record::ClusterName}, {"node", &actions::Record::NodeName},
      {"action", &actions::Record::Action},       {"windows user", &actions::Record::WindowsUser},
      {"cert user", &actions::Record::CertUsername}, {"state", &actions::Record::ObservedState},
      {"outcome", &actions::Record::Outcome},     {"error", &actions::Record::Error},
  };
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  for (const auto& c : cases) {
    std::vector<actions::Record> records = {MakeRecord("confirmed", "x")};
    // Overwriting Outcome also covers the unknown-outcome path, where the text is shown through
    // the key "outcome." followed by the value.
    records[0].*c.field = hostile;
    ExpectEscaped(Markup(RenderActionsContent(ActionJournal{records, "/p", {}}, ctx)), c.name);
  }
  // The journal path and the read error are also written into the page, so both must be escaped.
  ExpectEscaped(Markup(RenderActionsContent(ActionJournal{{}, hostile, Error(hostile)}, ctx)),
                "path and read error");
}

// ---- Diagnostics ----

std::vector<std::string> Keys(const DiagVM& vm) {
  // Only the keys, in order, so tests can compare which lines appear and in what sequence without
  // their values.
  std::vector<std::string> keys;
  for (const KV& line : vm.Lines) keys.push_back(line.Key);
  return keys;
}

TEST(BuildDiagnosticsTest, ConnectedConsoleListsEveryLineInOrder) {
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    // LastRefresh is indexed by the Source enum. Summary at kNow - 75s shows on the topology line
    // as "14:01:54 (1 min)", and Events at kNow - 3s shows as "14:03:06 (3 s)". Sources left unset
    // show an em dash.
    s.LastRefresh[static_cast<size_t>(app::Source::Summary)] = kNow - 75s;
    s.LastRefresh[static_cast<size_t>(app::Source::Events)] = kNow - 3s;
  });
  const DiagVM vm = BuildDiagnostics(ctx);
  EXPECT_EQ(vm.LogDir, "/home/ops/.config/TarvolinConsole/logs");
  // The connection line joins cluster name, address:port, state, RTT truncated to 12 ms and the
  // sync time. Its class is "ok" when connected.
  const std::vector<KV> want = {
      {"diag.connection", "Paris (10.0.0.5:8443) \u2014 Connected · RTT 12 ms · sync 14:03:08",
       "ok"},
      {"diag.certificate", "ops@10.0.0.5:8443 (ops.p12)", ""},
      {"diag.expiry", "2030-01-02", ""},
      {"diag.cluster", "Paris (lb-paris.example)", ""},
      {"diag.pelorin_version", "4.2.1", ""},
      {"diag.haproxy_version", "2.8.5", ""},
      {"diag.features", "settings, itcharter, events", ""},
      {"diag.rtt", "12 ms", ""},
      {"diag.refresh", "10 s", ""},
      {"diag.last.topology", "14:01:54 (1 min)", ""},
      {"diag.last.telemetry", "\u2014", ""},
      {"diag.last.requests", "\u2014", ""},
      {"diag.last.events", "14:03:06 (3 s)", ""},
      {"diag.console_version", "1.4.2", ""},
      {"diag.config_dir", "/home/ops/.config/TarvolinConsole", ""},
      {"diag.log_dir", "/home/ops/.config/TarvolinConsole/logs", ""},
  };
  EXPECT_EQ(vm.Lines, want);
}

TEST(BuildDiagnosticsTest, LinesDependOnProfileAndConnection) {
  struct Case {
    std::string_view name;
    Edit edit;
    std::vector<std::string> want;
  };
  // These nine lines appear whether or not a profile is active or connected.
  const std::vector<std::string> always = {
      "diag.rtt",           "diag.refresh",         "diag.last.topology", "diag.last.telemetry",
      "diag.last.requests", "diag.last.events",     "diag.console_version", "diag.config_dir",
      "diag.log_dir"};
  // Prefixes the lines that depend on the case to the always-present tail, keeping the expected
  // order.
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), always.begin(), always.end());
    return head;
  };
  const Case cases[] = {
      {"profile active, session not connected",
       [](app::Snapshot& s) { s.Connected = false; },
       with({"diag.connection", "diag.certificate", "diag.expiry"})},
      {"no profile active",
       [](app::Snapshot& s) {
         s.Active.reset();
         s.Connected = false;
       },
       with({"diag.connection"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Keys(BuildDiagnostics(CtxOf(c.edit))), c.want) << c.name;
  }
  const DiagVM none = BuildDiagnostics(CtxOf([](app::Snapshot& s) {
    s.Active.reset();
    s.Connected = false;
  }));
  // With no profile active, only the connection line heads the list, and it carries the "locked"
  // class.
  EXPECT_EQ(none.Lines[0].Class, "locked");
}

TEST(RenderDiagnosticsTest, KeyValueListWithClassesAndTheLogFolderButton) {
  const std::string html = Markup(RenderDiagnosticsContent(CtxOf([](app::Snapshot&) {})));
  EXPECT_TRUE(Has(html, "fa fa-stethoscope")) << html;
  EXPECT_TRUE(Has(html,
                  "<button type=\"button\" class=\"btn small\" data-act=\"hcOpenLogs\">"
                  "<i class=\"fa fa-folder-open\" aria-hidden=\"true\"></i> Open log folder"
                  "</button>"))
      << html;
  EXPECT_TRUE(Has(html, "<div id=\"r-diag\"><div class=\"card\"><dl class=\"kv diag\">")) << html;
  // The first key is rendered as a dt with its translated label, and the line's class becomes the
  // dd class.
  EXPECT_TRUE(Has(html, "<dt>Connection</dt><dd class=\"ok\">Paris (10.0.0.5:8443)")) << html;
  EXPECT_TRUE(Has(html, "<dt>Round-trip time</dt><dd>12 ms</dd>")) << html;
}

// Each case puts the markup string into one cluster, session or profile field, or into the summary
// error, and then renders the whole diagnostics view.
TEST(RenderDiagnosticsTest, EscapesEveryClusterAndProfileText) {
  const std::string hostile(kHostile);
  const struct {
    std::string_view name;
    Edit edit;
  } cases[] = {
      {"cluster name", [&](app::Snapshot& s) { s.Session.Edit().Cluster.Name = hostile; }},
      {"hostname", [&](app::Snapshot& s) { s.Session.Edit().Cluster.Hostname = hostile; }},
      {"versions", [&](app::Snapshot& s) { s.Session.Edit().Cluster.HAProxyVersion = hostile; }},
      {"features", [&](app::Snapshot& s) { s.Session.Edit().Features = {hostile}; }},
      {"profile file", [&](app::Snapshot& s) { s.Active->FileName = hostile; }},
      {"summary error", [&](app::Snapshot& s) { s.SummaryErr = Error(hostile); }},
  };
  for (const auto& c : cases) {
    ExpectEscaped(Markup(RenderDiagnosticsContent(CtxOf(c.edit))), c.name);
  }
}

}  // namespace
}  // namespace tarvolin::pages
