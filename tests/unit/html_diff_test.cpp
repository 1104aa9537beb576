// The edits between two renderings of a region: what the page must change in
// place, and where a change of structure makes an element go whole.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "html/diff.h"
#include "html/html.h"
#include "html/list_diff.h"

namespace tarvolin::html {
namespace {

using K = DiffOp::Kind;

DiffOp Inner(std::vector<uint32_t> path, std::string markup) {
  return DiffOp{std::move(path), K::kInner, {}, std::move(markup)};
}
DiffOp Set(std::vector<uint32_t> path, std::string name, std::string value) {
  return DiffOp{std::move(path), K::kSetAttr, std::move(name), std::move(value)};
}
DiffOp Remove(std::vector<uint32_t> path, std::string name) {
  return DiffOp{std::move(path), K::kRemoveAttr, std::move(name), {}};
}

// A node card as the views write one, with `users`, `cls` and `load` filled in.
std::string Card(std::string_view cls, std::string_view users, std::string_view load) {
  return std::string("<div id=\"node-7\" class=\"card node ") + std::string(cls) +
         "\"><div class=\"node-head\"><span class=\"name\">proxy-7</span></div>"
         "<div class=\"node-figs\"><div><span class=\"label\">Users</span><span class=\"val\">" +
         std::string(users) +
         "</span></div></div><div><span class=\"label\">Load</span> <span class=\"val\">" +
         std::string(load) + "</span></div></div>";
}

struct Case {
  std::string_view name;
  std::string before;
  std::string after;
  std::vector<DiffOp> want;
};

TEST(HtmlDiffTest, EditsAreTheSmallestThatKeepTheStructure) {
  const std::string grid = "<div class=\"grid\">" + Card("fresh", "12", "40 %");
  const Case cases[] = {
      {"nothing changed", Card("fresh", "12", "40 %"), Card("fresh", "12", "40 %"), {}},
      {"a figure: the inner markup of its element",
       Card("fresh", "12", "40 %"), Card("fresh", "13", "40 %"), {Inner({0, 1, 0, 1}, "13")}},
      {"two figures and a class, in document order",
       Card("fresh", "12", "40 %"), Card("stale", "13", "41 %"),
       {Set({0}, "class", "card node stale"), Inner({0, 1, 0, 1}, "13"), Inner({0, 2, 1}, "41 %")}},
      {"a text beside elements sends its element whole",
       "<p><b>a</b> x</p>", "<p><b>b</b> y</p>", {Inner({0}, "<b>b</b> y")}},
      {"text beside elements counts no index: the second span is child 1",
       "<p>x<i>1</i> <i>2</i></p>", "<p>x<i>1</i> <i>3</i></p>", {Inner({0, 1}, "3")}},
      {"a child more sends the parent whole",
       grid + "</div>", grid + Card("fresh", "1", "2 %") + "</div>",
       {Inner({0}, Card("fresh", "12", "40 %") + Card("fresh", "1", "2 %"))}},
      {"another element at the top sends the region whole",
       "<div>a</div>", "<span>a</span>", {Inner({}, "<span>a</span>")}},
      {"text of the region itself sends it whole", "a<b>x</b>", "c<b>x</b>",
       {Inner({}, "c<b>x</b>")}},
      {"attributes added, changed, removed; values unescaped",
       "<a title=\"x\" data-k=\"1\" hidden>q</a>",
       "<a title=\"&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;\" data-n=\"2\">q</a>",
       {Set({0}, "title", "<b> & \"c\" 'd'"), Set({0}, "data-n", "2"), Remove({0}, "data-k"),
        Remove({0}, "hidden")}},
      {"a value read otherwise by the parser sends the parent whole",
       "<p><a title=\"x\">q</a></p>", "<p><a title=\"&copy;\">q</a></p>",
       {Inner({0}, "<a title=\"&copy;\">q</a>")}},
      {"void and self-closed elements hold no children",
       "<div><input value=\"1\"><svg><path d=\"M0\"/><text>a</text></svg></div>",
       "<div><input value=\"2\"><svg><path d=\"M1\"/><text>b</text></svg></div>",
       {Set({0, 0}, "value", "2"), Set({0, 1, 0}, "d", "M1"), Inner({0, 1, 1}, "b")}},
      {"an empty element that gets text", "<span class=\"v\"></span>", "<span class=\"v\">1</span>",
       {Inner({0}, "1")}},
      {"edits inside an element sent whole are dropped",
       "<div><p class=\"a\">1</p>x</div>", "<div><p class=\"b\">2</p>y</div>",
       {Inner({0}, "<p class=\"b\">2</p>y")}},
      {"an attribute and the element sent whole below it",
       "<ul class=\"a\"><li>1</li></ul>", "<ul class=\"b\"><li>1</li><li>2</li></ul>",
       {Set({0}, "class", "b"), Inner({0}, "<li>1</li><li>2</li>")}},
      {"markup that ends early sends the region whole", "<div><p>1</p></div>", "<div><p>2</p>",
       {Inner({}, "<div><p>2</p>")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiffMarkup(c.before, c.after), c.want) << c.name;
  }
}

TEST(HtmlDiffTest, ContentPathFindsTheElementWhoseStartTagEndsThere) {
  const std::string m =
      "<div class=\"card\"><span>a</span><br><div><svg><path d=\"M0\"/><path/></svg>"
      "<i>x</i></div></div>";
  struct Case {
    std::string_view after;  // the start tag that ends at the offset
    std::optional<std::vector<uint32_t>> want;
  };
  const Case cases[] = {
      {"<div class=\"card\">", std::vector<uint32_t>{}},
      {"<span>", std::vector<uint32_t>{0}},
      // The void br counts as a child: the next div is the third.
      {"<br><div>", std::vector<uint32_t>{2}},
      {"<svg>", std::vector<uint32_t>{2, 0}},
      // Self-closed paths are children without content.
      {"<i>", std::vector<uint32_t>{2, 1}},
      {"<path d=\"M0\"/>", std::nullopt},
      {"a</span>", std::nullopt},  // inside text
  };
  for (const Case& c : cases) {
    const size_t offset = m.find(c.after) + c.after.size();
    EXPECT_EQ(ContentPath(m, offset), c.want) << c.after;
  }
}

// A grid of cards whose figures and load are slots, and the layout its
// writer records.
struct Grid {
  std::string html;
  ListLayout layout;
};

struct CardData {
  std::string cls = "up";
  std::string users = "1";
  std::string load = "10";
};

Grid WriteGrid(const std::vector<CardData>& cards, std::string_view gridClass = "grid") {
  Html h;
  ListLayout layout;
  layout.Parent = {0};
  h.Open("div").Class(gridClass);
  for (size_t i = 0; i < cards.size(); ++i) {
    ListLayout::Item& item = layout.Items.emplace_back();
    item.Begin = static_cast<uint32_t>(h.Mark());
    h.Open("div").Attr("id", "node-" + std::to_string(i)).Class("card " + cards[i].cls);
    h.Open("span").Class("name").Text("proxy").Close();
    h.Open("div").Class("figs");
    item.Slots.emplace_back(h.Mark(), 0);
    h.Open("span").Class("label").Text("Users").Close();
    h.Open("span").Class("val").Text(cards[i].users).Close();
    item.Slots.back().second = static_cast<uint32_t>(h.Mark());
    h.Close();
    h.Open("div");
    item.Slots.emplace_back(h.Mark(), 0);
    h.Text(cards[i].load);
    item.Slots.back().second = static_cast<uint32_t>(h.Mark());
    h.Close();
    h.Close();
    item.End = static_cast<uint32_t>(h.Mark());
  }
  h.Close();
  return Grid{std::move(h).Finish()->str(), std::move(layout)};
}

TEST(HtmlDiffTest, AListIsComparedItemByItemAndGivesTheWholeComparisonsEdits) {
  const std::vector<CardData> base(3);
  struct Case {
    std::string_view name;
    std::vector<CardData> after;
    std::string_view gridClass = "grid";
    bool itemwise = true;  // else the regions are compared whole
  };
  std::vector<CardData> figures = base, load = base, shape = base, both = base, markup = base;
  figures[0].users = "2";
  figures[2].users = "3";
  load[1].load = "99";
  shape[1].cls = "down";
  both[0].cls = "down";
  both[2].load = "7";
  markup[2].users = "<b>&";
  const Case cases[] = {
      {"figures of two cards", figures},
      {"a slot without elements", load},
      {"a card's class", shape},
      {"a class and a figure", both},
      {"text that is escaped", markup},
      {"nothing", base},
      {"a card more", std::vector<CardData>(4), "grid", false},
      {"other markup around the cards", figures, "grid wide", false},
  };
  for (const Case& c : cases) {
    const Grid was = WriteGrid(base);
    const Grid is = WriteGrid(c.after, c.gridClass);
    SlotPaths paths;
    const std::optional<std::vector<DiffOp>> got =
        DiffList(was.html, was.layout, is.html, is.layout, paths);
    ASSERT_EQ(got.has_value(), c.itemwise) << c.name;
    if (got) {
      EXPECT_EQ(*got, DiffMarkup(was.html, is.html)) << c.name;
    }
  }
}

TEST(HtmlDiffTest, SlotPathsAreKeptWhileAnItemKeepsItsShape) {
  std::vector<CardData> cards(2);
  Grid was = WriteGrid(cards);
  SlotPaths paths;
  for (int round = 0; round < 3; ++round) {
    cards[1].users = std::to_string(10 + round);
    if (round == 2) cards[0].cls = "down";
    const Grid is = WriteGrid(cards);
    const auto got = DiffList(was.html, was.layout, is.html, is.layout, paths);
    ASSERT_TRUE(got) << round;
    EXPECT_EQ(*got, DiffMarkup(was.html, is.html)) << round;
    was = is;
  }
  // The second card's slots were found once and kept; the first card's shape
  // changed, so its paths are found again when a slot of it changes.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_TRUE(paths[0].empty());
  EXPECT_EQ(paths[1], (std::vector<std::vector<uint32_t>>{{1}, {2}}));
}

}  // namespace
}  // namespace tarvolin::html
