// The grouping of a large cluster's nodes by site: counts by condition, the
// worst condition of a site, the order of the sites and the group of the
// nodes without a site.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "svg/site_groups.h"
#include "svg/topology.h"

namespace tarvolin::svg {
namespace {

// Builds one node per pair in order, with IDs counting from 1 and names "n<ID>". A node's position
// in the returned vector is the index a group lists in Members.
std::vector<TopoNode> Nodes(
    std::initializer_list<std::pair<std::string_view, std::string_view>> sitesAndClasses) {
  std::vector<TopoNode> out;
  for (const auto& [site, cls] : sitesAndClasses) {
    const auto id = static_cast<int64_t>(out.size() + 1);
    out.push_back({.ID = id,
                   .Name = "n" + std::to_string(id),
                   .Class = std::string(cls),
                   .Label = "",
                   .Site = std::string(site)});
  }
  return out;
}

// Every node of a case goes to the same site, so exactly one group comes back. Its Counts must
// tally each condition and its Worst must follow this ranking: down above overloaded above not
// known above nominal.
TEST(GroupBySiteTest, CountsASitesNodesByConditionAndKeepsTheWorst) {
  using Counts = std::array<size_t, kConditionCount>;  // nominal, overloaded, down, unknown
  struct Case {
    std::string_view name;
    std::vector<std::string_view> classes;
    Counts counts;
    Condition worst;
  };
  // Any class outside the four names, the empty one included, is counted as not known.
  const Case cases[] = {
      {"all nominal", {"nominal", "nominal", "nominal"}, {3, 0, 0, 0}, Condition::kNominal},
      {"one overloaded",
       {"nominal", "overloaded", "nominal"},
       {2, 1, 0, 0},
       Condition::kOverloaded},
      {"down beats overloaded", {"overloaded", "down", "nominal"}, {1, 1, 1, 0}, Condition::kDown},
      {"not known beats nominal", {"nominal", "unknown"}, {1, 0, 0, 1}, Condition::kUnknown},
      {"overloaded beats not known",
       {"unknown", "overloaded"},
       {0, 1, 0, 1},
       Condition::kOverloaded},
      {"down beats not known", {"unknown", "down", "unknown"}, {0, 0, 1, 2}, Condition::kDown},
      {"a foreign class counts as not known",
       {"nominal", "exploded", ""},
       {1, 0, 0, 2},
       Condition::kUnknown},
  };
  for (const Case& c : cases) {
    std::vector<TopoNode> nodes;
    for (std::string_view cls : c.classes) {
      // The ID and name repeat across nodes; only the class differs from node to node.
      nodes.push_back({.ID = 1, .Name = "n", .Class = std::string(cls), .Label = "", .Site = "s"});
    }
    const std::vector<SiteGroup> groups = GroupBySite(nodes);
    ASSERT_EQ(groups.size(), 1u) << c.name;
    EXPECT_EQ(groups[0].Counts, c.counts) << c.name;
    EXPECT_EQ(groups[0].Worst, c.worst) << c.name;
    // A group's size() equals its node count, which is also the sum of the case's Counts.
    EXPECT_EQ(groups[0].size(), c.classes.size()) << c.name;
  }
}

TEST(GroupBySiteTest, OrdersSitesByNameAndPutsTheNodesWithoutASiteLast) {
  // Seven nodes at indices 0..6. Two sites hold two nodes each, "Zurich" holds one, and two nodes
  // have no site.
  const std::vector<TopoNode> nodes = Nodes({{"paris", "nominal"},
                                             {"", "down"},
                                             {"berlin", "overloaded"},
                                             {"paris", "down"},
                                             {"", "nominal"},
                                             {"Zurich", "nominal"},
                                             {"berlin", "nominal"}});
  const std::vector<SiteGroup> groups = GroupBySite(nodes);
  struct Want {
    std::string site;
    std::vector<size_t> members;
    Condition worst;
  };
  // Byte order: capitals first.
  const std::vector<Want> want = {{"Zurich", {5}, Condition::kNominal},
                                  {"berlin", {2, 6}, Condition::kOverloaded},
                                  {"paris", {0, 3}, Condition::kDown},
                                  {"", {1, 4}, Condition::kDown}};
  // Named sites ascend by byte value, so "Zurich" precedes "berlin". The group with an empty site
  // comes last even though the empty string would sort first. Members keep their input order.
  ASSERT_EQ(groups.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(groups[i].Site, want[i].site) << i;
    EXPECT_EQ(groups[i].Members, want[i].members) << want[i].site;
    EXPECT_EQ(groups[i].Worst, want[i].worst) << want[i].site;
  }
}

// An empty input yields no group at all, not one empty group. When no node has a site, all nodes
// fall into a single group whose Site is empty.
TEST(GroupBySiteTest, NoNodesMakeNoGroupsAndNoSitesMakeOneGroup) {
  EXPECT_TRUE(GroupBySite({}).empty());
  const std::vector<SiteGroup> groups = GroupBySite(Nodes({{"", "nominal"}, {"", "nominal"}}));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].Site, "");
  EXPECT_EQ(groups[0].size(), 2u);
}

}  // namespace
}  // namespace tarvolin::svg
