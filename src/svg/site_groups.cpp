/*
 * Sorts nodes into site groups and classifies each node's drawing class as a condition.
 * GroupBySite walks the nodes once, adding each node's index to its group, counting its condition
 * and raising the group's Worst. A std::map keyed by site yields named groups in byte order, and
 * empty-site nodes gather in one group appended last.
 */
#include "svg/site_groups.h"

#include <map>

#include "svg/topology.h"

namespace tarvolin::svg {

Condition ConditionOf(std::string_view cls) {
  for (size_t i = 0; i < kConditions.size(); ++i) {
    if (kConditions[i].Name == cls) return static_cast<Condition>(i);
  }
  return Condition::kUnknown;
}

std::vector<SiteGroup> GroupBySite(std::span<const TopoNode> nodes) {
  std::map<std::string_view, SiteGroup> bySite;
  SiteGroup noSite;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string_view site = nodes[i].Site;
    SiteGroup& g = site.empty() ? noSite : bySite[site];
    if (g.Members.empty()) g.Site = std::string(site);
    g.Members.push_back(i);
    const Condition c = ConditionOf(nodes[i].Class);
    ++g.Counts[static_cast<size_t>(c)];
    // The comparison is strict, so Worst starts at nominal (severity 0) and changes only on a
    // strictly higher severity.
    if (kConditions[static_cast<size_t>(c)].Severity >
        kConditions[static_cast<size_t>(g.Worst)].Severity) {
      g.Worst = c;
    }
  }
  std::vector<SiteGroup> out;
  out.reserve(bySite.size() + 1);
  for (auto& [site, group] : bySite) out.push_back(std::move(group));
  if (!noSite.Members.empty()) out.push_back(std::move(noSite));
  return out;
}

}  // namespace tarvolin::svg
