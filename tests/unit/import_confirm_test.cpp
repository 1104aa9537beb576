/*
 * Unit tests for the import page, the node-action confirmation dialog and the emergency-exit
 * message lookup. Each test builds a Ctx from an app::Snapshot through MakeCtx and passes it to a
 * Build* function to get a view model. That model is rendered to HTML, and the HTML is checked
 * only for substrings with Contains. Expected wording always comes from the context's translator,
 * so the tests pin structure and key names rather than catalog text. The same markup-like string
 * is fed into every text a cluster or profile can supply, to prove the renderers escape it.
 */
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "actions/types.h"
#include "app/snapshot.h"
#include "base/error.h"
#include "certificates/status.h"
#include "pages/confirm.h"
#include "pages/ctx.h"
#include "pages/import_view.h"
#include "pages/markup.h"
#include "support/scoped_time_zone.h"

namespace tarvolin::pages {
namespace {

using certificates::Status;

// Markup text that must never appear raw. Once rendered it must read as "&lt;img ...&gt;", so any
// "<img" left in the HTML means a field went out unescaped.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
// 2030-01-02 00:00:00 UTC.
constexpr TimePoint kNotAfter{std::chrono::seconds(1893542400)};
// Default profile id of 16 characters. Tests search for it in data-profile attributes and in the
// "test-" result region id.
constexpr std::string_view kID = "0123456789abcdef";

// Plain substring search used for every HTML check. Neither the order of fragments nor what
// surrounds a fragment is checked.
bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The snapshot shows the "profiles" view, and its clock is set 365 days before kNotAfter, so the
// default profile's end lies a year ahead. The profiles vector is moved into the snapshot.
Ctx MakeCtx(std::vector<app::ProfileView> profiles = {}, bool locked = false,
            std::string_view lang = "en") {
  app::Snapshot s;
  s.Now = kNotAfter - std::chrono::hours(24 * 365);
  s.Settings.Language = std::string(lang);
  s.View = "profiles";
  s.Locked = locked;
  s.Profiles = std::move(profiles);
  return NewCtx(std::move(s));
}

// The English text of a key that must exist.
std::string En(const Ctx& ctx, std::string_view key) {
  // This is a non-fatal check. A renamed or missing key is reported by name, and the test still
  // compares against whatever T returns.
  EXPECT_TRUE(ctx.T.Has(key)) << key;
  return ctx.T.T(key);
}

// File name and display text are fixed for every profile. Only status, active flag and id vary, so
// a test can look for those fixed strings in any row.
app::ProfileView Profile(Status status, bool active = false, std::string_view id = kID) {
  app::ProfileView p;
  p.ID = std::string(id);
  p.FileName = "ops.p12";
  p.Display = "ops@10.0.0.5:8443";
  p.Status = status;
  p.NotAfter = kNotAfter;
  p.Active = active;
  return p;
}

// If rendering fails, this records the error message and returns an empty string. Later Contains
// checks then fail instead of dereferencing an empty Result.
std::string Render(const ImportVM& vm) {
  Result<Trusted> html = RenderViewImport(vm);
  EXPECT_TRUE(html.has_value()) << (html ? "" : html.error().message());
  return html ? html->str() : std::string();
}

// ---- Import view --------------------------------------------------------------

TEST(BuildImportTest, FillsOneRowPerProfileWithTranslatedStatusClassAndUsability) {
  // Pins local time to UTC. kNotAfter falls at midnight UTC, so in a zone west of UTC the
  // formatted expiry would move to the previous day.
  testing::ScopedTimeZone utc("UTC0");
  struct Case {
    Status status;
    std::string_view text, cls;
    bool usable;
  };
  // One case per Status value, with the expected English label, badge class and usability. Only
  // kOK and kExpiringSoon are usable, and every unusable status shares "st-down".
  const Case cases[] = {
      {Status::kOK, "Valid", "st-up", true},
      {Status::kExpiringSoon, "Expiring soon", "st-draining", true},
      {Status::kExpired, "Expired", "st-down", false},
      {Status::kWrongConsole, "Not for this console", "st-down", false},
      {Status::kNoMetadata, "No console metadata", "st-down", false},
      {Status::kNoAuthority, "No cluster authority", "st-down", false},
      {Status::kUnreadable, "Unreadable", "st-down", false},
      {Status::kRejectedByCluster, "Rejected by the cluster", "st-down", false},
  };
  std::vector<app::ProfileView> profiles;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each id is 14 zeros followed by 10+i. For example, i=3 gives "...0013", so every row has a
    // distinct 16-character id. Only the profile at index 1 is marked active.
    app::ProfileView p = Profile(cases[i].status, i == 1, "00000000000000" + std::to_string(10 + i));
    p.Reason = "reason " + std::to_string(i);
    profiles.push_back(p);
  }
  const ImportVM vm = BuildImport(MakeCtx(profiles, /*locked=*/false));
  EXPECT_FALSE(vm.Locked);
  ASSERT_EQ(vm.Profiles.size(), std::size(cases));
  // Rows are compared by index, which also requires BuildImport to keep the snapshot's profile
  // order.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ProfileRow& row = vm.Profiles[i];
    // The status name is used only to label failure messages.
    const std::string name(certificates::StatusText(c.status));
    EXPECT_EQ(row.ID, profiles[i].ID) << name;
    EXPECT_EQ(row.File, "ops.p12") << name;
    EXPECT_EQ(row.Display, "ops@10.0.0.5:8443") << name;
    EXPECT_EQ(row.Status, c.text) << name;
    EXPECT_EQ(row.StatusClass, c.cls) << name;
    EXPECT_EQ(row.Usable, c.usable) << name;
    EXPECT_EQ(row.Reason, "reason " + std::to_string(i)) << name;
    // The expiry shows the date part only, formatted in the pinned UTC zone.
    EXPECT_EQ(row.Expiry, "2030-01-02") << name;
    EXPECT_EQ(row.Active, i == 1) << name;
  }
}

TEST(BuildImportTest, CopiesTheLockAndShowsADashForACertificateWithoutEnd) {
  testing::ScopedTimeZone utc("UTC0");
  app::ProfileView p = Profile(Status::kUnreadable);
  // A value-initialized TimePoint is how a profile says it has no end date. The row then shows an
  // em dash instead of a date.
  p.NotAfter = TimePoint{};
  const ImportVM vm = BuildImport(MakeCtx({p}, /*locked=*/true));
  EXPECT_TRUE(vm.Locked);
  ASSERT_EQ(vm.Profiles.size(), 1u);
  EXPECT_EQ(vm.Profiles[0].Expiry, "\u2014");
}

TEST(BuildImportTest, TranslatesTheStatusIntoTheConsoleLanguage) {
  // French texts are never written out. The test only checks that the row uses the French catalog
  // entry and that this entry differs from the English one.
  const Ctx fr = MakeCtx({Profile(Status::kExpired)}, false, "fr");
  const ImportVM vm = BuildImport(fr);
  ASSERT_EQ(vm.Profiles.size(), 1u);
  EXPECT_EQ(vm.Profiles[0].Status, fr.T.T("cert.expired"));
  EXPECT_NE(vm.Profiles[0].Status, MakeCtx().T.T("cert.expired"));
}

TEST(RenderViewImportTest, OffersOpenOnlyForAUsableProfileThatIsNotActive) {
  struct Case {
    std::string_view name;
    Status status;
    bool active;
    bool open;
  };
  // The Open action (hcSwitch) appears only for a usable profile that is not already active. The
  // Active badge follows the active flag alone.
  const Case cases[] = {
      {"valid, inactive", Status::kOK, false, true},
      {"expiring soon, inactive", Status::kExpiringSoon, false, true},
      {"valid, active", Status::kOK, true, false},
      {"expiring soon, active", Status::kExpiringSoon, true, false},
      {"expired", Status::kExpired, false, false},
      {"rejected by the cluster", Status::kRejectedByCluster, false, false},
  };
  for (const Case& c : cases) {
    // Each case renders a single profile carrying kID, so the data-profile attribute must match
    // kID exactly.
    const std::string html = Render(BuildImport(MakeCtx({Profile(c.status, c.active)})));
    EXPECT_EQ(Contains(html, "data-act=\"hcSwitch\" data-profile=\"0123456789abcdef\""), c.open)
        << c.name;
    EXPECT_EQ(Contains(html, "<span class=\"badge plain st-up\">Active</span>"), c.active)
        << c.name;
    // Test and remove are offered for every profile.
    EXPECT_TRUE(Contains(html, "data-act=\"hcTest\" data-profile=\"0123456789abcdef\"")) << c.name;
    EXPECT_TRUE(Contains(html, "data-act=\"hcRemove\" data-profile=\"0123456789abcdef\"")) << c.name;
  }
}

TEST(RenderViewImportTest, WritesTheImportControlsAndTheRegionsThePagePatches) {
  const Ctx ctx = MakeCtx({Profile(Status::kExpiringSoon)});
  const std::string html = Render(BuildImport(ctx));
  // Fragments that must appear, covering the page heading, pick, password and import controls, the
  // profile table headers, and the empty regions with ids ("picked", "import-result", "test-<id>")
  // that the page fills in later.
  const std::string wants[] = {
      "<i class=\"fa fa-id-card\" aria-hidden=\"true\"></i>" + En(ctx, "import.title") + "</h1>",
      "<button type=\"button\" class=\"btn\" data-act=\"hcPick\">",
      "<i class=\"fa fa-folder-open\" aria-hidden=\"true\"></i> " + En(ctx, "import.pick"),
      "<div id=\"picked\" class=\"muted\"></div>",
      "<label for=\"certpw\">" + En(ctx, "import.password") + "</label>",
      "<input id=\"certpw\" type=\"password\" maxlength=\"256\" autocomplete=\"off\" "
      "data-act=\"hcImport\" data-on=\"enter\">",
      "class=\"btn primary\" data-act=\"hcImport\">" + En(ctx, "import.button") + "</button>",
      "<div id=\"import-result\" class=\"result errline\"></div>",
      "<h3>" + En(ctx, "import.profiles") + "</h3><table class=\"dg\">",
      "<th>" + En(ctx, "import.col.cluster") + "</th><th>" + En(ctx, "import.col.file") +
          "</th><th>" + En(ctx, "import.col.status") + "</th><th>" +
          En(ctx, "import.col.expiry") + "</th><th></th>",
      "<td class=\"mono\">ops.p12</td>",
      "<span class=\"badge st-draining\">" + En(ctx, "cert.expiring_soon") + "</span>",
      "data-question=\"" + En(ctx, "import.remove_confirm") + "\" title=\"" +
          En(ctx, "import.remove") + "\"",
      "<i class=\"fa fa-trash-alt\" aria-hidden=\"true\"></i>",
      "<div id=\"test-0123456789abcdef\" class=\"result\"></div>",
  };
  // The whole HTML is printed with any missing fragment to make a mismatch easy to locate.
  for (const std::string& want : wants) EXPECT_TRUE(Contains(html, want)) << want << "\n" << html;
  // No "value=" may appear anywhere, so the rendered password input is always empty.
  EXPECT_FALSE(Contains(html, "value=")) << "the password field never carries a value";
  // An unlocked context must not show the locked banner.
  EXPECT_FALSE(Contains(html, En(ctx, "import.locked")));
}

TEST(RenderViewImportTest, LockedWithoutProfilesShowsTheBannerAndNoProfileTable) {
  const Ctx ctx = MakeCtx({}, /*locked=*/true);
  // RenderImportContent takes the Ctx directly. When locked with no profiles, it shows the info
  // banner and still renders the password field, but omits the table.
  Result<Trusted> html = RenderImportContent(ctx);
  ASSERT_TRUE(html.has_value());
  EXPECT_TRUE(Contains(html->str(), "class=\"banner info\" role=\"status\">" +
                                        En(ctx, "import.locked") + "</div>"));
  EXPECT_FALSE(Contains(html->str(), "<table"));
  EXPECT_TRUE(Contains(html->str(), "id=\"certpw\""));
}

TEST(RenderViewImportTest, SaysThatTheStoredProfilesWereUnreadableAndWhereTheirFileIsKept) {
  // A parent directory that must not leak into the notice. Only the vault's file name may be
  // shown.
  const std::filesystem::path config = std::filesystem::path("cfg") / "TarvolinConsole";
  struct Case {
    const char* name;
    // The members are a reason, a path and a flag. In the cases below, true pairs with the "moved"
    // message key and false with the "kept" key.
    vault::UnreadableVault lost;
    std::string key;
    std::string file;
  };
  // The second case uses kHostile as its reason, so the critical banner is also checked for
  // escaping.
  const Case cases[] = {
      {"moved aside",
       {"the user key could not open the vault", config / "profiles.vault.unreadable-20260305-140709",
        true},
       "import.vault_moved", "profiles.vault.unreadable-20260305-140709"},
      {"kept in place", {std::string(kHostile), config / "profiles.vault", false}, "import.vault_kept",
       "profiles.vault"},
  };
  for (const Case& c : cases) {
    for (std::string_view lang : {"en", "fr"}) {
      // UnreadableVault is not a MakeCtx parameter. The test therefore copies the snapshot out of
      // a fresh context, sets the field and builds a new Ctx from it.
      app::Snapshot s = *MakeCtx({}, /*locked=*/true, lang).S;
      s.UnreadableVault = c.lost;
      const Ctx ctx = NewCtx(std::move(s));
      const ImportVM vm = BuildImport(ctx);
      // The expected notice is built with Tf using the placeholders "reason" and "file". Wording
      // can change in the catalog, but the placeholder names and the substituted values are
      // pinned.
      EXPECT_EQ(vm.VaultNotice, ctx.T.Tf(c.key, "reason", c.lost.Reason, "file", c.file))
          << c.name << " " << lang;
      EXPECT_TRUE(Contains(vm.VaultNotice, c.file)) << c.name << " " << lang;
      EXPECT_FALSE(Contains(vm.VaultNotice, "cfg")) << c.name << ": the file name alone";
      const std::string html = Render(vm);
      EXPECT_TRUE(Contains(html, "<div class=\"banner crit\" role=\"alert\">")) << c.name;
      EXPECT_FALSE(Contains(html, "<img")) << c.name;
    }
  }
  // Without an unreadable vault, the notice is empty and no critical banner is rendered.
  EXPECT_EQ(BuildImport(MakeCtx({}, true)).VaultNotice, "");
  EXPECT_FALSE(Contains(Render(BuildImport(MakeCtx({}, true))), "banner crit"));
}

TEST(RenderViewImportTest, ShowsTheReasonOfAnUnusableCertificateUnderItsStatus) {
  app::ProfileView p = Profile(Status::kExpired);
  p.Reason = "the certificate expired on 2024-01-01";
  const Ctx ctx = MakeCtx({p});
  const std::string html = Render(BuildImport(ctx));
  // The reason sits in an errline div directly after the status badge, with nothing in between.
  EXPECT_TRUE(Contains(html, "<span class=\"badge st-down\">" + En(ctx, "cert.expired") +
                                 "</span><div class=\"errline\">" + p.Reason + "</div>"))
      << html;
  // Without a reason there is no error line.
  const std::string plain = Render(BuildImport(MakeCtx({Profile(Status::kOK)})));
  EXPECT_FALSE(Contains(plain, "class=\"errline\""));
}

// Every profile text is replaced with kHostile, including the ID, which also ends up inside
// attributes.
TEST(RenderViewImportTest, EscapesEveryProfileText) {
  app::ProfileView p = Profile(Status::kExpired);
  p.ID = std::string(kHostile);
  p.FileName = std::string(kHostile);
  p.Display = std::string(kHostile);
  p.Reason = std::string(kHostile);
  const std::string html = Render(BuildImport(MakeCtx({p})));
  EXPECT_FALSE(Contains(html, "<img")) << html;
  EXPECT_TRUE(Contains(html, "&lt;img src=x onerror=alert(1)&gt;"));
  // The ID must be escaped inside the id attribute of the test result region too, not only in text
  // content.
  EXPECT_TRUE(Contains(html, "id=\"test-&lt;img src=x onerror=alert(1)&gt;\""));
}

// ---- Confirmation dialog ------------------------------------------------------

actions::Prompt MakePrompt(std::string_view action, std::string_view state = "up") {
  // Node 7 with 1234 users, so the dialog's thousands separator shows as "1,234".
  actions::Prompt p;
  p.NodeID = 7;
  p.NodeName = "proxy-07";
  p.Address = "10.0.0.7";
  p.Port = 3128;
  p.State = std::string(state);
  p.Users = 1234;
  p.Action = std::string(action);
  return p;
}

// Works like Render: records the error and returns an empty string when the dialog fails to
// render.
std::string RenderDialog(const actions::Prompt& p, bool clusterStop, const Ctx& ctx) {
  Result<Trusted> html = RenderConfirm(ctx, p, clusterStop);
  EXPECT_TRUE(html.has_value()) << (html ? "" : html.error().message());
  return html ? html->str() : std::string();
}

TEST(BuildConfirmTest, FillsTheModelFromThePrompt) {
  const Ctx ctx = MakeCtx();
  actions::Prompt p = MakePrompt("drain", "partial");
  p.StateChanged = true;
  // The first argument is the cluster-stop flag. It is copied into vm.ClusterStop, as is
  // StateChanged from the prompt.
  const ConfirmVM vm = BuildConfirm(true, ctx, p);
  EXPECT_EQ(vm.NodeID, 7);
  EXPECT_EQ(vm.Node, "proxy-07");
  // Address and port are joined with a colon.
  EXPECT_EQ(vm.Address, "10.0.0.7:3128");
  EXPECT_EQ(vm.State, En(ctx, "state.partial"));
  EXPECT_EQ(vm.StateClass, "st-partial");
  // Val pairs the shown text with a flag. The flag is false for a real count, while a missing
  // count equals ctx.na().
  EXPECT_EQ(vm.Users, (Val{"1,234", false}));
  EXPECT_EQ(vm.Action, "drain");
  EXPECT_EQ(vm.ActionLabel, En(ctx, "action.drain"));
  EXPECT_EQ(vm.Consequence, En(ctx, "consequence.drain"));
  EXPECT_TRUE(vm.ClusterStop);
  EXPECT_TRUE(vm.StateChanged);
  // ExpectedState keeps the raw state from the prompt, not its translation. It is what the dialog
  // sends back as data-expected.
  EXPECT_EQ(vm.ExpectedState, "partial");
}

TEST(BuildConfirmTest, MissingUsersAreNotAvailableAndAnUnknownStateReadsUnknownButIsSentBackAsSeen) {
  const Ctx ctx = MakeCtx();
  // An unrecognised state falls back to the "st-unknown" class and the state.unknown label. Its
  // raw text is still passed through as ExpectedState.
  actions::Prompt p = MakePrompt("enable", "rebooting");
  p.Users.reset();
  const ConfirmVM vm = BuildConfirm(false, ctx, p);
  EXPECT_EQ(vm.Users, ctx.na());
  EXPECT_EQ(vm.StateClass, "st-unknown");
  EXPECT_EQ(vm.State, En(ctx, "state.unknown"));
  EXPECT_EQ(vm.ExpectedState, "rebooting");
  EXPECT_FALSE(vm.ClusterStop);
  EXPECT_FALSE(vm.StateChanged);
}

TEST(RenderConfirmTest, PlainFormStylesTheButtonAndConsequenceByAction) {
  struct Case {
    std::string_view action;
    std::string_view button;
    bool critical;
  };
  // enable and leave_ad_emergency get the primary button, and every other action the solid danger
  // button. out_of_service and leave_ad_emergency also get the critical consequence box.
  const Case cases[] = {
      {"enable", "btn primary", false},
      {"drain", "btn danger solid", false},
      {"disable", "btn danger solid", false},
      {"out_of_service", "btn danger solid", true},
      {"leave_ad_emergency", "btn primary", true},
  };
  const Ctx ctx = MakeCtx();
  for (const Case& c : cases) {
    const std::string action(c.action);
    const std::string html = RenderDialog(MakePrompt(c.action), false, ctx);
    const std::string label = En(ctx, "action." + action);
    // The title is the action label, an em dash, then the node name.
    EXPECT_TRUE(Contains(html, "<h2>" + label + " \u2014 proxy-07</h2>")) << action;
    EXPECT_TRUE(Contains(html, "<button type=\"button\" class=\"" + std::string(c.button) +
                                   "\" data-act=\"hcConfirm\" data-node=\"7\" data-action=\"" +
                                   action +
                                   "\" data-expected=\"up\" data-clusterstop=\"false\">" + label +
                                   "</button>"))
        << action << "\n" << html;
    const std::string box = c.critical ? "consequence crit" : "consequence";
    EXPECT_TRUE(Contains(html, "<div class=\"" + box + "\">" +
                                   En(ctx, "consequence." + action) + "</div>"))
        << action;
    // The AD emergency badge appears only in the leave_ad_emergency dialog. Every prompt here has
    // the same node state.
    EXPECT_EQ(Contains(html, En(ctx, "node.ad_emergency")), action == "leave_ad_emergency")
        << action;
    EXPECT_FALSE(Contains(html, "data-clusterstop=\"true\"")) << action;
  }
}

TEST(RenderConfirmTest, PlainFormListsNodeAddressStateAndUsers) {
  const Ctx ctx = MakeCtx();
  // The expected state badge is followed by the AD emergency badge inside the same dd element.
  const std::string html = RenderDialog(MakePrompt("leave_ad_emergency", "up"), false, ctx);
  const std::string wants[] = {
      "<div class=\"modal-back\"><div class=\"modal\" role=\"dialog\" aria-modal=\"true\">",
      "<dt>" + En(ctx, "confirm.node") + "</dt><dd>proxy-07</dd>",
      "<dt>" + En(ctx, "confirm.address") + "</dt><dd class=\"mono\">10.0.0.7:3128</dd>",
      "<dt>" + En(ctx, "confirm.state") + "</dt><dd><span class=\"badge st-up\">" +
          En(ctx, "state.up") + "</span> <span class=\"badge plain st-down\"><i class=\"fa "
          "fa-exclamation-triangle\" aria-hidden=\"true\"></i> " + En(ctx, "node.ad_emergency") +
          "</span></dd>",
      "<dt>" + En(ctx, "confirm.users") + "</dt><dd>1,234</dd>",
      "<button type=\"button\" class=\"btn\" data-act=\"hcCancel\" data-node=\"7\">" +
          En(ctx, "confirm.cancel") + "</button>",
  };
  for (const std::string& want : wants) EXPECT_TRUE(Contains(html, want)) << want << "\n" << html;
  // With StateChanged false, no changed-state warning is shown.
  EXPECT_FALSE(Contains(html, En(ctx, "confirm.state_changed")));
}

TEST(RenderConfirmTest, PlainFormWarnsOfAChangedStateAndShowsUnknownUsersAsNotAvailable) {
  const Ctx ctx = MakeCtx();
  actions::Prompt p = MakePrompt("drain");
  p.StateChanged = true;
  p.Users.reset();
  const std::string html = RenderDialog(p, false, ctx);
  EXPECT_TRUE(Contains(html, "<div class=\"banner warn\" role=\"alert\">" +
                                 En(ctx, "confirm.state_changed") + "</div>"));
  EXPECT_TRUE(Contains(html, "<dt>" + En(ctx, "confirm.users") + "</dt><dd class=\"na\">" +
                                 En(ctx, "na") + "</dd>"))
      << html;
}

// The cluster-stop form replaces the title, text, consequence and button label, and drops the
// detail list. It keeps the real action in data-action and sets data-clusterstop to true.
TEST(RenderConfirmTest, ClusterStopFormAsksToStopAllTrafficWithTheFlagSet) {
  const Ctx ctx = MakeCtx();
  const std::string html = RenderDialog(MakePrompt("drain"), true, ctx);
  const std::string wants[] = {
      "<h2 class=\"danger\"><i class=\"fa fa-exclamation-triangle\" aria-hidden=\"true\"></i>" +
          En(ctx, "confirm.stop_title") + "</h2>",
      "<p>" + ctx.T.Tf("confirm.stop_text", "node", "proxy-07") + "</p>",
      "<div class=\"consequence crit\">" + En(ctx, "confirm.stop_warning") + "</div>",
      "data-act=\"hcCancel\" data-node=\"7\"",
      "<button type=\"button\" class=\"btn danger solid\" data-act=\"hcConfirm\" data-node=\"7\" "
      "data-action=\"drain\" data-expected=\"up\" data-clusterstop=\"true\">" +
          En(ctx, "confirm.stop_button") + "</button>",
  };
  for (const std::string& want : wants) EXPECT_TRUE(Contains(html, want)) << want << "\n" << html;
  // Even without the detail list, the node name still reaches the page through the stop text.
  EXPECT_TRUE(Contains(html, "proxy-07"));
  EXPECT_FALSE(Contains(html, "<dl"));
  EXPECT_FALSE(Contains(html, "data-clusterstop=\"false\""));
}

TEST(RenderConfirmTest, EscapesEveryClusterText) {
  const Ctx ctx = MakeCtx();
  // The state is hostile too. It is echoed into data-expected and must come out escaped in both
  // dialog forms.
  actions::Prompt p = MakePrompt("drain", kHostile);
  p.NodeName = std::string(kHostile);
  p.Address = std::string(kHostile);
  for (bool clusterStop : {false, true}) {
    const std::string html = RenderDialog(p, clusterStop, ctx);
    EXPECT_FALSE(Contains(html, "<img")) << clusterStop << "\n" << html;
    EXPECT_TRUE(Contains(html, "data-expected=\"&lt;img src=x onerror=alert(1)&gt;\""))
        << clusterStop;
  }
}

// ---- Emergency exit message ---------------------------------------------------

Error Classified(std::string_view kind, std::string_view code) {
  // Builds a classified error in which only Kind and Code vary. What, Target, Cause and Status are
  // the same for every case.
  return Error(ClassifiedError{.Kind = std::string(kind), .What = "leave", .Target = "lb:8443",
                               .Code = std::string(code), .Cause = "x", .Status = 502});
}

TEST(ADActionMessageTest, GivesTheOperatorMessageOfAnEmergencyExitOutcome) {
  const Ctx ctx = MakeCtx();
  struct Case {
    std::string_view name;
    std::string_view action, outcome;
    std::optional<Error> err;
    std::string want;
  };
  // A message appears only for leave_ad_emergency. "unconfirmed" yields the unconfirmed text
  // whatever the error. Otherwise a code picks adleave.err.<code> when that key exists, even
  // through Wrap. Unknown or path-like codes, an empty code, a plain error and "confirmed" all
  // yield an empty string.
  const std::vector<Case> cases = {
      {"drain with a coded error", "drain", "refused", Classified("conflict", "node_unreachable"),
       ""},
      {"drain unconfirmed", "drain", "unconfirmed", std::nullopt, ""},
      {"unconfirmed", "leave_ad_emergency", "unconfirmed", std::nullopt,
       En(ctx, "adleave.unconfirmed")},
      {"unconfirmed with an error", "leave_ad_emergency", "unconfirmed",
       Error("verification interrupted"), En(ctx, "adleave.unconfirmed")},
      {"node unreachable", "leave_ad_emergency", "refused",
       Classified("conflict", "node_unreachable"), En(ctx, "adleave.err.node_unreachable")},
      {"not supported", "leave_ad_emergency", "failed", Classified("bad_response", "not_supported"),
       En(ctx, "adleave.err.not_supported")},
      {"wrapped coded error", "leave_ad_emergency", "refused",
       Classified("conflict", "state_changed").Wrap("leave"), En(ctx, "adleave.err.state_changed")},
      {"code without a key", "leave_ad_emergency", "refused", Classified("conflict", "weird"), ""},
      {"code naming another key", "leave_ad_emergency", "refused",
       Classified("conflict", "../unconfirmed"), ""},
      {"classified without a code", "leave_ad_emergency", "failed",
       Classified("unreachable", ""), ""},
      {"plain error", "leave_ad_emergency", "failed", Error("boom"), ""},
      {"confirmed", "leave_ad_emergency", "confirmed", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ADActionMessage(ctx.T, c.action, c.outcome, c.err), c.want) << c.name;
  }
}

TEST(ADActionMessageTest, SpeaksTheConsoleLanguage) {
  // The message must come from the catalog of the translator passed in, shown by comparing the
  // French result with the French and English entries.
  const Ctx fr = MakeCtx({}, false, "fr");
  const std::string msg = ADActionMessage(fr.T, "leave_ad_emergency", "refused",
                                          Classified("conflict", "unknown_node"));
  EXPECT_EQ(msg, fr.T.T("adleave.err.unknown_node"));
  EXPECT_NE(msg, MakeCtx().T.T("adleave.err.unknown_node"));
}

}  // namespace
}  // namespace tarvolin::pages
