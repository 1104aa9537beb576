// Geometry of the whole topology drawing as written: every dot, name, flow
// line and rate label at its place for one and two rows of nodes, and no
// text over another at any node count. (The
// layout alone, shortening, label widths and classes are in svg_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "svg/topology.h"

namespace tarvolin::svg {
namespace {

// Every piece of `s` that stands between `open` and the next `close`.
std::vector<std::string> Between(std::string_view s, std::string_view open,
                                 std::string_view close) {
  std::vector<std::string> out;
  for (size_t pos = s.find(open); pos != std::string_view::npos; pos = s.find(open, pos)) {
    pos += open.size();
    const size_t end = s.find(close, pos);
    if (end == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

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
const std::vector<std::string> kFive = {"166.7", "333.3", "500.0", "666.7", "833.3"};

TEST(TopologyDrawingTest, PlacesDotsNamesAndFlowLinesRowByRow) {
  struct Case {
    size_t n;
    std::string_view viewBox;
    std::vector<std::string> xs;  // dot centres, in node order
  };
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
      EXPECT_EQ(names[i], "x=\"" + x + "\" y=\"" + (first ? "238.0" : "358.0") + "\"")
          << c.n << " node " << i;
      EXPECT_EQ(lines[i], first ? "M500.0 76.0 C500.0 149.2 " + x + " 124.8 " + x + " 198.0"
                                : "M500.0 76.0 C500.0 221.2 " + x + " 172.8 " + x + " 318.0")
          << c.n << " node " << i;
    }
    // All lines first, the balancer box last.
    if (c.n > 0) {
      EXPECT_LT(svg.rfind("<path"), svg.find("<g class=\"tnode\"")) << c.n;
      EXPECT_GT(svg.find("<g class=\"lbnode nominal\">"), svg.rfind("<g class=\"tnode\"")) << c.n;
    }
    EXPECT_TRUE(svg.ends_with("VIP 10.0.0.1</text></g></svg>")) << c.n;
  }
}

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
    nodes[c.index].Label = c.label;
    const std::string svg = Topology("lb", "vip", nodes).str();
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
  double x, y, w, h;
  bool Overlaps(const Box& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

double Num(std::string_view tag, std::string_view attr) {
  const std::string key = " " + std::string(attr) + "=\"";
  const size_t at = tag.find(key);
  EXPECT_NE(at, std::string_view::npos) << attr << " in " << tag;
  return std::stod(std::string(tag.substr(at + key.size())));
}

// Rate label boxes and name boxes (7 units a character, 12 high on their
// base line) of a drawing, as laid out.
std::vector<Box> LabelBoxes(const std::string& svg) {
  std::vector<Box> out;
  for (const std::string& rect : Between(svg, "<g class=\"lbl nominal\"><rect", ">")) {
    out.push_back({Num(rect, "x"), Num(rect, "y"), Num(rect, "width"), Num(rect, "height")});
  }
  return out;
}

std::vector<Box> NameBoxes(const std::string& svg) {
  std::vector<Box> out;
  for (const std::string& text : Between(svg, "<text class=\"nlabel\"", "</text>")) {
    const std::string name = text.substr(text.find('>') + 1);
    const double chars = static_cast<double>(std::count_if(name.begin(), name.end(), [](char ch) {
      return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
    out.push_back({Num(text, "x") - 3.5 * chars, Num(text, "y") - 12, 7 * chars, 15});
  }
  return out;
}

TEST(TopologyDrawingTest, NoTextOverlapsAnotherAtAnyNodeCount) {
  for (size_t n : {2u, 8u, 9u, 16u, 17u, 24u, 40u, 64u}) {
    for (std::string_view label : {"1.2 MB/s", "1234.5 kB/s"}) {
      std::vector<TopoNode> nodes = Nodes(n);
      for (TopoNode& node : nodes) {
        node.Name = "proxy-node-" + std::to_string(node.ID) + "-of-the-farm";
        node.Label = std::string(label);
      }
      const std::string svg = Topology("lb", "vip", nodes).str();
      std::vector<Box> boxes = LabelBoxes(svg);
      EXPECT_EQ(boxes.size(), n) << n << " " << label << ": every rate has room";
      const std::vector<Box> names = NameBoxes(svg);
      ASSERT_EQ(names.size(), n);
      boxes.insert(boxes.end(), names.begin(), names.end());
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

TEST(TopologyDrawingTest, ARateWithNoRoomIsShownOnHoverInstead) {
  std::vector<TopoNode> nodes = Nodes(24);
  for (TopoNode& node : nodes) node.Label = "1.2 MB/s";
  nodes[3].Label = std::string(30, 'x');  // wider than two columns of twelve
  const std::string svg = Topology("lb", "vip", nodes).str();
  EXPECT_EQ(LabelBoxes(svg).size(), 23u);
  EXPECT_EQ(Between(svg, "<title>", "</title>"),
            std::vector<std::string>{"n4 \u00b7 " + std::string(30, 'x')});
  EXPECT_EQ(svg.find(">" + std::string(30, 'x') + "</text>"), std::string::npos);
}

TEST(TopologyDrawingTest, UpToSixtyFourNodesTheDrawingFitsTheWindow) {
  EXPECT_TRUE(Topology("lb", "vip", Nodes(64)).str().starts_with("<svg class=\"topo fit\""));
  EXPECT_TRUE(Topology("lb", "vip", Nodes(65)).str().starts_with("<svg class=\"topo\""));
}

}  // namespace
}  // namespace tarvolin::svg
