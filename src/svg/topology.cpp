#include "svg/topology.h"

#include <algorithm>
#include <string>

#include "svg/draw_text.h"

namespace tarvolin::svg {
namespace {

constexpr size_t kPerRow = 8;
constexpr double kWidth = 1000;
constexpr int kRowHeight = 120;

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

// The rate label, centred on the midpoint of the node's flow line; its box
// grows with the text.
void WriteLabel(pages::Html& h, const TopoNode& node, std::string_view cls, NodePos p) {
  const double mx = (kCentreX + p.X) / 2;
  const double my = (kLineTop + p.Y - kDotGap) / 2;
  const double w = 10 + 7 * static_cast<double>(CharCount(node.Label));
  h.Open("g").Class(Cls("lbl", cls));
  h.Open("rect")
      .Attr("x", Printf("%.1f", mx - w / 2))
      .Attr("y", Printf("%.1f", my - 11))
      .Attr("width", Printf("%.1f", w))
      .Attr("height", "22")
      .Attr("rx", "4")
      .Close();
  h.Open("text")
      .Attr("x", Printf("%.1f", mx))
      .Attr("y", Printf("%.1f", my + 4))
      .Attr("text-anchor", "middle")
      .Text(node.Label)
      .Close();
  h.Close();
}

void WriteNode(pages::Html& h, const TopoNode& node, std::string_view cls, NodePos p) {
  h.Open("g").Class("tnode").Data("node", node.ID);
  h.Open("circle")
      .Class(Cls("dot", cls))
      .Attr("cx", Printf("%.1f", p.X))
      .Attr("cy", Printf("%.1f", p.Y))
      .Attr("r", "9")
      .Close();
  h.Open("text")
      .Class("nlabel")
      .Attr("x", Printf("%.1f", p.X))
      .Attr("y", Printf("%.1f", p.Y + 28))
      .Attr("text-anchor", "middle")
      .Text(trunc(node.Name, kMaxName))
      .Close();
  h.Close();
}

void WriteBalancer(pages::Html& h, std::string_view title, std::string_view subtitle,
                   std::string_view cls) {
  h.Open("g").Class(Cls("lbnode", cls));
  h.Open("rect")
      .Attr("x", Printf("%.1f", kBoxX))
      .Attr("y", kBoxY)
      .Attr("width", Printf("%.1f", kBoxWidth))
      .Attr("height", kBoxHeight)
      .Attr("rx", "8")
      .Close();
  h.Open("text")
      .Class("t")
      .Attr("x", Printf("%.1f", kCentreX))
      .Attr("y", kTitleY)
      .Attr("text-anchor", "middle")
      .Text(trunc(title, kMaxTitle))
      .Close();
  h.Open("text")
      .Class("s")
      .Attr("x", Printf("%.1f", kCentreX))
      .Attr("y", kSubtitleY)
      .Attr("text-anchor", "middle")
      .Text(trunc(subtitle, kMaxSubtitle))
      .Close();
  h.Close();
}

}  // namespace

TopoLayout Layout(size_t n) {
  const size_t rows = std::max<size_t>(1, (n + kPerRow - 1) / kPerRow);
  TopoLayout out;
  out.Height = static_cast<int>(rows) * kRowHeight + 150;
  out.Nodes.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t row = i / kPerRow;
    const bool lastRow = row == rows - 1;
    const size_t inRow = lastRow && n % kPerRow != 0 ? n % kPerRow : kPerRow;
    out.Nodes.push_back({
        .X = static_cast<double>(i % kPerRow + 1) * kWidth / static_cast<double>(inRow + 1),
        .Y = static_cast<double>(row * kRowHeight + 210),
    });
  }
  return out;
}

pages::Trusted Topology(std::string_view title, std::string_view subtitle,
                        std::span<const TopoNode> nodes, std::string_view balancerClass) {
  const TopoLayout layout = Layout(nodes.size());
  pages::Html h;
  h.Open("svg")
      .Class("topo")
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
    if (!nodes[i].Label.empty()) WriteLabel(h, nodes[i], cls, layout.Nodes[i]);
    WriteNode(h, nodes[i], cls, layout.Nodes[i]);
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

std::string_view LinkClass(const model::Node& node, model::Freshness fresh) {
  if (fresh != model::kFresh) return "unknown";
  const std::string_view cls = StateClass(node.State);
  if (cls != "nominal") return cls;
  return node.Overloaded() ? "overloaded" : "nominal";
}

std::string_view BalancerClass(const model::LoadBalancer& lb, model::Freshness fresh) {
  if (fresh != model::kFresh) return "unknown";
  return StateClass(lb.Health);
}

}  // namespace tarvolin::svg
