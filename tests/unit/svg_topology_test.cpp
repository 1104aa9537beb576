// Geometry of the whole topology drawing as written: every dot, name, flow
// line and rate label at its place for one and two rows of nodes, and no
// text over another at any node count; above 64 nodes, the box of each site
// with its counts, its line, its record of nodes and its place. (The
// layout alone, shortening, label widths and classes are in svg_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "svg/draw_text.h"
#include "svg/topology.h"

namespace tarvolin::svg {
namespace {

// Every piece of `s` that stands between `open` and the next `close`.
std::vector<std::string> Between(std::string_view s, std::string_view open,
                                 std::string_view close) {
  // Pieces are collected in the order they appear, and the result is empty when `open` never
  // occurs; an `open` with no later `close` ends the scan without adding a piece.
  std::vector<std::string> out;
  for (size_t pos = s.find(open); pos != std::string_view::npos; pos = s.find(open, pos)) {
    pos += open.size();
    const size_t end = s.find(close, pos);
    if (end == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, end - pos));
    // Resuming the search at `close` means an `open` that sits inside a captured piece starts no
    // piece of its own.
    pos = end;
  }
  return out;
}

// Builds n nodes with ids 1..n, names "n1".."nN", the class "nominal" and an empty rate label, so
// drawings differ only where a test edits them.
std::vector<TopoNode> Nodes(size_t n) {
  std::vector<TopoNode> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back({.ID = static_cast<int64_t>(i + 1),
                   .Name = "n" + std::to_string(i + 1),
                   .Class = "nominal",
                   .Label = ""});
  }
  return out;
}

// Columns of a row of eight and of the rows of one and five.
const std::vector<std::string> kEight = {"111.1", "222.2", "333.3", "444.4",
                                         "555.6", "666.7", "777.8", "888.9"};
// A row of m dots puts the k-th centre at 1000·k/(m+1): eight give 1000/9 = 111.1 up to 888.9,
// five give 1000/6 = 166.7 up to 833.3, and a lone dot sits at 500.0.
const std::vector<std::string> kFive = {"166.7", "333.3", "500.0", "666.7", "833.3"};

// Eight nodes fill the first row, and later nodes go to a second row, which grows the view box
// from 270 to 390 high, 120 per row.
TEST(TopologyDrawingTest, PlacesDotsNamesAndFlowLinesRowByRow) {
  struct Case {
    size_t n;
    std::string_view viewBox;
    std::vector<std::string> xs;  // dot centres, in node order
  };
  // Nine nodes are a full row of eight plus one centred below it; thirteen are eight plus a row of
  // five.
  std::vector<std::string> nine = kEight, thirteen = kEight;
  nine.push_back("500.0");
  thirteen.insert(thirteen.end(), kFive.begin(), kFive.end());
  const Case cases[] = {
      {0, "0 0 1000 270", {}},
      {8, "0 0 1000 270", kEight},
      {9, "0 0 1000 390", nine},
      {13, "0 0 1000 390", thirteen},
  };
  for (const Case& c : cases) {
    const std::string svg = Topology("lb", "VIP 10.0.0.1", Nodes(c.n)).str();
    EXPECT_EQ(Between(svg, "viewBox=\"", "\""), std::vector<std::string>{std::string(c.viewBox)})
        << c.n;
    // The closing " r=\"9\">" leaves just the cx and cy attributes of each dot, and the class
    // prefix matches nominal nodes, which every node here is.
    const auto dots = Between(svg, "<circle class=\"dot nominal\" ", " r=\"9\">");
    const auto names = Between(svg, "<text class=\"nlabel\" ", " text-anchor");
    const auto lines = Between(svg, "<path class=\"link nominal\" d=\"", "\"");
    ASSERT_EQ(dots.size(), c.n) << c.n;
    ASSERT_EQ(names.size(), c.n) << c.n;
    ASSERT_EQ(lines.size(), c.n) << c.n;
    for (size_t i = 0; i < c.n; ++i) {
      const std::string x = c.xs[i];
      // First row at 210 (lines end at 198, k = 73.2), second at 330 (318, k = 145.2).
      const bool first = i < 8;
      const std::string y = first ? "210.0" : "330.0";
      EXPECT_EQ(dots[i], "cx=\"" + x + "\" cy=\"" + y + "\"") << c.n << " node " << i;
      // The name's base line sits 28 below the dot centre, at 238 in the first row and 358 in the
      // second, with the same x as the dot.
      EXPECT_EQ(names[i], "x=\"" + x + "\" y=\"" + (first ? "238.0" : "358.0") + "\"")
          << c.n << " node " << i;
      // The curve leaves the balancer's bottom centre (500, 24 + 52 = 76) and stops 12 above the
      // dot; k is 0.6 of the drop, 0.6 × (198 − 76) = 73.2, which gives control heights of 76 +
      // 73.2 = 149.2 and 198 − 73.2 = 124.8.
      EXPECT_EQ(lines[i], first ? "M500.0 76.0 C500.0 149.2 " + x + " 124.8 " + x + " 198.0"
                                : "M500.0 76.0 C500.0 221.2 " + x + " 172.8 " + x + " 318.0")
          << c.n << " node " << i;
    }
    // All lines first, the balancer box last.
    if (c.n > 0) {
      // The last path must come before the first node group, so every dot and name is painted over
      // the line ends.
      EXPECT_LT(svg.rfind("<path"), svg.find("<g class=\"tnode\"")) << c.n;
      // The balancer group is written after the last node group, so it is drawn on top of
      // everything else.
      EXPECT_GT(svg.find("<g class=\"lbnode nominal\">"), svg.rfind("<g class=\"tnode\"")) << c.n;
    }
    // The VIP text closes the balancer group, and that group closes the drawing, even with no
    // nodes at all.
    EXPECT_TRUE(svg.ends_with("VIP 10.0.0.1</text></g></svg>")) << c.n;
  }
}

// A label box is centred on the dot's x and is 7 units per character plus 10 wide: "1.2 MB/s" has
// 8 characters, so it is 66 wide and x = 111.1 − 33 = 78.1; "10 B/s" gives 52 and 833.3 − 26 =
// 807.3. Its top is 40 above the row (170 or 290), and the text base line is 15 below that top.
TEST(TopologyDrawingTest, RateLabelsSitOnTheirLineJustAboveTheNodeInEitherRow) {
  struct Case {
    std::string_view name;
    size_t n, index;
    std::string label;
    std::string_view want;
  };
  const Case cases[] = {
      {"first of a row of eight", 8, 0, "1.2 MB/s",
       "<g class=\"lbl nominal\"><rect x=\"78.1\" y=\"170.0\" width=\"66.0\" height=\"22\" "
       "rx=\"4\"></rect><text x=\"111.1\" y=\"185.0\" text-anchor=\"middle\">1.2 MB/s</text></g>"},
      {"ninth, alone below the balancer", 9, 8, "1.2 MB/s",
       "<g class=\"lbl nominal\"><rect x=\"467.0\" y=\"290.0\" width=\"66.0\" height=\"22\" "
       "rx=\"4\"></rect><text x=\"500.0\" y=\"305.0\" text-anchor=\"middle\">1.2 MB/s</text></g>"},
      {"last of thirteen", 13, 12, "10 B/s",
       "<g class=\"lbl nominal\"><rect x=\"807.3\" y=\"290.0\" width=\"52.0\" height=\"22\" "
       "rx=\"4\"></rect><text x=\"833.3\" y=\"305.0\" text-anchor=\"middle\">10 B/s</text></g>"},
  };
  for (const Case& c : cases) {
    std::vector<TopoNode> nodes = Nodes(c.n);
    // Only one node gets a label, so exactly one label group exists and `find` can look for its
    // whole markup.
    nodes[c.index].Label = c.label;
    const std::string svg = Topology("lb", "vip", nodes).str();
    // The node group's data-node is the id, index + 1 from Nodes, and that group must start
    // exactly where the label group ends.
    const size_t at = svg.find(std::string(c.want));
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << svg;
    // The label is drawn over the lines, just before its own node.
    EXPECT_EQ(svg.find("<g class=\"tnode\" data-node=\"" + std::to_string(c.index + 1) + "\">"),
              at + c.want.size())
        << c.name;
  }
}

// A box in view-box units.
struct Box {
  // Top-left corner, width and height, as the drawing's attributes give them.
  double x, y, w, h;
  bool Overlaps(const Box& o) const {
    // The comparisons are strict, so boxes that only share an edge do not count as overlapping.
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

double Num(std::string_view tag, std::string_view attr) {
  // The leading space keeps "x" from matching inside "rx" or "cx".
  const std::string key = " " + std::string(attr) + "=\"";
  const size_t at = tag.find(key);
  EXPECT_NE(at, std::string_view::npos) << attr << " in " << tag;
  // std::stod stops at the closing quote, so the rest of the tag after the number is ignored.
  return std::stod(std::string(tag.substr(at + key.size())));
}

// Rate label boxes and name boxes (7 units a character, 12 high on their
// base line) of a drawing, as laid out.
std::vector<Box> LabelBoxes(const std::string& svg) {
  std::vector<Box> out;
  // The rect's own x, y, width and height are used, so these boxes match what the drawing reserves
  // for each rate.
  for (const std::string& rect : Between(svg, "<g class=\"lbl nominal\"><rect", ">")) {
    out.push_back({Num(rect, "x"), Num(rect, "y"), Num(rect, "width"), Num(rect, "height")});
  }
  return out;
}

// Names carry only a base-line point, so each box is estimated from the character count at 7 units
// each, centred on x, running from 12 above the base line to 3 below it.
std::vector<Box> NameBoxes(const std::string& svg) {
  std::vector<Box> out;
  for (const std::string& text : Between(svg, "<text class=\"nlabel\"", "</text>")) {
    // The name is whatever follows the first '>' of the text element, up to "</text>".
    const std::string name = text.substr(text.find('>') + 1);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so skipping them counts "…" as one
    // character, not three.
    const double chars = static_cast<double>(std::count_if(name.begin(), name.end(), [](char ch) {
      return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
    out.push_back({Num(text, "x") - 3.5 * chars, Num(text, "y") - 12, 7 * chars, 15});
  }
  return out;
}

// Counts run from 2 up to 64, the largest map that is still drawn node by node, with two label
// widths at each count.
TEST(TopologyDrawingTest, NoTextOverlapsAnotherAtAnyNodeCount) {
  for (size_t n : {2u, 8u, 9u, 16u, 17u, 24u, 40u, 64u}) {
    for (std::string_view label : {"1.2 MB/s", "1234.5 kB/s"}) {
      std::vector<TopoNode> nodes = Nodes(n);
      for (TopoNode& node : nodes) {
        // "proxy-node-" and "-of-the-farm" add up to 23 characters, so each name is 24 or 25
        // characters long depending on the id's digits.
        node.Name = "proxy-node-" + std::to_string(node.ID) + "-of-the-farm";
        node.Label = std::string(label);
      }
      const std::string svg = Topology("lb", "vip", nodes).str();
      std::vector<Box> boxes = LabelBoxes(svg);
      // Every node keeps its rate label here; a label given no room would be missing from this
      // count.
      EXPECT_EQ(boxes.size(), n) << n << " " << label << ": every rate has room";
      const std::vector<Box> names = NameBoxes(svg);
      ASSERT_EQ(names.size(), n);
      boxes.insert(boxes.end(), names.begin(), names.end());
      // The balancer spans x 370 to 630 and y 24 to 76, and its bottom centre is where every flow
      // line starts.
      boxes.push_back({370, 24, 260, 52});  // the balancer
      for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
          EXPECT_FALSE(boxes[i].Overlaps(boxes[j]))
              << n << " nodes, " << label << ": boxes " << i << " and " << j << " at "
              << boxes[i].x << "," << boxes[i].y << " and " << boxes[j].x << "," << boxes[j].y;
        }
      }
      // A shortened name is whole in the node's title.
      EXPECT_EQ(Between(svg, "<title>", "</title>").size(),
                static_cast<size_t>(std::count_if(names.begin(), names.end(),
                                                  [](const Box& b) { return b.w < 7 * 25; })))
          << n;
    }
  }
}

// A label too wide for its place is left out of the drawing and moved into the node's hover title.
TEST(TopologyDrawingTest, ARateWithNoRoomIsShownOnHoverInstead) {
  std::vector<TopoNode> nodes = Nodes(24);
  for (TopoNode& node : nodes) node.Label = "1.2 MB/s";
  // Thirty characters at 7 units, plus 10, make a box 220 wide.
  nodes[3].Label = std::string(30, 'x');  // wider than two columns of twelve
  const std::string svg = Topology("lb", "vip", nodes).str();
  // The other 23 labels still get boxes; only node four's is dropped.
  EXPECT_EQ(LabelBoxes(svg).size(), 23u);
  // The title joins the node name and the rate with a middle dot, and it is the only title because
  // every "nN" name is short.
  EXPECT_EQ(Between(svg, "<title>", "</title>"),
            std::vector<std::string>{"n4 \u00b7 " + std::string(30, 'x')});
  // The long rate must not appear anywhere as visible text.
  EXPECT_EQ(svg.find(">" + std::string(30, 'x') + "</text>"), std::string::npos);
}

// ---- The summarised map of a large cluster ----

// Site s + 1 ("site-1", ...) holds, for each (class, n) of mix[s], n nodes of
// that class: {{"nominal", 3}, {"down", 1}} gives three nominal nodes and
// one down.
using Mix = std::vector<std::vector<std::pair<std::string, size_t>>>;

// Ids run on from 1 across all sites, so nodes are listed site by site and in mix order within a
// site; each state string names its node's id so records can be checked node by node.
std::vector<TopoNode> SiteNodes(const Mix& mix) {
  std::vector<TopoNode> out;
  for (size_t s = 0; s < mix.size(); ++s) {
    for (const auto& [cls, n] : mix[s]) {
      for (size_t i = 0; i < n; ++i) {
        // The id comes from the running size, not from s or i, which keeps ids unique over all
        // sites.
        const auto id = static_cast<int64_t>(out.size() + 1);
        out.push_back({.ID = id, .Name = "n" + std::to_string(id), .Class = cls,
                       .Label = "1 MB/s", .Site = "site-" + std::to_string(s + 1),
                       .State = "state of " + std::to_string(id)});
      }
    }
  }
  return out;
}

// The text of an attribute value as the writer escaped it.
std::string Unescape(std::string s) {
  // "&amp;" is decoded last, because decoding it first would turn "&amp;lt;" into "<" instead of
  // "&lt;".
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    // The next search starts past the inserted text, so a replacement is not scanned again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
  }
  return s;
}

// The text that ends each piece of `svg` from `open` to the next "</text>".
std::vector<std::string> Texts(std::string_view svg, std::string_view open) {
  std::vector<std::string> out;
  for (const std::string& el : Between(svg, open, "</text>")) {
    // Taking the text after the last '>' skips any markup the piece holds before its final text.
    out.push_back(el.substr(el.rfind('>') + 1));
  }
  return out;
}

// The four condition words stand for nominal, overloaded, down and unknown in that order, as the
// data-conds check in the last test shows.
MapTexts Words() {
  MapTexts t;
  t.NoSite = "(none)";
  t.Conditions = {"Fine", "Busy", "Gone", "Unsure"};
  // Only a count of exactly 1 takes the singular, so 0 reads "0 nodes".
  t.NodeCount = [](size_t n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); };
  t.ListHint = "Click for its nodes";
  t.Close = "Close";
  return t;
}

// Up to 64 nodes the map draws each node; at 65 it switches to site boxes, which is marked by the
// extra "sites" class on the root.
TEST(TopologyDrawingTest, AboveSixtyFourNodesTheMapShowsSitesInsteadOfNodes) {
  struct Case {
    size_t nodes, sites;
    std::string_view start;
    size_t drawnNodes, drawnSites;
  };
  const Case cases[] = {
      {64, 4, "<svg class=\"topo fit\" ", 64, 0},
      {65, 4, "<svg class=\"topo sites fit\" ", 0, 4},
      {1000, 8, "<svg class=\"topo sites fit\" ", 0, 8},
      {5000, 1, "<svg class=\"topo sites fit\" ", 0, 1},
  };
  for (const Case& c : cases) {
    Mix mix(c.sites);
    for (size_t i = 0; i < c.nodes; ++i) {
      // Node i goes to site i mod sites, and each site gets a single nominal entry the first time
      // it is used, so site sizes differ by at most one: 1000 over 8 gives 125 each.
      if (mix[i % c.sites].empty()) mix[i % c.sites].push_back({"nominal", 0});
      ++mix[i % c.sites][0].second;
    }
    const std::string svg = Topology("lb", "vip", SiteNodes(mix), "nominal", Words()).str();
    EXPECT_TRUE(svg.starts_with(c.start)) << c.nodes << ": " << svg.substr(0, 60);
    // In each case only one kind of group, node or site, is drawn.
    EXPECT_EQ(Between(svg, "<g class=\"tnode\"", ">").size(), c.drawnNodes) << c.nodes;
    EXPECT_EQ(Between(svg, "<g class=\"tsite ", ">").size(), c.drawnSites) << c.nodes;
    // Each drawn node or site has exactly one flow line from the balancer.
    EXPECT_EQ(Between(svg, "<path class=\"link ", "\"").size(), c.drawnNodes + c.drawnSites)
        << c.nodes;
    // The balancer, ending with its VIP text, stays last in both kinds of map.
    EXPECT_TRUE(svg.ends_with(">vip</text></g></svg>")) << c.nodes;
  }
}

// A box's class is its worst node condition: down outranks overloaded, overloaded outranks
// nominal, and a site with only unknown nodes is unknown. Every case has more than 64 nodes (68,
// 65 and 65), so the map is summarised.
TEST(TopologyDrawingTest, ASiteBoxCountsItsNodesByConditionAndItsLineShowsTheWorst) {
  struct Site {
    std::string worst, count;
    std::vector<std::string> numbers;  // nominal, overloaded, down, unknown
  };
  struct Case {
    std::string_view name;
    Mix mix;
    std::vector<Site> want;  // by site name
  };
  const Case cases[] = {
      {"nominal, overloaded and down sites",
       {{{"nominal", 60}},
        {{"nominal", 3}, {"overloaded", 2}},
        {{"overloaded", 1}, {"down", 1}, {"nominal", 1}}},
       {{"nominal", "60 nodes", {"60", "0", "0", "0"}},
        {"overloaded", "5 nodes", {"3", "2", "0", "0"}},
        {"down", "3 nodes", {"1", "1", "1", "0"}}}},
      {"a summary nobody could read",
       {{{"unknown", 64}}, {{"unknown", 1}}},
       {{"unknown", "64 nodes", {"0", "0", "0", "64"}},
        {"unknown", "1 node", {"0", "0", "0", "1"}}}},
      {"a site with every condition",
       {{{"nominal", 40}, {"unknown", 10}, {"overloaded", 10}, {"down", 5}}},
       {{"down", "65 nodes", {"40", "10", "5", "10"}}}},
  };
  for (const Case& c : cases) {
    const std::vector<TopoNode> nodes = SiteNodes(c.mix);
    const std::string svg = Topology("lb", "vip", nodes, "nominal", Words()).str();
    // Capturing up to the first quote after "tsite " yields just the condition class.
    const auto boxes = Between(svg, "<g class=\"tsite ", "\"");
    const auto lines = Between(svg, "<path class=\"link ", "\"");
    const auto counts = Texts(svg, "<text class=\"scount\"");
    // The counts come as four snum groups per site, in the order nominal, overloaded, down,
    // unknown, so site s owns entries 4s to 4s+3.
    const auto numbers = Texts(svg, "<g class=\"snum");
    // data-nodes holds a JSON array escaped for an attribute, which is decoded with Unescape
    // before parsing.
    const auto records = Between(svg, "data-nodes=\"", "\"");
    ASSERT_EQ(boxes.size(), c.want.size()) << c.name;
    ASSERT_EQ(numbers.size(), 4 * c.want.size()) << c.name;
    ASSERT_EQ(records.size(), c.want.size()) << c.name;
    // SiteNodes lists nodes site by site, so `first` is the index of site s's first node in
    // `nodes`.
    size_t first = 0;
    for (size_t s = 0; s < c.want.size(); ++s) {
      const Site& w = c.want[s];
      EXPECT_EQ(boxes[s], w.worst) << c.name << " site " << s;
      EXPECT_EQ(lines[s], w.worst) << c.name << " site " << s;
      EXPECT_EQ(counts[s], w.count) << c.name << " site " << s;
      EXPECT_EQ(std::vector<std::string>(numbers.begin() + 4 * s, numbers.begin() + 4 * s + 4),
                w.numbers)
          << c.name << " site " << s;
      // The record holds the site's nodes in order: id, name, condition, state.
      const auto record = nlohmann::json::parse(Unescape(records[s]));
      ASSERT_TRUE(record.is_array()) << c.name;
      // std::stoul reads the leading number of the count text, for example 60 from "60 nodes".
      ASSERT_EQ(record.size(), std::stoul(w.count)) << c.name << " site " << s;
      for (size_t i = 0; i < record.size(); ++i) {
        const TopoNode& n = nodes[first + i];
        EXPECT_EQ(record[i], nlohmann::json({n.ID, n.Name, n.Class, n.State}))
            << c.name << " site " << s << " node " << i;
      }
      first += record.size();
    }
    // The box's hover text names every condition with its count.
    EXPECT_TRUE(svg.find("<title>site-1 \u00b7 " + c.want[0].count + "\nFine " +
                         c.want[0].numbers[0] + " \u00b7 Busy " + c.want[0].numbers[1] +
                         " \u00b7 Gone " + c.want[0].numbers[2] + " \u00b7 Unsure " +
                         c.want[0].numbers[3] + "\nClick for its nodes</title>") !=
                std::string::npos)
        << c.name << "\n" << svg.substr(0, 2000);
  }
}

// Sites stand in rows of five, each row 130 below the last and starting at 150; the view box is
// 280 high for one row plus 130 per extra row, and beyond four rows (20 sites) the "fit" class is
// dropped.
TEST(TopologyDrawingTest, SiteBoxesStandInRowsOfFiveAndUpToTwentyFitTheWindow) {
  struct Case {
    size_t sites;
    std::string_view svgClass, viewBox;
    std::vector<std::string> lastRowXs;  // left edges of the last row's boxes
    std::string lastRowY;
  };
  // Left edges are the row centres 1000·k/(m+1) less 75, so one box sits at 500 − 75 = 425.0;
  // seven sites leave a last row of two, centred at 333.3 and 666.7, which gives 258.3 and 591.7.
  const Case cases[] = {
      {1, "topo sites fit", "0 0 1000 280", {"425.0"}, "150.0"},
      {5, "topo sites fit", "0 0 1000 280", {"91.7", "258.3", "425.0", "591.7", "758.3"}, "150.0"},
      {7, "topo sites fit", "0 0 1000 410", {"258.3", "591.7"}, "280.0"},
      {20, "topo sites fit", "0 0 1000 670", {"91.7", "258.3", "425.0", "591.7", "758.3"}, "540.0"},
      {21, "topo sites", "0 0 1000 800", {"425.0"}, "670.0"},
  };
  for (const Case& c : cases) {
    // Every site starts with one empty nominal entry, which the loop below fills.
    Mix mix(c.sites, {{"nominal", 0}});
    // The loop adds kSummarisedAbove + 1 nodes, the fewest that give a summarised map, and deals
    // them round-robin over the sites.
    for (size_t i = 0; i <= kSummarisedAbove; ++i) ++mix[i % c.sites][0].second;
    const std::string svg = Topology("lb", "vip", SiteNodes(mix), "nominal", Words()).str();
    EXPECT_EQ(Between(svg, "<svg class=\"", "\""),
              std::vector<std::string>{std::string(c.svgClass)})
        << c.sites;
    EXPECT_EQ(Between(svg, "viewBox=\"", "\""), std::vector<std::string>{std::string(c.viewBox)})
        << c.sites;
    // Box frames: after the hover text, before the name.
    std::vector<Box> boxes;
    // The frames are picked up because each one comes right after its box's hover title.
    for (const std::string& rect : Between(svg, "</title><rect", ">")) {
      boxes.push_back({Num(rect, "x"), Num(rect, "y"), Num(rect, "width"), Num(rect, "height")});
    }
    ASSERT_EQ(boxes.size(), c.sites);
    std::vector<std::string> lastXs;
    for (const Box& b : boxes) {
      // Rows are told apart by y printed to one decimal, the same format as lastRowY.
      if (Printf("%.1f", b.y) == c.lastRowY) lastXs.push_back(Printf("%.1f", b.x));
    }
    EXPECT_EQ(lastXs, c.lastRowXs) << c.sites;
    // Adding the balancer checks that no site box reaches up into it.
    boxes.push_back({370, 24, 260, 52});  // the balancer
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        EXPECT_FALSE(boxes[i].Overlaps(boxes[j])) << c.sites << " sites: boxes " << i << ", " << j;
      }
    }
  }
}

TEST(TopologyDrawingTest, SiteNamesAreShortenedAndEveryTextOfABoxComesOutInert) {
  // The site name mixes a tag, an ampersand, both kinds of quote and more than twenty characters,
  // so one string exercises both escaping and shortening.
  const std::string attack = "<img src=x onerror=alert(1)> & 'quoted' \"site\" of a long name";
  std::vector<TopoNode> nodes = SiteNodes({{{"nominal", 70}}});
  // All 70 nodes share that site except node two, whose empty site forms a second box, which gives
  // a summarised map with sites of 69 and 1 nodes.
  for (TopoNode& n : nodes) n.Site = attack;
  nodes[0].Name = "</title><script>alert(2)</script>";
  nodes[1].Site.clear();
  const std::string svg = Topology("lb", "vip", nodes, "nominal", Words()).str();
  EXPECT_EQ(svg.find("<img"), std::string::npos);
  // The box shows 19 characters and then "…", with "<" escaped as "&lt;"; the empty site shows the
  // NoSite word "(none)".
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  // Twenty characters on the box, whole in the hover text, the record and
  // the list's heading.
  EXPECT_EQ(Texts(svg, "<text class=\"sname\""),
            (std::vector<std::string>{"&lt;img src=x onerror=\u2026", "(none)"}));
  // data-site keeps the whole site value, escaped but not shortened, and stays empty for the site
  // with no name.
  const auto sites = Between(svg, "data-site=\"", "\"");
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(Unescape(sites[0]), attack);
  EXPECT_EQ(sites[1], "");
  // The list heading is the whole name plus the node count from Words; the empty site uses
  // "(none)" there.
  EXPECT_EQ(Unescape(Between(svg, "data-title=\"", "\"")[0]), attack + " \u00b7 69 nodes");
  EXPECT_EQ(Unescape(Between(svg, "data-title=\"", "\"")[1]), "(none) \u00b7 1 node");
  // The first node's name comes back unchanged once the attribute is decoded and the JSON is
  // parsed.
  const auto record = nlohmann::json::parse(Unescape(Between(svg, "data-nodes=\"", "\"")[0]));
  EXPECT_EQ(record[0][1], "</title><script>alert(2)</script>");
  // data-conds maps each condition class to its word from Words.
  EXPECT_EQ(nlohmann::json::parse(Unescape(Between(svg, "data-conds=\"", "\"")[0])),
            nlohmann::json({{"nominal", "Fine"}, {"overloaded", "Busy"}, {"down", "Gone"},
                            {"unknown", "Unsure"}}));
}

}  // namespace
}  // namespace tarvolin::svg
