// Geometry of the whole topology drawing as written: every dot, name, flow
// line and rate label at its place for one and two rows of nodes. (The
// layout alone, shortening, label widths and classes are in svg_test.cpp.)
#include <gtest/gtest.h>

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

TEST(TopologyDrawingTest, RateLabelsSitOnTheMiddleOfTheirLineInEitherRow) {
  struct Case {
    std::string_view name;
    size_t n, index;
    std::string label;
    std::string_view want;
  };
  const Case cases[] = {
      {"first of a row of eight", 8, 0, "1.2 MB/s",
       "<g class=\"lbl nominal\"><rect x=\"272.6\" y=\"126.0\" width=\"66.0\" height=\"22\" "
       "rx=\"4\"></rect><text x=\"305.6\" y=\"141.0\" text-anchor=\"middle\">1.2 MB/s</text></g>"},
      {"ninth, alone below the balancer", 9, 8, "1.2 MB/s",
       "<g class=\"lbl nominal\"><rect x=\"467.0\" y=\"186.0\" width=\"66.0\" height=\"22\" "
       "rx=\"4\"></rect><text x=\"500.0\" y=\"201.0\" text-anchor=\"middle\">1.2 MB/s</text></g>"},
      {"last of thirteen", 13, 12, "10 B/s",
       "<g class=\"lbl nominal\"><rect x=\"640.7\" y=\"186.0\" width=\"52.0\" height=\"22\" "
       "rx=\"4\"></rect><text x=\"666.7\" y=\"201.0\" text-anchor=\"middle\">10 B/s</text></g>"},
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

}  // namespace
}  // namespace tarvolin::svg
