/*
 * Tests the page asset helpers in two ways. Over fake asset tables, it checks that style sheets
 * join in a fixed cascade order, that an error names the first missing file, and how the app
 * script is read. Over the real embedded assets, it checks the fonts, icon glyphs and locale
 * lookup. FakeAssets wraps a map in the Lookup callable that JoinStyles and ReadAppJS take, so the
 * same helpers run on test data. The remaining tests read the built-in files through assets::Find
 * and compare them with what Styles, AppJS and Locale return.
 */
#include "web/page_assets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "assets/embedded.h"

namespace tarvolin::web {
namespace {

// The map is moved into the closure, so every returned string_view points into the closure's own
// copy and is valid only while that Lookup lives. std::less<> lets find take the string_view
// without building a string.
Lookup FakeAssets(std::map<std::string, std::string, std::less<>> files) {
  return [files = std::move(files)](std::string_view path) -> std::optional<std::string_view> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return std::string_view(it->second);
  };
}

TEST(WebTest, JoinsTheStyleSheetsInCascadeOrderOrNamesTheFirstMissingOne) {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> files;
    std::string want;  // the joined text, or the error message
    bool ok;
  };
  // Each map lists its sheets in a different order from the join, so the order must come from
  // JoinStyles: fonts, icons, then app, each followed by a newline, which gives "A\nB\nC\n". In
  // "theme missing", fonts and icons exist, so the error names app.css.
  const Case cases[] = {
      {"all present",
       {{"static/css/app.css", "C"}, {"static/css/icons.css", "B"}, {"static/css/fonts.css", "A"}},
       "A\nB\nC\n", true},
      {"fonts missing",
       {{"static/css/icons.css", "B"}, {"static/css/app.css", "C"}},
       "web: missing embedded static/css/fonts.css", false},
      {"theme missing",
       {{"static/css/fonts.css", "A"}, {"static/css/icons.css", "B"}},
       "web: missing embedded static/css/app.css", false},
  };
  for (const Case& c : cases) {
    Result<std::string> got = JoinStyles(FakeAssets(c.files));
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    // On failure the error message is compared where the text would be, so one expected string
    // covers both outcomes.
    EXPECT_EQ(c.ok ? *got : got.error().message(), c.want) << c.name;
  }
}

TEST(WebTest, AMissingPageScriptIsNamedInTheError) {
  Result<std::string_view> got = ReadAppJS(FakeAssets({{"static/css/app.css", "x"}}));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "web: missing embedded static/js/app.js");
  // The found view points into this Lookup's map, so the Lookup is kept in a variable that
  // outlives the check. A temporary would leave the view dangling.
  Lookup withScript = FakeAssets({{"static/js/app.js", "js"}});  // owns the bytes viewed
  Result<std::string_view> found = ReadAppJS(withScript);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "js");
}

TEST(WebTest, BuiltInStylesAreTheThreeEmbeddedSheetsInOrder) {
  const std::string& styles = Styles();
  std::string want;
  for (std::string_view path : kStyleSheets) {
    std::optional<std::string_view> sheet = assets::Find(path);
    ASSERT_TRUE(sheet.has_value()) << path;
    ASSERT_FALSE(sheet->empty()) << path;
    want.append(*sheet).push_back('\n');
  }
  EXPECT_EQ(styles, want);
  // Equal addresses across two calls show that Styles returns one stored string rather than
  // building it again.
  EXPECT_EQ(&Styles(), &styles) << "assembled once";

  std::optional<std::string_view> script = assets::Find("static/js/app.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(AppJS(), *script);
}

// The number of @font-face rules whose source is a WOFF2 font as a base64
// data URL of at least 1000 characters.
int DataUrlFaces(std::string_view css) {
  constexpr std::string_view kFace = "@font-face{";
  constexpr std::string_view kSrc = "src:url(data:font/woff2;base64,";
  int faces = 0;
  // Each rule is cut at its first closing brace. Searching again from at+1 moves on to the next
  // @font-face, so every rule is visited once.
  for (size_t at = css.find(kFace); at != std::string_view::npos; at = css.find(kFace, at + 1)) {
    std::string_view rule = css.substr(at, css.find('}', at) - at);
    size_t src = rule.find(kSrc);
    if (src == std::string_view::npos) continue;
    std::string_view data = rule.substr(src + kSrc.size());
    // len is the length of the base64 run. A face counts only when the run is at least 1000
    // characters and is followed directly by the woff2 format clause.
    size_t len = data.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
    if (len >= 1000 && data.substr(len).starts_with(") format(\"woff2\")")) ++faces;
  }
  return faces;
}

TEST(WebTest, FontSheetsEmbedEveryFaceAsAWoff2DataUrl) {
  struct Case {
    const char* sheet;
    int faces;
  };
  for (Case c : {Case{"static/css/fonts.css", 6}, Case{"static/css/icons.css", 2}}) {
    // A missing sheet reads as empty text, so the count check fails instead of value() throwing.
    std::string_view css = assets::Find(c.sheet).value_or("");
    EXPECT_EQ(DataUrlFaces(css), c.faces) << c.sheet;
    // No face may fetch a font over http.
    EXPECT_EQ(css.find("url(http"), std::string_view::npos) << c.sheet;
  }
  EXPECT_TRUE(assets::Find("static/fonts/OFL.txt").has_value()) << "the font licence travels with the fonts";
}

TEST(WebTest, EveryIconTheViewsUseHasAGlyphRule) {
  const char* kIcons[] = {
      "arrow-down", "arrow-up", "chart-line", "check", "chevron-right", "circle", "cube",
      "database", "eraser", "exchange-alt", "exclamation-triangle", "file-import", "filter",
      "folder-open", "heartbeat", "history", "id-card", "info-circle", "key", "list-alt", "lock",
      "microchip", "network-wired", "pause", "pause-circle", "pen", "play", "play-circle", "plus",
      "power-off", "project-diagram", "random", "save", "search", "server", "sliders-h", "sort",
      "sort-down", "sort-up", "spinner", "stethoscope", "stopwatch", "stream", "sync-alt", "table",
      "tachometer-alt", "times", "toggle-off", "toggle-on", "trash", "user", "user-check",
      "user-shield"};
  std::string_view css = assets::Find("static/css/icons.css").value_or("");
  for (const char* name : kIcons) {
    // Solid glyphs sit in the private use area, U+F000 to U+F8FF.
    std::string rule = ".fa-" + std::string(name) + "::before{content:\"\\f";
    size_t at = css.find(rule);
    ASSERT_NE(at, std::string_view::npos) << "fa-" << name;
    std::string_view code = css.substr(at + rule.size(), 4);
    // This returns 3 only when the first three characters are lowercase hex digits and the fourth
    // is not.
    EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), 3u) << "fa-" << name << ": " << code;
    EXPECT_EQ(code.back(), '"') << "fa-" << name;
  }
}

TEST(WebTest, LocaleReadsTheBuiltInFileOfACode) {
  std::optional<std::string_view> en = Locale("en");
  ASSERT_TRUE(en.has_value());
  EXPECT_EQ(*en, assets::Find("locales/en.json").value());
  EXPECT_FALSE(Locale("xx").has_value());
  // A path-shaped code must not reach the locale file, so Locale does not treat its argument as a
  // relative path.
  EXPECT_FALSE(Locale("../locales/en").has_value());
}

}  // namespace
}  // namespace tarvolin::web
