// A large cluster's map in the operator's words: the topology view hands the
// drawing each node's site and its card's state, and the texts of the
// summarised map (counted node numbers in the language's plural forms, the
// conditions' names, the group without a site, the list's close button).
#include "pages/map_texts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot.h"
#include "pages/ctx.h"
#include "pages/topology_view.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// A fresh summary of `perSite[s]` nodes on site "site-<s+1>", the first of
// each site draining, and one node without a site.
app::Snapshot Cluster(std::string_view lang, const std::vector<int>& perSite) {
  app::Snapshot s;
  s.Settings.Language = std::string(lang);
  s.View = "topology";
  s.Locked = false;
  s.Connected = true;
  s.Summary.Edit().LoadBalancer.Name = "lb";
  s.Summary.Edit().LoadBalancer.Health = "up";
  int64_t id = 0;
  for (size_t site = 0; site < perSite.size(); ++site) {
    for (int i = 0; i < perSite[site]; ++i) {
      model::Node n;
      n.ID = ++id;
      n.Name = "proxy-" + std::to_string(id);
      n.Site = "site-" + std::to_string(site + 1);
      n.State = i == 0 ? "draining" : "up";
      s.Summary.Edit().Nodes.push_back(n);
    }
  }
  model::Node lone;
  lone.ID = ++id;
  lone.Name = "lone";
  lone.State = "down";
  s.Summary.Edit().Nodes.push_back(lone);
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.SummaryAge = 1s;
  return s;
}

std::vector<std::string> Attrs(std::string_view svg, std::string_view name) {
  std::vector<std::string> out;
  const std::string key = std::string(name) + "=\"";
  for (size_t at = svg.find(key); at != std::string_view::npos; at = svg.find(key, at)) {
    at += key.size();
    out.emplace_back(svg.substr(at, svg.find('"', at) - at));
  }
  return out;
}

std::string Unquote(std::string s) {
  for (size_t at = s.find("&quot;"); at != std::string::npos; at = s.find("&quot;", at + 1)) {
    s.replace(at, 6, "\"");
  }
  return s;
}

TEST(MapTextsTest, ALargeClusterIsMappedBySiteInTheOperatorsWords) {
  struct Case {
    std::string_view lang;
    std::vector<int> perSite;
    std::vector<std::string> titles;  // of the boxes, the group without a site last
    std::string draining, nominal, close;
  };
  const Case cases[] = {
      {"en",
       {1, 2, 70},
       {"site-1 · 1 node", "site-2 · 2 nodes", "site-3 · 70 nodes", "No site · 1 node"},
       "Draining",
       "Nominal",
       "Close"},
      {"pol",
       {1, 3, 22, 65},
       {"site-1 · 1 węzeł", "site-2 · 3 węzły", "site-3 · 22 węzły", "site-4 · 65 węzłów",
        "Bez lokalizacji · 1 węzeł"},
       "Wygaszanie",
       "W normie",
       "Zamknij"},
      {"fr",
       {1, 2, 70},
       {"site-1 · 1 nœud", "site-2 · 2 nœuds", "site-3 · 70 nœuds", "Sans site · 1 nœud"},
       "En drainage",
       "Nominal",
       "Fermer"},
  };
  for (const Case& c : cases) {
    const TopologyVM vm = BuildTopology(NewCtx(Cluster(c.lang, c.perSite)));
    const std::string svg = vm.Topo.str();
    ASSERT_TRUE(svg.starts_with("<svg class=\"topo sites")) << c.lang;
    EXPECT_EQ(Attrs(svg, "data-title"), c.titles) << c.lang;
    EXPECT_EQ(Attrs(svg, "data-close"), std::vector<std::string>{c.close}) << c.lang;
    const auto conds = nlohmann::json::parse(Unquote(Attrs(svg, "data-conds").at(0)));
    EXPECT_EQ(conds.at("nominal"), c.nominal) << c.lang;
    // Each node's state as its card shows it.
    const auto first = nlohmann::json::parse(Unquote(Attrs(svg, "data-nodes").at(0)));
    EXPECT_EQ(first.at(0).at(3), c.draining) << c.lang;
    const auto lone = nlohmann::json::parse(Unquote(Attrs(svg, "data-nodes").back()));
    const NodeVM& card = vm.Nodes.back();
    EXPECT_EQ(lone, nlohmann::json::array(
                        {nlohmann::json::array({card.ID, "lone", "down", card.StateLabel})}))
        << c.lang;
  }
}

}  // namespace
}  // namespace tarvolin::pages
