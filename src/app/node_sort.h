// The order in which the node table lists the nodes: a column and a
// direction, or the cluster's own order. Part of the view state the App keeps
// for the operator (like the search), so that it survives navigation; the
// controller reads the page's column and direction names through this table,
// and the node table draws its headers from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvolin::app {

enum class NodeColumn : uint8_t {
  kName,
  kAddress,  // address:port, then the site
  kState,
  kUsers,
  kRPS,
  kThroughput,
  kLatency,
  kLoad,
  kVolume,
  kWeight,
  kBusy,  // the phase of a running action
};

struct NodeColumnInfo {
  NodeColumn Column;
  std::string_view Name;  // as the page names it (data-col) and sends it back
};

// Every column once, in the table's order.
inline constexpr std::array<NodeColumnInfo, 11> kNodeColumns = {{
    {NodeColumn::kName, "name"},
    {NodeColumn::kAddress, "address"},
    {NodeColumn::kState, "state"},
    {NodeColumn::kUsers, "users"},
    {NodeColumn::kRPS, "rps"},
    {NodeColumn::kThroughput, "throughput"},
    {NodeColumn::kLatency, "latency"},
    {NodeColumn::kLoad, "load"},
    {NodeColumn::kVolume, "volume"},
    {NodeColumn::kWeight, "weight"},
    {NodeColumn::kBusy, "busy"},
}};

static_assert([] {
  for (size_t i = 0; i < kNodeColumns.size(); ++i) {
    if (static_cast<size_t>(kNodeColumns[i].Column) != i) return false;
  }
  return true;
}());

inline constexpr std::string_view kSortAscending = "asc";
inline constexpr std::string_view kSortDescending = "desc";

struct NodeSort {
  std::optional<NodeColumn> Column;  // none: the cluster's order
  bool Descending = false;

  bool operator==(const NodeSort&) const = default;
};

constexpr std::string_view NodeColumnName(NodeColumn c) {
  return kNodeColumns[static_cast<size_t>(c)].Name;
}

// The column of a page name; none for a name not in the table (the names are
// compared exactly).
constexpr std::optional<NodeColumn> ParseNodeColumn(std::string_view name) {
  for (const NodeColumnInfo& c : kNodeColumns) {
    if (c.Name == name) return c.Column;
  }
  return std::nullopt;
}

// The order a page asks for: a column name and "asc" or "desc"; none when
// either is not one of those.
constexpr std::optional<NodeSort> ParseNodeSort(std::string_view column,
                                                std::string_view direction) {
  const std::optional<NodeColumn> c = ParseNodeColumn(column);
  if (!c || (direction != kSortAscending && direction != kSortDescending)) return std::nullopt;
  return NodeSort{c, direction == kSortDescending};
}

}  // namespace tarvolin::app
