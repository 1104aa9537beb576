/*
 * Checks the pieces that turn a snapshot into page updates. A Patch pairs a CSS id selector with
 * escaped HTML and an optional mode and cap, and PatchList gathers patches in order and fails as a
 * whole on the first failed render. EncodePatches writes the list as JSON text that must survive
 * being placed inside a script element and parse back unchanged. Lookup tables map node states,
 * certificate keys and action outcomes to badge classes, falling back to unknown. ChooseView turns
 * a view id and the lock flag into a View, and RenderView must give each View a headed page even
 * from an empty snapshot.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/snapshot.h"
#include "base/error.h"
#include "i18n/translator.h"
#include "pages/ctx.h"
#include "pages/dict.h"
#include "pages/markup.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "pages/status_classes.h"

namespace tarvolin::pages {
namespace {

// Goes through IdSelector and EscapeText so results compare equal to what PatchList builds; an
// empty mode and a max of 0 are the values ToJSON leaves out.
Patch Make(std::string_view id, std::string_view text, std::string mode = {}, int max = 0) {
  return Patch{IdSelector(id), EscapeText(text), std::move(mode), max};
}

TEST(PatchTest, JsonLeavesOutEmptyModeAndZeroMax) {
  EXPECT_EQ(ToJSON(Make("r-lb", "x")), nlohmann::json::parse(R"({"selector":"#r-lb","html":"x"})"));
  EXPECT_EQ(ToJSON(Make("req-body", "", "prepend", 5000)),
            nlohmann::json::parse(
                R"({"selector":"#req-body","html":"","mode":"prepend","max":5000})"));
  // Each field is dropped on its own: a max of 3 stays even though the mode is empty.
  EXPECT_EQ(ToJSON(Make("r-lb", "", "", 3)),
            nlohmann::json::parse(R"({"selector":"#r-lb","html":"","max":3})"));
}

TEST(PatchTest, EncodedListIsSafeInsideScriptAndReadsBackUnchanged) {
  Html h;
  // A closing script tag, markup characters and the two Unicode line and paragraph separators, all
  // of which the encoded text must hold only in escaped form.
  h.Open("td").Text("</script><b>&\u2028\u2029").Close();
  const auto html = std::move(h).Finish();
  ASSERT_TRUE(html.has_value());
  const std::vector<Patch> list = {Patch{"#r-events", *html, "", 0}, Make("r-lb", "ok")};
  const std::string text = EncodePatches(list);
  for (const std::string_view bad : {"<", ">", "&", "\u2028", "\u2029"}) {
    // The search is over raw bytes, so escaped forms pass while the parsed values at 149 still
    // hold the original characters.
    EXPECT_EQ(text.find(bad), std::string::npos) << "raw " << bad << " in " << text;
  }
  const auto back = nlohmann::json::parse(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]["html"], html->str());
  EXPECT_EQ(back[1], ToJSON(list[1]));
  EXPECT_EQ(EncodePatches({}), "[]");
}

TEST(PatchTest, InvalidUtf8IsReplacedRatherThanFailing) {
  // Byte 0xFF is not valid UTF-8; the output carries U+FFFD in its place instead of an error.
  const std::string text = EncodePatches({Make("r-lb", "a\xff" "b")});
  EXPECT_EQ(nlohmann::json::parse(text)[0]["html"], "a\uFFFDb");
}

// Follows the CSS identifier escaping rules: a leading digit becomes a hex escape with a trailing
// space ("7" gives "\37 "), a digit after a leading hyphen is escaped the same way, a lone hyphen
// is escaped, punctuation and spaces get a backslash, non-ASCII passes through, NUL becomes U+FFFD
// and a newline becomes "\a ".
TEST(PatchTest, IdSelectorsNameExactlyOneId) {
  const struct {
    std::string_view id;
    std::string_view want;
  } cases[] = {
      {"r-lb", "#r-lb"},
      {"node-detail-42", "#node-detail-42"},
      {"test-ab12_CD", "#test-ab12_CD"},
      {"7", "#\\37 "},
      {"-7x", "#-\\37 x"},
      {"-", "#\\-"},
      {"a b,#c", "#a\\ b\\,\\#c"},
      {"x\"]", "#x\\\"\\]"},
      {"é", "#é"},
      {std::string_view("a\0\n", 3), "#a\uFFFD\\a "},
  };
  for (const auto& c : cases) EXPECT_EQ(IdSelector(c.id), c.want) << c.id;
}

// Append takes either a vector of patches or a failed render; either kind of failure discards the
// patches before and after it.
TEST(PatchTest, ListKeepsOrderAndDropsEverythingOnTheFirstFailure) {
  PatchList ok;
  ok.Replace("conn", EscapeText("a"));
  ok.Prepend("req-body", EscapeText("b"), 5000);
  ok.Append(std::vector<Patch>{Make("kpi", "c")});
  const auto list = std::move(ok).Finish();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], Make("conn", "a"));
  EXPECT_EQ((*list)[1], Make("req-body", "b", "prepend", 5000));
  EXPECT_EQ((*list)[2], Make("kpi", "c"));

  PatchList broken;
  broken.Replace("conn", EscapeText("a"));
  broken.Replace("kpi", Fail("kpi: render failed"));
  broken.Replace("statusbar", EscapeText("c"));
  const auto failed = std::move(broken).Finish();
  ASSERT_FALSE(failed.has_value());
  // Finish returns the first failure's own message, not a wrapped one.
  EXPECT_EQ(failed.error().message(), "kpi: render failed");

  PatchList appended;
  appended.Replace("conn", EscapeText("a"));
  appended.Append(Fail("chrome failed"));
  EXPECT_FALSE(std::move(appended).Finish().has_value());
}

// Freshness "unknown" overrides even a known state, while "stale" keeps it. States match
// case-sensitively, so "UP" and "starting" fall back like the empty string.
TEST(StatusClassesTest, StateClassAndKeyFallBackToUnknown) {
  const struct {
    std::string_view state, freshness, cls, key;
  } cases[] = {
      {"draining", "stale", "st-draining", "state.draining"},
      {"draining", "unknown", "st-unknown", "state.unknown"},
      {"up", "fresh", "st-up", "state.up"},
      {"out_of_service", "fresh", "st-out_of_service", "state.out_of_service"},
      {"starting", "fresh", "st-unknown", "state.unknown"},
      {"", "fresh", "st-unknown", "state.unknown"},
      {"UP", "fresh", "st-unknown", "state.unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StateClass(c.state, c.freshness), c.cls) << c.state << "/" << c.freshness;
    EXPECT_EQ(StateKey(c.state, c.freshness), c.key) << c.state << "/" << c.freshness;
  }
  EXPECT_EQ(kNodeStates.front(), "up");
  EXPECT_EQ(kNodeStates.back(), "out_of_service");
}

// Of the certificate keys only "ok" and "expiring_soon" avoid st-down; a key outside the table,
// like an outcome of "cancelled" or "", gets st-unknown.
TEST(StatusClassesTest, CertificateAndOutcomeBadges) {
  const struct {
    std::string_view key, want;
  } certs[] = {{"ok", "st-up"},          {"expiring_soon", "st-draining"},
               {"expired", "st-down"},   {"wrong_console", "st-down"},
               {"no_metadata", "st-down"}, {"no_authority", "st-down"},
               {"unreadable", "st-down"}, {"rejected_by_cluster", "st-down"},
               {"bogus", "st-unknown"}},
    outcomes[] = {{"confirmed", "st-up"},  {"unconfirmed", "st-draining"},
                  {"refused", "st-down"},  {"failed", "st-down"},
                  {"cancelled", "st-unknown"}, {"", "st-unknown"}};
  for (const auto& c : certs) EXPECT_EQ(CertificateBadgeClass(c.key), c.want) << c.key;
  for (const auto& c : outcomes) EXPECT_EQ(OutcomeBadgeClass(c.key), c.want) << c.key;
}

TEST(DictTest, BuildsAnObjectFromPairsIgnoringATrailingKey) {
  // Keys and values alternate; the integer key 7 is written as "7", and the odd trailing
  // "dangling" has no value and is dropped.
  EXPECT_EQ(Dict("t", "14:03", "v", 2.5, 7, true, "dangling"),
            nlohmann::json::parse(R"({"t":"14:03","v":2.5,"7":true})"));
  EXPECT_EQ(Dict(), nlohmann::json::object());
  // A repeated key keeps its last value.
  EXPECT_EQ(Dict("k", 1, "k", 2), nlohmann::json::parse(R"({"k":2})"));
}

// A locked console shows import for any id; "profiles" is import's own id. Ids are matched
// exactly, so an empty, unknown or differently cased id gives topology.
TEST(RenderViewTest, LockedConsoleAndProfilesShowImportAndUnknownIdsShowTopology) {
  const struct {
    std::string_view id;
    bool locked;
    View want;
  } cases[] = {
      {"profiles", false, View::kImport},     {"nodes", true, View::kImport},
      {"", false, View::kTopology},           {"bogus", false, View::kTopology},
      {"topology", false, View::kTopology},   {"nodes", false, View::kNodes},
      {"nodetable", false, View::kNodeTable},
      {"events", false, View::kEvents},       {"actions", false, View::kActions},
      {"requests", false, View::kRequests},   {"settings", false, View::kSettings},
      {"itcharter", false, View::kITCharter}, {"telemetry", false, View::kTelemetry},
      {"diagnostics", false, View::kDiagnostics},
      {"distribution", false, View::kDistribution},
      {"Nodes", false, View::kTopology},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseView(c.id, c.locked), c.want) << c.id << (c.locked ? " locked" : "");
  }
  EXPECT_EQ(ViewID(View::kImport), "profiles");
  EXPECT_EQ(ViewID(View::kITCharter), "itcharter");
}

TEST(RenderViewTest, EveryViewRendersFromAnEmptySnapshot) {
  // A console that has just started knows nothing of its cluster yet: every
  // view must still render, each under its own heading.
  ASSERT_TRUE(i18n::Load().has_value());
  for (bool locked : {false, true}) {
    app::Snapshot s;
    s.Locked = locked;
    s.Settings.Language = "de";
    const Ctx ctx = NewCtx(std::move(s));
    for (View view : {View::kImport, View::kTopology, View::kNodes, View::kNodeTable,
                      View::kEvents, View::kActions,
                      View::kRequests, View::kSettings, View::kITCharter, View::kTelemetry,
                      View::kDiagnostics, View::kDistribution}) {
      // Each view gets an empty action journal; on failure the view id and error message are
      // printed.
      const auto html = RenderView(view, ActionJournal{}, ctx);
      ASSERT_TRUE(html.has_value()) << ViewID(view) << ": " << html.error().message();
      // Only "<h1" is searched, so a heading that carries attributes still counts.
      EXPECT_NE(html->str().find("<h1"), std::string::npos) << ViewID(view);
    }
  }
}

}  // namespace
}  // namespace tarvolin::pages
