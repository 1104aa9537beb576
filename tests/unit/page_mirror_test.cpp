// The mirror of what the page shows: a region goes whole once, then as edits
// from the version the page has, and not at all while it does not change.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "html/html.h"
#include "pages/patch.h"
#include "ui/page_mirror.h"

namespace tarvolin::ui {
namespace {

using nlohmann::json;

// Builds a grid of twenty spans where only the fourth (index 3) holds the given text, so two
// regions with different texts differ in a single text node. inPlace chooses Refresh or Replace,
// and the mirror versions only the first. Returns the list's one patch, which assumes Finish
// succeeds.
pages::Patch Region(std::string_view id, std::string_view text, bool inPlace = true) {
  html::Html h;
  h.Open("div").Class("grid");
  for (int i = 0; i < 20; ++i) h.Open("span").Class("val").Text(i == 3 ? text : "fixed").Close();
  h.Close();
  pages::PatchList list;
  if (inPlace) {
    list.Refresh(id, std::move(h).Finish());
  } else {
    list.Replace(id, std::move(h).Finish());
  }
  return std::move(list).Finish()->front();
}

// Replacing "content" stands for switching views: in the tests below it makes every remembered
// region go whole again.
pages::Patch Content() {
  pages::PatchList list;
  list.Replace("content", html::EscapeText("other view"));
  return std::move(list).Finish()->front();
}

TEST(PageMirrorTest, ARegionGoesWholeOnceThenAsEditsFromThePagesVersion) {
  PageMirror mirror;
  const json first = mirror.Encode({Region("r-nodes", "1")});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["html"], Region("r-nodes", "1").HTML.str());
  EXPECT_EQ(first[0]["v"], 1);

  const json second = mirror.Encode({Region("r-nodes", "2")});
  // Path [0, 3] reaches the grid (first child of the region), then its fourth span, the one Region
  // fills with the text; base 1 is the version the page got in the first call.
  EXPECT_EQ(second, json::parse(R"([{"selector": "#r-nodes", "base": 1, "v": 2,
                                     "ops": [[[0, 3], "h", "2"]]}])"));
  // An unchanged region sends nothing and keeps version 2, so the next edit is based on 2, not 3.
  EXPECT_EQ(mirror.Encode({Region("r-nodes", "2")}), json::array()) << "nothing changed";
  EXPECT_EQ(mirror.Encode({Region("r-nodes", "3")})[0]["base"], 2);
}

TEST(PageMirrorTest, WhatReplacesARegionMakesItGoWholeAgain) {
  struct Case {
    const char* name;
    std::vector<pages::Patch> between;
  };
  const Case cases[] = {
      {"the content", {Content()}},
      {"the region replaced whole", {Region("r-nodes", "9", false)}},
  };
  for (const Case& c : cases) {
    PageMirror mirror;
    mirror.Encode({Region("r-nodes", "1"), Region("r-lb", "1")});
    const json between = mirror.Encode(c.between);
    // Neither a Replace of "content" nor a whole Replace of a region carries a version.
    EXPECT_FALSE(between[0].contains("v")) << c.name;
    const json next = mirror.Encode({Region("r-nodes", "2")});
    EXPECT_TRUE(next[0].contains("html")) << c.name;
    EXPECT_FALSE(next[0].contains("ops")) << c.name;
  }
  PageMirror mirror;
  mirror.Encode({Region("r-nodes", "1")});
  // Forget drops every remembered version, so the next Encode sends the region whole.
  mirror.Forget();
  EXPECT_TRUE(mirror.Encode({Region("r-nodes", "2")})[0].contains("html")) << "forgotten";
}

TEST(PageMirrorTest, EditsLargerThanTheRegionGoWhole) {
  PageMirror mirror;
  pages::PatchList list;
  list.Refresh("r-a", html::EscapeText("short"));
  mirror.Encode(std::move(list).Finish().value());
  pages::PatchList next;
  next.Refresh("r-a", html::EscapeText("other"));
  // "short" and "other" share no text, so the edits would outgrow the five-character HTML; it goes
  // whole, yet the version still advances to 2.
  const json sent = mirror.Encode(std::move(next).Finish().value());
  EXPECT_EQ(sent[0]["html"], "other");
  EXPECT_EQ(sent[0]["v"], 2);
}

TEST(PageMirrorTest, AdoptedRegionsAreEditedFromTheVersionTheContentGaveThem) {
  PageMirror mirror;
  mirror.Encode({Region("r-nodes", "0")});
  // Only the in-place Refresh gets a version; the Content patch adds no key to the returned
  // object.
  const json versions = mirror.Adopt({Content(), Region("r-nodes", "1")});
  ASSERT_EQ(versions.size(), 1u) << versions.dump() << ": only regions refreshed in place";
  ASSERT_TRUE(versions["#r-nodes"].is_number());
  const json next = mirror.Encode({Region("r-nodes", "2")});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]["base"], versions["#r-nodes"]);
  EXPECT_EQ(next[0]["ops"], json::parse(R"([[[0, 3], "h", "2"]])"));
}

}  // namespace
}  // namespace tarvolin::ui
