// The edits between two renderings of a region: what the page must change in
// place, and where a change of structure makes an element go whole.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "html/diff.h"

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

}  // namespace
}  // namespace tarvolin::html
