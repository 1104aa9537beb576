#include "svg/topology.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "svg/draw_text.h"

namespace tarvolin::svg {
namespace {

constexpr size_t kPerRow = 8, kWidePerRow = 12;
constexpr size_t kNarrowNodes = 16;  // up to this many, rows of kPerRow
constexpr double kWidth = 1000;
constexpr int kRowHeight = 120, kWideRowHeight = 100;
constexpr int kFirstRowY = 210;

// The balancer box, and the point under it where every flow line starts.
constexpr double kBoxX = 370, kBoxWidth = 260, kCentreX = 500;
constexpr int kBoxY = 24, kBoxHeight = 52, kTitleY = 46, kSubtitleY = 64;
constexpr double kLineTop = 76;
// Lines end this far above a node's centre, at the top of its dot.
constexpr double kDotGap = 12;

constexpr size_t kMaxName = 22, kMaxTitle = 32, kMaxSubtitle = 36;

std::string Cls(std::string_view base, std::string_view cls) {
  std::string out(base);
  out += ' ';
  out += cls;
  return out;
}

// A cubic curve from under the balancer down to the top of the node's dot,
// leaving and arriving vertically.
std::string FlowPath(NodePos p) {
  const double end = p.Y - kDotGap;
  const double k = 0.6 * (end - kLineTop);
  return Printf("M%.1f %.1f C%.1f %.1f %.1f %.1f %.1f %.1f", kCentreX, kLineTop, kCentreX,
                kLineTop + k, p.X, end - k, p.X, end);
}

size_t CharCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Text widths in view-box units: 7 a character at the drawing's 12px, and
// the room kept free between neighbours.
constexpr double kCharWidth = 7, kLabelPad = 10, kMargin = 6;
// Rate labels: centred this far above the node's centre, and this much
// higher again on the upper of the two alternating heights.
constexpr double kLabelRise = 29, kLabelStep = 24;

double LabelWidth(std::string_view label) {
  return kLabelPad + kCharWidth * static_cast<double>(CharCount(label));
}

// Where each node's rate label goes: -1 nowhere (no label, or no room), 0
// just above the node, 1 one step higher. A row whose labels do not all fit
// beside their neighbours puts every other one a step higher, which doubles
// the room each has.
std::vector<int> LabelLevels(std::span<const TopoNode> nodes, const TopoLayout& layout) {
  std::vector<int> levels(nodes.size(), -1);
  for (size_t start = 0; start < nodes.size();) {
    size_t end = start;
    while (end < nodes.size() && layout.Nodes[end].Y == layout.Nodes[start].Y) ++end;
    const double gap = layout.Nodes[start].Gap;
    bool crowded = false;
    for (size_t i = start; i < end; ++i) {
      if (!nodes[i].Label.empty() && LabelWidth(nodes[i].Label) + kMargin > gap) crowded = true;
    }
    for (size_t i = start; i < end; ++i) {
      if (nodes[i].Label.empty()) continue;
      const double room = crowded ? 2 * gap : gap;
      if (LabelWidth(nodes[i].Label) + kMargin > room) continue;
      levels[i] = crowded ? static_cast<int>((i - start) % 2) : 0;
    }
    start = end;
  }
  return levels;
}

// The rate label on the node's flow line, above the node at `level`; its
// box grows with the text.
void WriteLabel(html::Html& h, const TopoNode& node, std::string_view cls, NodePos p, int level) {
  const double my = p.Y - kLabelRise - kLabelStep * level;
  const double w = LabelWidth(node.Label);
  h.Open("g").Class(Cls("lbl", cls));
  h.Open("rect")
      .Attr("x", F1(p.X - w / 2))
      .Attr("y", F1(my - 11))
      .Attr("width", F1(w))
      .Attr("height", "22")
      .Attr("rx", "4")
      .Close();
  h.Open("text")
      .Attr("x", F1(p.X))
      .Attr("y", F1(my + 4))
      .Attr("text-anchor", "middle")
      .Text(node.Label)
      .Close();
  h.Close();
}

// The node's dot and name; when the name is shortened or its rate has no
// label, the node's title holds both whole.
void WriteNode(html::Html& h, const TopoNode& node, std::string_view cls, NodePos p,
               bool rateShown) {
  const size_t room = static_cast<size_t>(std::max(1.0, (p.Gap - kMargin) / kCharWidth));
  const std::string name = trunc(node.Name, std::min(kMaxName, room));
  h.Open("g").Class("tnode").Data("node", node.ID);
  if (name != node.Name || !rateShown) {
    std::string title = node.Name;
    if (!rateShown) title += " \u00b7 " + node.Label;
    h.Open("title").Text(title).Close();
  }
  h.Open("circle")
      .Class(Cls("dot", cls))
      .Attr("cx", F1(p.X))
      .Attr("cy", F1(p.Y))
      .Attr("r", "9")
      .Close();
  h.Open("text")
      .Class("nlabel")
      .Attr("x", F1(p.X))
      .Attr("y", F1(p.Y + 28))
      .Attr("text-anchor", "middle")
      .Text(name)
      .Close();
  h.Close();
}

void WriteBalancer(html::Html& h, std::string_view title, std::string_view subtitle,
                   std::string_view cls) {
  h.Open("g").Class(Cls("lbnode", cls));
  h.Open("rect")
      .Attr("x", F1(kBoxX))
      .Attr("y", kBoxY)
      .Attr("width", F1(kBoxWidth))
      .Attr("height", kBoxHeight)
      .Attr("rx", "8")
      .Close();
  h.Open("text")
      .Class("t")
      .Attr("x", F1(kCentreX))
      .Attr("y", kTitleY)
      .Attr("text-anchor", "middle")
      .Text(trunc(title, kMaxTitle))
      .Close();
  h.Open("text")
      .Class("s")
      .Attr("x", F1(kCentreX))
      .Attr("y", kSubtitleY)
      .Attr("text-anchor", "middle")
      .Text(trunc(subtitle, kMaxSubtitle))
      .Close();
  h.Close();
}

}  // namespace

TopoLayout Layout(size_t n) {
  const bool wide = n > kNarrowNodes;
  const size_t perRow = wide ? kWidePerRow : kPerRow;
  const int rowHeight = wide ? kWideRowHeight : kRowHeight;
  const size_t rows = std::max<size_t>(1, (n + perRow - 1) / perRow);
  TopoLayout out;
  out.Height = static_cast<int>(rows) * rowHeight + 150;
  out.Nodes.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t row = i / perRow;
    const bool lastRow = row == rows - 1;
    const size_t inRow = lastRow && n % perRow != 0 ? n % perRow : perRow;
    const double gap = kWidth / static_cast<double>(inRow + 1);
    out.Nodes.push_back({
        .X = static_cast<double>(i % perRow + 1) * gap,
        .Y = static_cast<double>(static_cast<int>(row) * rowHeight + kFirstRowY),
        .Gap = gap,
    });
  }
  return out;
}

namespace {

// ---- The summarised drawing ----

// Site boxes: rows of kSitesPerRow spread evenly like the nodes', the first
// box top at kFirstSiteTop, a row every kSiteRowPitch.
constexpr double kSiteBoxWidth = 150;
constexpr int kSiteBoxHeight = 92, kFirstSiteTop = 150, kSiteRowPitch = 130;
constexpr size_t kMaxSiteName = 20, kMaxSiteCount = 20;
// The counts by condition: two columns of two, a dot then the number.
constexpr double kCountColumn[2] = {14, 84};
constexpr int kCountRow[2] = {62, 82};

// Where a site's box stands: the centre of its top edge.
struct SitePos {
  double X = 0;
  double Top = 0;
};

std::vector<SitePos> SiteLayout(size_t n) {
  const size_t rows = std::max<size_t>(1, (n + kSitesPerRow - 1) / kSitesPerRow);
  std::vector<SitePos> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t row = i / kSitesPerRow;
    const bool lastRow = row == rows - 1;
    const size_t inRow = lastRow && n % kSitesPerRow != 0 ? n % kSitesPerRow : kSitesPerRow;
    const double gap = kWidth / static_cast<double>(inRow + 1);
    out.push_back(
        {.X = static_cast<double>(i % kSitesPerRow + 1) * gap,
         .Top = static_cast<double>(kFirstSiteTop + static_cast<int>(row) * kSiteRowPitch)});
  }
  return out;
}

int SiteDrawingHeight(size_t sites) {
  const size_t rows = std::max<size_t>(1, (sites + kSitesPerRow - 1) / kSitesPerRow);
  return kFirstSiteTop + static_cast<int>(rows) * kSiteRowPitch;
}

std::string CountText(const MapTexts& texts, size_t n) {
  return texts.NodeCount ? texts.NodeCount(n) : std::to_string(n);
}

// The box's record for the page script: [id, name, condition, state] per
// node, the state in words (the condition's name when the node has none).
std::string MembersJSON(std::span<const TopoNode> nodes, const SiteGroup& g,
                        const MapTexts& texts) {
  nlohmann::json list = nlohmann::json::array();
  for (size_t i : g.Members) {
    const Condition c = ConditionOf(nodes[i].Class);
    const std::string& state =
        nodes[i].State.empty() ? texts.Conditions[static_cast<size_t>(c)] : nodes[i].State;
    list.push_back({nodes[i].ID, nodes[i].Name, Name(c), state});
  }
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The conditions' names for the page script's list, by drawing class.
std::string ConditionsJSON(const MapTexts& texts) {
  nlohmann::ordered_json names = nlohmann::ordered_json::object();
  for (size_t c = 0; c < kConditionCount; ++c) {
    names[std::string(kConditions[c].Name)] = texts.Conditions[c];
  }
  return names.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One site's box: name, node count and the counts by condition, the whole
// of it in the hover text; a button that lists the site's nodes.
void WriteSite(html::Html& h, std::span<const TopoNode> nodes, const SiteGroup& g, SitePos p,
               const MapTexts& texts) {
  const std::string name = g.Site.empty() ? texts.NoSite : g.Site;
  const std::string heading = name + " \u00b7 " + CountText(texts, g.size());
  std::string title = heading + "\n";
  for (size_t c = 0; c < kConditionCount; ++c) {
    if (c > 0) title += " \u00b7 ";
    title += texts.Conditions[c] + " " + std::to_string(g.Counts[c]);
  }
  if (!texts.ListHint.empty()) title += "\n" + texts.ListHint;

  const double left = p.X - kSiteBoxWidth / 2;
  h.Open("g")
      .Class(Cls("tsite", Name(g.Worst)))
      .Attr("tabindex", 0)
      .Attr("role", "button")
      .Act("hcSiteNodes")
      .Data("site", g.Site)
      .Data("title", heading)
      .Data("nodes", MembersJSON(nodes, g, texts));
  h.Open("title").Text(title).Close();
  h.Open("rect")
      .Attr("x", F1(left))
      .Attr("y", F1(p.Top))
      .Attr("width", F1(kSiteBoxWidth))
      .Attr("height", kSiteBoxHeight)
      .Attr("rx", "8")
      .Close();
  h.Open("text")
      .Class("sname")
      .Attr("x", F1(p.X))
      .Attr("y", F1(p.Top + 22))
      .Attr("text-anchor", "middle")
      .Text(trunc(name, kMaxSiteName))
      .Close();
  h.Open("text")
      .Class("scount")
      .Attr("x", F1(p.X))
      .Attr("y", F1(p.Top + 40))
      .Attr("text-anchor", "middle")
      .Text(trunc(CountText(texts, g.size()), kMaxSiteCount))
      .Close();
  for (size_t c = 0; c < kConditionCount; ++c) {
    const double x = left + kCountColumn[c % 2];
    const double y = p.Top + kCountRow[c / 2];
    h.Open("g").Class(g.Counts[c] == 0 ? "snum zero" : "snum");
    h.Open("circle")
        .Class(Cls("dot", kConditions[c].Name))
        .Attr("cx", F1(x + 5))
        .Attr("cy", F1(y - 4))
        .Attr("r", "5")
        .Close();
    h.Open("text")
        .Attr("x", F1(x + 14))
        .Attr("y", F1(y))
        .Text(std::to_string(g.Counts[c]))
        .Close();
    h.Close();
  }
  h.Close();
}

html::Trusted SiteTopology(std::string_view title, std::string_view subtitle,
                           std::span<const TopoNode> nodes, std::string_view balancerClass,
                           const MapTexts& texts) {
  const std::vector<SiteGroup> groups = GroupBySite(nodes);
  const std::vector<SitePos> layout = SiteLayout(groups.size());
  const int height = SiteDrawingHeight(groups.size());
  html::Html h;
  h.Open("svg")
      .Class(height <= Layout(kFittedNodes).Height ? "topo sites fit" : "topo sites")
      .Attr("viewBox", "0 0 1000 " + std::to_string(height))
      .Attr("role", "group")
      .Attr("preserveAspectRatio", "xMidYMin meet")
      .Data("conds", ConditionsJSON(texts))
      .Data("close", texts.Close);
  for (size_t i = 0; i < groups.size(); ++i) {
    h.Open("path")
        .Class(Cls("link", Name(groups[i].Worst)))
        .Attr("d", FlowPath({.X = layout[i].X, .Y = layout[i].Top + kDotGap, .Gap = 0}))
        .Close();
  }
  for (size_t i = 0; i < groups.size(); ++i) WriteSite(h, nodes, groups[i], layout[i], texts);
  WriteBalancer(h, title, subtitle, validClass(balancerClass));
  h.Close();
  return Finished(std::move(h));
}

}  // namespace

html::Trusted Topology(std::string_view title, std::string_view subtitle,
                        std::span<const TopoNode> nodes, std::string_view balancerClass,
                        const MapTexts& texts) {
  if (nodes.size() > kSummarisedAbove) {
    return SiteTopology(title, subtitle, nodes, balancerClass, texts);
  }
  const TopoLayout layout = Layout(nodes.size());
  const std::vector<int> levels = LabelLevels(nodes, layout);
  html::Html h;
  h.Open("svg")
      .Class(nodes.size() <= kFittedNodes ? "topo fit" : "topo")
      .Attr("viewBox", "0 0 1000 " + std::to_string(layout.Height))
      .Attr("role", "img")
      .Attr("preserveAspectRatio", "xMidYMin meet");
  // Every line before any node, so that the nodes cover the line ends.
  for (size_t i = 0; i < nodes.size(); ++i) {
    h.Open("path")
        .Class(Cls("link", validClass(nodes[i].Class)))
        .Attr("d", FlowPath(layout.Nodes[i]))
        .Close();
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string_view cls = validClass(nodes[i].Class);
    if (levels[i] >= 0) WriteLabel(h, nodes[i], cls, layout.Nodes[i], levels[i]);
    WriteNode(h, nodes[i], cls, layout.Nodes[i], levels[i] >= 0 || nodes[i].Label.empty());
  }
  WriteBalancer(h, title, subtitle, validClass(balancerClass));
  h.Close();
  return Finished(std::move(h));
}

namespace {

std::string_view StateClass(std::string_view state) {
  if (state == model::kStateDown || state == model::kStateMaintenance ||
      state == model::kStateOutOfService) {
    return "down";
  }
  if (state == model::kStatePartial || state == model::kStateDraining) return "overloaded";
  return "nominal";
}

}  // namespace

std::string_view LinkClass(const model::Node& node, live::Freshness fresh) {
  if (fresh != live::kFresh) return "unknown";
  const std::string_view cls = StateClass(node.State);
  if (cls != "nominal") return cls;
  return node.Overloaded() ? "overloaded" : "nominal";
}

std::string_view BalancerClass(const model::LoadBalancer& lb, live::Freshness fresh) {
  if (fresh != live::kFresh) return "unknown";
  return StateClass(lb.Health);
}

}  // namespace tarvolin::svg
