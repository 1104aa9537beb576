/*
 * Checks the SVG drawing helpers by the text they produce: the topology's node layout and its
 * drawing, the classes given to links and the balancer, sparkline paths, the axis rounding, series
 * paths, and the full and mini line charts. The tests read the output back as a browser or the
 * page script would. Between pulls attribute values and texts out of the markup, Count tallies
 * tags and quotes, Unescape undoes HTML references, and Tip parses the hover record. Charts get
 * their zone through Zone(seconds), which fixes one offset for every time. The only exception is
 * the local-time test, which sets the process zone through ScopedTimeZone for its own duration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/summary.h"
#include "pages/formatter.h"
#include "svg/draw_text.h"
#include "svg/line_chart.h"
#include "svg/palette.h"
#include "svg/sparkline.h"
#include "svg/topology.h"
#include "support/scoped_time_zone.h"

namespace tarvolin::svg {
namespace {

using nlohmann::json;

// Every piece of `s` that stands between `open` and the next `close`.
std::vector<std::string> Between(std::string_view s, std::string_view open,
                                 std::string_view close) {
  std::vector<std::string> out;
  // Each scan starts again at the close it just found, so pieces never overlap. An empty piece is
  // kept, and an `open` without a later `close` stops the scan.
  for (size_t pos = s.find(open); pos != std::string_view::npos; pos = s.find(open, pos)) {
    pos += open.size();
    const size_t end = s.find(close, pos);
    if (end == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// Counts non-overlapping occurrences, since the next search starts after the whole match: "aaaa"
// holds "aa" twice.
size_t Count(std::string_view s, std::string_view needle) {
  size_t n = 0;
  for (size_t pos = s.find(needle); pos != std::string_view::npos;
       pos = s.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// What a browser reads back from an escaped attribute value or text.
std::string Unescape(std::string_view s) {
  // Only these five references are undone, in one left-to-right pass. A decoded character is never
  // read again, so "&amp;lt;" yields "&lt;", as a browser would read it. Any other reference stays
  // as written.
  static constexpr std::pair<std::string_view, char> kRefs[] = {
      {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    for (const auto& [ref, c] : kRefs) {
      if (s.substr(i, ref.size()) == ref) {
        out += c;
        i += ref.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// The hover record of a chart, as the page script parses it.
json Tip(std::string_view svg) {
  // The attribute is fully unescaped before parsing, so a record with <, > or & in its names or
  // values parses as the page sees it. Any count of data-tip other than one records a failure and
  // returns an empty value.
  const auto attrs = Between(svg, "data-tip=\"", "\"");
  if (attrs.size() != 1) {
    ADD_FAILURE() << "want one data-tip attribute in " << svg;
    return json();
  }
  return json::parse(Unescape(attrs[0]));
}

// Returns n copies of unit; an n of zero or less gives an empty string.
std::string Repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// ---- Topology ----

TEST(TopologyTest, LaysOutRowsOfEightSpreadEvenlyAcrossTheWidth) {
  struct Pos {
    size_t index;
    std::string_view x, y;
  };
  struct Case {
    std::string_view name;
    size_t n;
    int height;
    std::vector<Pos> want;
  };
  // Up to sixteen nodes, a row holds eight, and the k-th node of a row of c sits at x = 1000 * k /
  // (c + 1). Eight nodes are 1000 / 9 = 111.1 apart, a lone node sits at 500, and five leftover
  // nodes are 1000 / 6 = 166.7 apart. The rows lie at y 210 and 330. Past sixteen, a row holds
  // twelve (1000 / 13 = 76.9 apart) and rows are 100 apart, so sixty-four nodes make five rows of
  // twelve and a last row of four at y 710.
  const Case cases[] = {
      {"no nodes keep one empty row", 0, 270, {}},
      {"one node sits in the middle", 1, 270, {{0, "500.0", "210.0"}}},
      {"eight fill one row",
       8,
       270,
       {{0, "111.1", "210.0"},
        {1, "222.2", "210.0"},
        {2, "333.3", "210.0"},
        {3, "444.4", "210.0"},
        {4, "555.6", "210.0"},
        {5, "666.7", "210.0"},
        {6, "777.8", "210.0"},
        {7, "888.9", "210.0"}}},
      {"a ninth starts a second row alone", 9, 390, {{7, "888.9", "210.0"}, {8, "500.0", "330.0"}}},
      {"thirteen leave five spaced by a sixth",
       13,
       390,
       {{8, "166.7", "330.0"},
        {9, "333.3", "330.0"},
        {10, "500.0", "330.0"},
        {11, "666.7", "330.0"},
        {12, "833.3", "330.0"}}},
      {"sixteen fill two rows", 16, 390, {{8, "111.1", "330.0"}, {15, "888.9", "330.0"}}},
      // Larger clusters go to rows of twelve, 100 units apart.
      {"seventeen make a row of twelve and one of five",
       17,
       350,
       {{0, "76.9", "210.0"}, {11, "923.1", "210.0"}, {12, "166.7", "310.0"},
        {16, "833.3", "310.0"}}},
      {"sixty-four take six rows", 64, 750, {{60, "200.0", "710.0"}, {63, "800.0", "710.0"}}},
  };
  for (const Case& c : cases) {
    // The layout depends only on the node count; node names and classes play no part.
    const TopoLayout got = Layout(c.n);
    EXPECT_EQ(got.Height, c.height) << c.name;
    ASSERT_EQ(got.Nodes.size(), c.n) << c.name;
    for (const Pos& p : c.want) {
      EXPECT_EQ(Printf("%.1f", got.Nodes[p.index].X), p.x) << c.name << " node " << p.index;
      EXPECT_EQ(Printf("%.1f", got.Nodes[p.index].Y), p.y) << c.name << " node " << p.index;
    }
    // The gap to the neighbours is the column width of the node's row.
    for (const NodePos& pos : got.Nodes) {
      // A remainder near zero means each X is a whole multiple of its own Gap, e.g. 333.3 = 3 *
      // 111.1 in a full row.
      EXPECT_NEAR(std::remainder(pos.X, pos.Gap), 0, 1e-9) << c.name;
    }
  }
}

// The box is 260 wide and centred on x 500 (from 370 to 630). It ends at y 24 + 52 = 76, where
// every link starts.
constexpr std::string_view kBalancerBox =
    "<g class=\"lbnode nominal\"><rect x=\"370.0\" y=\"24\" width=\"260.0\" height=\"52\" rx=\"8\"></rect>"
    "<text class=\"t\" x=\"500.0\" y=\"46\" text-anchor=\"middle\">lb-1</text>"
    "<text class=\"s\" x=\"500.0\" y=\"64\" text-anchor=\"middle\">VIP 10.0.0.1</text></g>";

TEST(TopologyTest, WithoutNodesDrawsOnlyTheBalancerBox) {
  // With no nodes the canvas keeps the one-row height of 270 and holds only the box.
  EXPECT_EQ(Topology("lb-1", "VIP 10.0.0.1", {}).str(),
            "<svg class=\"topo fit\" viewBox=\"0 0 1000 270\" role=\"img\" "
            "preserveAspectRatio=\"xMidYMin meet\">" +
                std::string(kBalancerBox) + "</svg>");
}

// The links come first in node order, then the rate labels, then the nodes, with the balancer
// last. Later elements cover earlier ones. Two nodes split the row at 1000 / 3 = 333.3 and 666.7.
// Each link is a cubic curve from (500, 76) down to y 198, above the node circle centred at 210.
// proxy-b's label is empty, so it gets no label group. The 66-wide label box starts at 333.3 - 33
// = 300.3.
TEST(TopologyTest, DrawsEveryLineBeforeTheLabelsAndNodesThenTheBalancer) {
  const std::vector<TopoNode> nodes = {
      {.ID = 1, .Name = "proxy-a", .Class = "nominal", .Label = "1.2 MB/s"},
      {.ID = 2, .Name = "proxy-b", .Class = "down", .Label = ""},
  };
  EXPECT_EQ(
      Topology("lb-1", "VIP 10.0.0.1", nodes).str(),
      "<svg class=\"topo fit\" viewBox=\"0 0 1000 270\" role=\"img\" "
      "preserveAspectRatio=\"xMidYMin meet\">"
      "<path class=\"link nominal\" d=\"M500.0 76.0 C500.0 149.2 333.3 124.8 333.3 198.0\"></path>"
      "<path class=\"link down\" d=\"M500.0 76.0 C500.0 149.2 666.7 124.8 666.7 198.0\"></path>"
      "<g class=\"lbl nominal\"><rect x=\"300.3\" y=\"170.0\" width=\"66.0\" height=\"22\" "
      "rx=\"4\"></rect><text x=\"333.3\" y=\"185.0\" text-anchor=\"middle\">1.2 MB/s</text></g>"
      "<g class=\"tnode\" data-node=\"1\"><circle class=\"dot nominal\" cx=\"333.3\" cy=\"210.0\" "
      "r=\"9\"></circle><text class=\"nlabel\" x=\"333.3\" y=\"238.0\" "
      "text-anchor=\"middle\">proxy-a</text></g>"
      "<g class=\"tnode\" data-node=\"2\"><circle class=\"dot down\" cx=\"666.7\" cy=\"210.0\" "
      "r=\"9\"></circle><text class=\"nlabel\" x=\"666.7\" y=\"238.0\" "
      "text-anchor=\"middle\">proxy-b</text></g>" +
          std::string(kBalancerBox) + "</svg>");
}

// The limits are 22 characters for a node name, 32 for the title and 36 for the subtitle. A longer
// text keeps one character fewer than its limit and gains the ellipsis: 23 "n" become 21 plus the
// ellipsis. Counting goes by character, so 22 two-byte "é" (44 bytes) stay whole, and a three-byte
// character is never cut in half.
TEST(TopologyTest, ShortensNamesTitlesAndSubtitlesByCharacters) {
  const std::string e = "\u00e9";  // two bytes, one character
  const std::string ellipsis(kEllipsis);
  struct Case {
    std::string_view name;
    std::string node, title, subtitle;
    std::string wantNode, wantTitle, wantSubtitle;
  };
  const Case cases[] = {
      {"at the limits everything is drawn whole", Repeat("n", 22), Repeat("t", 32), Repeat("s", 36),
       Repeat("n", 22), Repeat("t", 32), Repeat("s", 36)},
      {"one character over is cut with an ellipsis", Repeat("n", 23), Repeat("t", 33),
       Repeat("s", 37), Repeat("n", 21) + ellipsis, Repeat("t", 31) + ellipsis,
       Repeat("s", 35) + ellipsis},
      {"two-byte characters count once", Repeat(e, 22), Repeat(e, 33), Repeat(e, 36), Repeat(e, 22),
       Repeat(e, 31) + ellipsis, Repeat(e, 36)},
      {"cuts never split a character", Repeat("\u4e2d", 23), "lb", "",
       Repeat("\u4e2d", 21) + ellipsis, "lb", ""},
  };
  for (const Case& c : cases) {
    const TopoNode node{.ID = 7, .Name = c.node, .Class = "nominal", .Label = ""};
    const std::string svg = Topology(c.title, c.subtitle, {&node, 1}).str();
    // The three middle-anchored texts come out in drawing order: the node name, then the
    // balancer's title and subtitle. An empty subtitle still gets its text element.
    const auto texts = Between(svg, "text-anchor=\"middle\">", "</text>");
    ASSERT_EQ(texts.size(), 3u) << c.name;
    EXPECT_EQ(texts[0], c.wantNode) << c.name;
    EXPECT_EQ(texts[1], c.wantTitle) << c.name;
    EXPECT_EQ(texts[2], c.wantSubtitle) << c.name;
  }
}

// The box is 7 units per character plus 10, so 8 characters give 66 and ten give 80. The narrow
// no-break space is three bytes but one character, so "1,2 Mo/s" stays at 66. An empty label draws
// no box at all.
TEST(TopologyTest, RateLabelBoxGrowsWithTheCharactersOfTheLabel) {
  struct Case {
    std::string_view name;
    std::string label;
    std::optional<std::string_view> width;  // none: no label drawn
  };
  const Case cases[] = {
      {"empty label draws nothing", "", std::nullopt},
      {"eight characters", "1.2 MB/s", "66.0"},
      {"ten characters", "999.9 KB/s", "80.0"},
      {"narrow space counts once", "1,2\u202fMo/s", "66.0"},
  };
  for (const Case& c : cases) {
    const TopoNode node{.ID = 1, .Name = "n", .Class = "overloaded", .Label = c.label};
    const std::string svg = Topology("lb", "vip", {&node, 1}).str();
    // The capture runs from the label's rect to the end of its group, so it holds both the width
    // and the text.
    const auto widths = Between(svg, "<g class=\"lbl overloaded\"><rect", "</g>");
    if (!c.width) {
      EXPECT_TRUE(widths.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(widths.size(), 1u) << c.name;
    EXPECT_NE(widths[0].find("width=\"" + std::string(*c.width) + "\""), std::string::npos)
        << c.name << ": " << widths[0];
    EXPECT_NE(widths[0].find(">" + c.label + "</text>"), std::string::npos) << c.name;
  }
}

// validClass keeps only the four exact, case-sensitive names. Anything else becomes "unknown": the
// empty string, two names, or a text carrying a quote. That one class is used alike for the link,
// the rate label and the dot.
TEST(TopologyTest, ClassesOutsideTheDrawingSetAreDrawnUnknown) {
  struct Case {
    std::string_view cls;
    std::string_view want;
  };
  constexpr Case cases[] = {
      {"nominal", "nominal"},
      {"overloaded", "overloaded"},
      {"down", "down"},
      {"unknown", "unknown"},
      {"", "unknown"},
      {"Nominal", "unknown"},
      {"nominal down", "unknown"},
      {"\" onclick=\"x", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validClass(c.cls), c.want) << c.cls;
    const TopoNode node{.ID = 3, .Name = "n", .Class = std::string(c.cls), .Label = "1 B/s"};
    const std::string svg = Topology("lb", "vip", {&node, 1}).str();
    const std::string want(c.want);
    EXPECT_EQ(Between(svg, "class=\"link ", "\""), std::vector<std::string>{want}) << c.cls;
    EXPECT_EQ(Between(svg, "class=\"lbl ", "\""), std::vector<std::string>{want}) << c.cls;
    EXPECT_EQ(Between(svg, "class=\"dot ", "\""), std::vector<std::string>{want}) << c.cls;
  }
}

TEST(TopologyTest, HostileTextsComeOutInert) {
  const std::string attack = "</text><script>alert(1)</script>\"><svg onload=alert(1)>&amp;'";
  const std::string escaped =
      "&lt;/text&gt;&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;&lt;svg "
      "onload=alert(1)&gt;&amp;amp;&#39;";
  // The name, title and subtitle are cut at exactly their limits of 22, 32 and 36 characters, so
  // no ellipsis is added. Every drawn text therefore decodes to a prefix of the attack. The label
  // is drawn whole.
  const TopoNode hostile{
      .ID = 9, .Name = attack.substr(0, 22), .Class = "nominal", .Label = attack};
  const TopoNode plain{.ID = 9, .Name = "x", .Class = "nominal", .Label = "x"};
  const std::string bad = Topology(attack.substr(0, 32), attack.substr(0, 36), {&hostile, 1}).str();
  const std::string good = Topology("x", "x", {&plain, 1}).str();
  // The same elements, and none of the attack's.
  EXPECT_EQ(Count(bad, "<"), Count(good, "<"));
  EXPECT_EQ(Count(bad, "\""), Count(good, "\""));
  EXPECT_EQ(Count(bad, "<script"), 0u);
  EXPECT_NE(bad.find(">" + escaped + "</text>"), std::string::npos) << bad;
  for (const std::string& text : Between(bad, "text-anchor=\"middle\">", "</text>")) {
    EXPECT_TRUE(attack.starts_with(Unescape(text))) << text;
  }
}

TEST(LinkClassTest, FollowsStateLoadAndFreshness) {
  struct Case {
    std::string_view name;
    std::string_view state;
    std::optional<double> load;  // agent load; none: no agent
    live::Freshness fresh;
    std::string_view want;
  };
  // With a fresh summary the state decides. "up", or any state not named here, turns overloaded
  // only above 85 percent agent load; exactly 85, or no agent, stays nominal. partial and draining
  // are overloaded whatever the load. down, maintenance and out_of_service are down. A stale or
  // unknown summary gives "unknown" whatever the state.
  constexpr Case cases[] = {
      {"up and light", "up", 40.0, live::kFresh, "nominal"},
      {"up without agent", "up", std::nullopt, live::kFresh, "nominal"},
      {"up at exactly 85", "up", 85.0, live::kFresh, "nominal"},
      {"up and loaded", "up", 90.0, live::kFresh, "overloaded"},
      {"partial", "partial", 10.0, live::kFresh, "overloaded"},
      {"draining", "draining", std::nullopt, live::kFresh, "overloaded"},
      {"down", "down", 90.0, live::kFresh, "down"},
      {"maintenance", "maintenance", std::nullopt, live::kFresh, "down"},
      {"out of service", "out_of_service", std::nullopt, live::kFresh, "down"},
      {"strange state, light", "rebooting", std::nullopt, live::kFresh, "nominal"},
      {"strange state, loaded", "rebooting", 99.0, live::kFresh, "overloaded"},
      {"stale summary", "down", 90.0, live::kStale, "unknown"},
      {"unknown freshness", "up", 10.0, live::kUnknown, "unknown"},
  };
  for (const Case& c : cases) {
    model::Node node;
    node.State = std::string(c.state);
    // The agent is attached only when the case gives a load; otherwise the node has no agent.
    if (c.load) node.Agent = model::Agent{.LoadPct = c.load};
    EXPECT_EQ(LinkClass(node, c.fresh), c.want) << c.name;
  }
}

// The balancer is drawn by its health as a node by its state (it has no
// load of its own).
TEST(BalancerClassTest, FollowsHealthAndFreshness) {
  struct Case {
    std::string_view health;
    live::Freshness fresh;
    std::string_view want;
  };
  // An empty health reads as nominal, and non-fresh data reads as unknown, just as for nodes.
  constexpr Case cases[] = {
      {"up", live::kFresh, "nominal"},          {"down", live::kFresh, "down"},
      {"maintenance", live::kFresh, "down"},    {"partial", live::kFresh, "overloaded"},
      {"draining", live::kFresh, "overloaded"}, {"", live::kFresh, "nominal"},
      {"down", live::kStale, "unknown"},        {"up", live::kUnknown, "unknown"},
  };
  for (const Case& c : cases) {
    model::LoadBalancer lb;
    lb.Health = std::string(c.health);
    EXPECT_EQ(BalancerClass(lb, c.fresh), c.want) << c.health;
  }
  // The fourth argument of Topology is the class drawn on the balancer box.
  EXPECT_NE(Topology("lb", "vip", {}, "down").str().find("<g class=\"lbnode down\">"), std::string::npos);
}

// ---- Sparkline ----

TEST(SparklineTest, ScalesAndClampsPercentages) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view name;
    std::vector<double> values;
    double width, height;
    std::string_view want;
  };
  // Points are spaced width / (n - 1) apart, and a value v in 0..100 maps to height - 2 - v *
  // (height - 4) / 100, leaving a two-unit margin. At height 30, 50 gives 15.0, 0 gives 28.0 and
  // 100 gives 2.0; at height 10, 25 gives 6.5. Values outside 0..100 are clamped and NaN counts as
  // 0. The inner points of a level run are dropped: seven points 50 apart keep only x 0, 150, 200
  // and 300.
  const Case cases[] = {
      {"no values", {}, 200, 30, ""},
      {"one value sits at the left", {50}, 200, 30, "M0.0 15.0"},
      {"clamped to 0..100",
       {0, 100, 150, -5},
       200,
       30,
       "M0.0 28.0 L66.7 2.0 L133.3 2.0 L200.0 28.0"},
      {"not a number reads 0", {nan, 25}, 100, 10, "M0.0 8.0 L100.0 6.5"},
      {"a level run goes from its first point to its last",
       {40, 40, 40, 40, 60, 60, 60},
       300,
       30,
       "M0.0 17.6 L150.0 17.6 L200.0 12.4 L300.0 12.4"},
      {"a steady load is one line however long", {40, 40, 40, 40, 40, 40}, 200, 30,
       "M0.0 17.6 L200.0 17.6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sparkline(c.values, c.width, c.height), c.want) << c.name;
  }
}

TEST(SparklineTest, SparkSVGWrapsThePathAndMarksWarnings) {
  const std::vector<double> values = {0, 100};
  // SparkSVG draws in a fixed 200 by 30 view. The warning flag adds the class warn, and no values
  // still write an empty d.
  EXPECT_EQ(SparkSVG(values, false).str(),
            "<svg class=\"spark\" viewBox=\"0 0 200 30\" preserveAspectRatio=\"none\">"
            "<path d=\"M0.0 28.0 L200.0 2.0\"></path></svg>");
  EXPECT_EQ(SparkSVG({}, true).str(),
            "<svg class=\"spark warn\" viewBox=\"0 0 200 30\" preserveAspectRatio=\"none\">"
            "<path d=\"\"></path></svg>");
}

// ---- Line charts ----

ZoneOffset Zone(int seconds) {
  // The same offset, in seconds, applies to every time point.
  return [seconds](TimePoint) { return std::chrono::seconds(seconds); };
}

std::string Rate(double v) { return pages::Formatter{.Lang = "en"}.Rate(v); }

TEST(NiceCeilTest, RoundsUpToOneTwoTwoAndAHalfOrFiveTimesAPowerOfTen) {
  struct Case {
    double in, want;
  };
  // The result is the smallest of 1, 2, 2.5 and 5 times a power of ten not below the input: 26
  // gives 50, 1001 gives 2000 and 0.03 gives 0.05. Zero, negatives and NaN give 1, which is why a
  // chart without a positive value draws a unit axis.
  constexpr Case cases[] = {
      {1, 1},       {1.1, 2},
      {2.2, 2.5},   {3.2e6, 5e6},
      {7, 10},      {10, 10},
      {25, 25},     {26, 50},
      {0.03, 0.05}, {1000, 1000},
      {1001, 2000}, {0, 1},
      {-4, 1},      {std::numeric_limits<double>::quiet_NaN(), 1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(niceCeil(c.in), c.want) << c.in;
}

TEST(SeriesPathTest, AbsentValuesBreakTheLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view name;
    std::vector<Point> points;
    std::string_view want;
  };
  // A gap, whether absent or NaN, ends the current subpath, and the next value opens a new one
  // with M. Gaps at either end write nothing.
  const Case cases[] = {
      {"no points", {}, ""},
      {"all absent", {{1, std::nullopt}, {2, std::nullopt}}, ""},
      {"one point", {{1, 2.0}}, "M1.0 2.0"},
      {"a gap splits the path",
       {{0, 1.0}, {1, 2.0}, {2, std::nullopt}, {3, 4.0}},
       "M0.0 1.0 L1.0 2.0M3.0 4.0"},
      {"leading and trailing gaps leave no spaces",
       {{0, std::nullopt}, {1, 2.0}, {2, nan}},
       "M1.0 2.0"},
  };
  // Identity mappings make each coordinate in the path equal to the sample's time and value,
  // printed with one decimal.
  const auto x = [](int64_t t) { return static_cast<double>(t); };
  const auto y = [](double v) { return v; };
  for (const Case& c : cases) EXPECT_EQ(seriesPath(c.points, x, y), c.want) << c.name;
}

// The mini chart uses a 420 by 150 view, with the plot running from x 58 to 412 and from y 128 up
// to 10. The maximum of 20 is already a nice value, so its grid lines sit at 0, 10 and 20. The
// sample at 90'000 ms, halfway through the 180'000 ms window, sits at 58 + 354 / 2 = 235. Time
// labels show minutes, while hover labels carry seconds.
TEST(LineChartTest, MiniChartWritesTheWholeChart) {
  const std::vector<Series> series = {
      {.Key = "n1", .Name = "a", .Color = std::nullopt, .Points = {{0, 10.0}, {90'000, 20.0}}},
  };
  const auto format = [](double v) { return Printf("%g", v); };
  EXPECT_EQ(
      MiniChart(series, 0, 180'000, format, Zone(0)).str(),
      "<svg class=\"chart mini\" viewBox=\"0 0 420 150\" preserveAspectRatio=\"none\" role=\"img\">"
      "<g class=\"grid\">"
      "<line x1=\"58.0\" x2=\"412.0\" y1=\"128.0\" y2=\"128.0\"></line>"
      "<text x=\"52.0\" y=\"132.0\" text-anchor=\"end\">0</text>"
      "<line x1=\"58.0\" x2=\"412.0\" y1=\"69.0\" y2=\"69.0\"></line>"
      "<text x=\"52.0\" y=\"73.0\" text-anchor=\"end\">10</text>"
      "<line x1=\"58.0\" x2=\"412.0\" y1=\"10.0\" y2=\"10.0\"></line>"
      "<text x=\"52.0\" y=\"14.0\" text-anchor=\"end\">20</text>"
      "<text x=\"58.0\" y=\"142.0\" text-anchor=\"start\">00:00</text>"
      "<text x=\"176.0\" y=\"142.0\" text-anchor=\"middle\">00:01</text>"
      "<text x=\"294.0\" y=\"142.0\" text-anchor=\"middle\">00:02</text>"
      "<text x=\"412.0\" y=\"142.0\" text-anchor=\"end\">00:03</text>"
      "</g>"
      "<path class=\"series\" data-key=\"n1\" stroke=\"#1c84c6\" d=\"M58.0 69.0 L235.0 "
      "10.0\"></path>"
      "<line class=\"cursor\" x1=\"0\" x2=\"0\" y1=\"10\" y2=\"128\" visibility=\"hidden\"></line>"
      "<rect class=\"hover\" x=\"58\" y=\"10\" width=\"354\" height=\"118\" fill=\"transparent\" "
      "data-tip=\"{&quot;x&quot;:[58.0,235.0],&quot;labels&quot;:[&quot;00:00:00&quot;,"
      "&quot;00:01:30&quot;],&quot;names&quot;:[&quot;a&quot;],&quot;keys&quot;:[&quot;n1&quot;],"
      "&quot;colors&quot;:[&quot;#1c84c6&quot;],&quot;values&quot;:[[&quot;10&quot;],"
      "[&quot;20&quot;]]}\"></rect>"
      "</svg>");
}

// The axis maximum is taken over all series: the second series' 3.2 MB/s rounds up to 5 MB/s. No
// series, only absent values or only zeros all give the unit axis.
TEST(LineChartTest, GridLabelsFollowTheAxisMaximum) {
  struct Case {
    std::string_view name;
    std::vector<Series> series;
    std::vector<std::string> want;
  };
  const std::vector<std::string> unit = {"0.0 B/s", "0.2 B/s", "0.5 B/s", "0.8 B/s", "1.0 B/s"};
  const Case cases[] = {
      {"no series", {}, unit},
      {"all values absent",
       {{.Key = "n1", .Points = {{0, std::nullopt}, {10, std::nullopt}}}},
       unit},
      {"all values zero", {{.Key = "n1", .Points = {{0, 0.0}, {10, 0.0}}}}, unit},
      {"3.2 MB/s rounds up to 5 MB/s",
       {{.Key = "n1", .Points = {{0, 1e6}}}, {.Key = "n2", .Points = {{5, 3.2e6}}}},
       {"0.0 B/s", "1.2 MB/s", "2.5 MB/s", "3.8 MB/s", "5.0 MB/s"}},
  };
  for (const Case& c : cases) {
    const std::string svg = LineChart(c.series, 0, 10, Rate, Zone(0)).str();
    auto labels = Between(svg, "text-anchor=\"end\">", "</text>");
    labels.pop_back();  // the last time label
    EXPECT_EQ(labels, c.want) << c.name;
    // Zero at the bottom of the plot, the maximum at its top.
    EXPECT_EQ(Between(svg, "y1=\"", "\"").front(), "270.0") << c.name;
    EXPECT_EQ(Between(svg, "<line x1=\"64.0\" x2=\"984.0\" y1=\"", "\"").back(), "16.0") << c.name;
  }
}

TEST(LineChartTest, ZeroValuesLieOnTheBottomLineAndAbsentOnesDrawNothing) {
  const std::vector<Series> series = {
      {.Key = "zero", .Points = {{0, 0.0}, {1000, 0.0}}},
      {.Key = "none", .Points = {{0, std::nullopt}, {1000, std::nullopt}}},
  };
  const std::string svg = LineChart(series, 0, 1000, Rate, Zone(0)).str();
  // The absent series still gets a path element, but its d is empty, and its hover column reads
  // "—".
  EXPECT_EQ(Between(svg, " d=\"", "\""),
            (std::vector<std::string>{"M64.0 270.0 L984.0 270.0", ""}));
  const json tip = Tip(svg);
  EXPECT_EQ(tip["values"], json::parse(R"([["0.0 B/s", "—"], ["0.0 B/s", "—"]])"));
}

TEST(LineChartTest, AGapSplitsThePathAndReadsAsADashWhenHovered) {
  const std::vector<Series> series = {
      {.Key = "n1",
       .Name = "a",
       .Points = {{0, 100.0}, {1000, std::nullopt}, {2000, 200.0}, {3000, 100.0}}},
  };
  const std::string svg = LineChart(series, 0, 3000, Rate, Zone(0)).str();
  // The captured attributes hold no other capital M or L. The counts thus mean two moves, because
  // the gap splits the path, and one line segment, between the samples at 2000 and 3000.
  const auto paths = Between(svg, "class=\"series\"", ">");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(Count(paths[0], "M"), 2u) << paths[0];
  EXPECT_EQ(Count(paths[0], "L"), 1u) << paths[0];
  const json tip = Tip(svg);
  EXPECT_EQ(tip["values"], json::parse(R"([["100.0 B/s"], ["—"], ["200.0 B/s"], ["100.0 B/s"]])"));
}

TEST(LineChartTest, HoverRecordHoldsTheUnionOfSampleTimes) {
  const std::vector<Series> series = {
      {.Key = "n1", .Name = "alpha", .Points = {{2000, 1.0}, {0, 3.0}}},
      {.Key = "n2",
       .Name = "beta",
       .Color = html::Color("#123456"),
       .Points = {{1000, 2.0}, {2000, 4.0}}},
  };
  // Sample times from all series merge into one sorted list: 0, 1000 and 2000 map to x 64, 524 and
  // 984 in this two-second window. A series lacking a time reads "—" there. n1's samples, given
  // out of order, fill the rows by time. Labels show only hours and minutes, so all three read
  // "00:00". The explicit colour replaces the palette colour for n2 only.
  const json tip = Tip(LineChart(series, 0, 2000, Rate, Zone(0)).str());
  EXPECT_EQ(tip["x"], json::parse("[64.0, 524.0, 984.0]"));
  EXPECT_EQ(tip["labels"], json::parse(R"(["00:00", "00:00", "00:00"])"));
  EXPECT_EQ(tip["names"], json::parse(R"(["alpha", "beta"])"));
  EXPECT_EQ(tip["keys"], json::parse(R"(["n1", "n2"])"));
  EXPECT_EQ(tip["colors"], json::parse(R"(["#1c84c6", "#123456"])"));
  EXPECT_EQ(tip["values"],
            json::parse(R"([["3.0 B/s", "—"], ["—", "2.0 B/s"], ["1.0 B/s", "4.0 B/s"]])"));
}

TEST(LineChartTest, AnEmptyWindowIsWidenedByOneMillisecond) {
  const std::vector<Series> series = {{.Key = "n1", .Points = {{5000, 1.0}}}};
  for (const int64_t to : {int64_t{5000}, int64_t{4000}}) {
    // When to is at or before from, the window becomes one millisecond wide from `from`. The only
    // sample then sits at the left margin, and as the maximum of a unit axis it sits at y 16. Only
    // the last of the seven time labels reaches x 984.
    const std::string svg = LineChart(series, 5000, to, Rate, Zone(0)).str();
    EXPECT_EQ(Between(svg, " d=\"", "\""), std::vector<std::string>{"M64.0 16.0"}) << to;
    const auto starts = Between(svg, "<text x=\"", "\"");
    ASSERT_EQ(starts.size(), 5u + 7u) << to;
    EXPECT_EQ(starts[5], "64.0") << to;
    EXPECT_EQ(starts.back(), "984.0") << to;
    EXPECT_EQ(Tip(svg)["x"], json::parse("[64.0]")) << to;
  }
}

TEST(LineChartTest, SeriesColoursComeFromThePaletteAndWrapAfterTen) {
  std::vector<Series> series;
  // Eleven series without points still get one path and one stroke each. Colours follow the
  // palette by position, and the eleventh wraps back to the first.
  for (int i = 0; i < 11; ++i) series.push_back({.Key = "n" + std::to_string(i)});
  series[3].Color = html::Color("#abcdef");
  const std::string svg = LineChart(series, 0, 1, Rate, Zone(0)).str();
  const auto strokes = Between(svg, "stroke=\"", "\"");
  ASSERT_EQ(strokes.size(), 11u);
  for (size_t i = 0; i < strokes.size(); ++i) {
    // The explicit colour on series 3 does not shift the palette positions of the others.
    const std::string want(i == 3 ? "#abcdef" : ColorAt(i).value());
    EXPECT_EQ(strokes[i], want) << i;
  }
  EXPECT_EQ(strokes[10], "#1c84c6");
  EXPECT_EQ(strokes[9], "#c97b84");
  EXPECT_EQ(Tip(svg)["colors"][10], "#1c84c6");
}

// The offset is applied before each time is printed. 5400 seconds turn 00:00 into 01:30, and -3600
// turns it into 23:00 of the day before. A window starting two hours before time zero reads 22:00.
// The single sample, half an hour into the window, sets the first hover label.
TEST(LineChartTest, TimesReadInTheChartZone) {
  constexpr int64_t kHour = 3'600'000;
  struct Case {
    std::string_view name;
    int offset;
    int64_t from;
    std::string_view firstLabel, lastLabel, tip;
  };
  constexpr Case cases[] = {
      {"UTC", 0, 0, "00:00", "06:00", "00:30"},
      {"east of UTC by 1:30", 5400, 0, "01:30", "07:30", "02:00"},
      {"west of UTC across midnight", -3600, 0, "23:00", "05:00", "23:30"},
      {"before 1970", 0, -2 * kHour, "22:00", "04:00", "22:30"},
  };
  for (const Case& c : cases) {
    const std::vector<Series> series = {{.Key = "n1", .Points = {{c.from + kHour / 2, 1.0}}}};
    const std::string svg =
        LineChart(series, c.from, c.from + 6 * kHour, Rate, Zone(c.offset)).str();
    const auto labels = Between(svg, "text-anchor=\"start\">", "</text>");
    ASSERT_EQ(labels.size(), 1u) << c.name;
    EXPECT_EQ(labels[0], c.firstLabel) << c.name;
    EXPECT_EQ(Between(svg, "text-anchor=\"end\">", "</text>").back(), c.lastLabel) << c.name;
    EXPECT_EQ(Tip(svg)["labels"][0], c.tip) << c.name;
    // The mini chart's hover labels carry seconds.
    const std::string mini =
        MiniChart(series, c.from, c.from + 6 * kHour, Rate, Zone(c.offset)).str();
    // The same series drawn as a mini chart must show the same hover time with ":00" seconds
    // added.
    EXPECT_EQ(Tip(mini)["labels"][0], std::string(c.tip) + ":00") << c.name;
  }
}

// Sets the process's local zone for one test and restores it after.
using LocalZone = testing::ScopedTimeZone;

TEST(LineChartTest, WithoutAZoneTimesReadInLocalTimeOfTheirDate) {
  // The rule gives CET an offset of one hour, and CEST two hours in the months it covers.
  const LocalZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
  constexpr int64_t kWinterMidnightUTC = 1'705'276'800'000;  // 2024-01-15
  constexpr int64_t kSummerMidnightUTC = 1'721'001'600'000;  // 2024-07-15
  const std::vector<Series> series = {
      {.Key = "n1", .Points = {{kWinterMidnightUTC, 1.0}, {kSummerMidnightUTC, 2.0}}}};
  // Without a zone argument, each time is read with the local offset in force on its own date. The
  // winter midnight reads 01:00 and the summer one 02:00, so the offset varies per sample rather
  // than staying fixed for the chart.
  const json tip = Tip(MiniChart(series, kWinterMidnightUTC, kSummerMidnightUTC, Rate).str());
  EXPECT_EQ(tip["labels"], json::parse(R"(["01:00:00", "02:00:00"])"));
}

// The key, the name and the formatted value must be escaped wherever they are written. No script,
// img or b element may appear, and the closing svg tag must stay the only one. Yet unescaping
// data-key and parsing the hover record give back the texts unchanged.
TEST(LineChartTest, HostileSeriesTextsComeOutInert) {
  const std::string name = "</svg><script>alert(1)</script>";
  const std::string key = "\"><img src=x onerror=alert(1)>";
  const std::vector<Series> series = {{.Key = key, .Name = name, .Points = {{0, 1.0}}}};
  const auto format = [](double) { return std::string("<b onmouseover=x>"); };
  const std::string svg = LineChart(series, 0, 10, format, Zone(0)).str();
  EXPECT_EQ(Count(svg, "<script"), 0u);
  EXPECT_EQ(Count(svg, "<img"), 0u);
  EXPECT_EQ(Count(svg, "<b "), 0u);
  EXPECT_EQ(Count(svg, "</svg>"), 1u);
  EXPECT_EQ(Unescape(Between(svg, "data-key=\"", "\"").at(0)), key);
  const json tip = Tip(svg);
  EXPECT_EQ(tip["names"][0], name);
  EXPECT_EQ(tip["keys"][0], key);
  EXPECT_EQ(tip["values"][0][0], "<b onmouseover=x>");
}

// The inputs push every limit: times at both ends of int64, the largest double and both
// infinities. The chart is drawn over a full, a zero-width and a reversed window. Each time it
// must still end with its hover rect and closing tag, hold one path free of nan and inf, and keep
// all four times in the hover record.
TEST(LineChartTest, ExtremeInputsStillDrawAWholeChart) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Series> series = {
      {.Key = "n1",
       .Name = "\xff\xfe broken",
       .Points = {{kMin, 1.0}, {kMax, std::numeric_limits<double>::max()}, {0, inf}, {1, -inf}}},
  };
  for (const auto& [from, to] :
       {std::pair{kMin, kMax}, std::pair{kMax, kMax}, std::pair{kMax, kMin}}) {
    const std::string svg = LineChart(series, from, to, Rate, Zone(0)).str();
    ASSERT_TRUE(svg.ends_with("</rect></svg>")) << svg;
    const auto d = Between(svg, " d=\"", "\"");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].find("nan"), std::string::npos) << d[0];
    EXPECT_EQ(d[0].find("inf"), std::string::npos) << d[0];
    const json tip = Tip(svg);
    EXPECT_EQ(tip["x"].size(), 4u);
    // Sorted by time, the third slot is the -inf sample at time 1. The name's invalid bytes come
    // back as replacement characters.
    EXPECT_EQ(tip["values"][2][0], "—");  // infinities read as no sample
    EXPECT_EQ(tip["names"][0], "\ufffd\ufffd broken");
  }
}

}  // namespace
}  // namespace tarvolin::svg
