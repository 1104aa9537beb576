// The nodes of the cluster map grouped by site, for the summarised map of a
// large cluster: each site's nodes, its counts by drawing condition and its
// worst condition. The topology drawing writes one box per group.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::svg {

struct TopoNode;

// The drawing conditions of a node (its drawing class), in the order of the
// counts of a site.
enum class Condition : uint8_t { kNominal, kOverloaded, kDown, kUnknown };

inline constexpr size_t kConditionCount = 4;

struct ConditionInfo {
  std::string_view Name;  // the drawing class
  // Higher is worse. A node known to be down is worse than an overloaded
  // one; a node whose state is not known may be either, so it ranks above
  // nominal but below what is known to be wrong.
  int Severity;
};

// Indexed by Condition.
inline constexpr std::array<ConditionInfo, kConditionCount> kConditions = {{
    {"nominal", 0},
    {"overloaded", 2},
    {"down", 3},
    {"unknown", 1},
}};

inline std::string_view Name(Condition c) { return kConditions[static_cast<size_t>(c)].Name; }

// The condition a drawing class names; any other text is "unknown", as the
// drawing draws it.
Condition ConditionOf(std::string_view cls);

struct SiteGroup {
  std::string Site{};                            // empty for the nodes without a site
  std::vector<size_t> Members{};                 // indexes of its nodes, in node order
  std::array<size_t, kConditionCount> Counts{};  // indexed by Condition
  Condition Worst = Condition::kNominal;

  size_t size() const { return Members.size(); }
};

// One group per site, ordered by the site's name (byte order), so that a
// site keeps its place whatever the order of the nodes; the nodes without a
// site form one group, last. No nodes give no groups.
std::vector<SiteGroup> GroupBySite(std::span<const TopoNode> nodes);

}  // namespace tarvolin::svg
