/*
 * Node search matching, load and serving tests, lookup by ID, and the last-serving-node check.
 */
#include "model/summary.h"

#include <algorithm>
#include <string>

#include "model/text_fold.h"

namespace tarvolin::model {

bool Node::Matches(std::string_view query, std::string_view extra) const {
  const std::string q = FoldCase(TrimSpace(query));
  if (q.empty()) return true;
  const std::string addressPort = Address + ":" + std::to_string(Port);
  for (std::string_view text : {std::string_view(Name), std::string_view(Address),
                                std::string_view(addressPort), std::string_view(Site), extra}) {
    if (!text.empty() && FoldCase(text).find(q) != std::string::npos) return true;
  }
  return false;
}

bool Node::Overloaded() const {
  // No agent or no load report means not overloaded; a load of exactly 85.0 is not overloaded
  // either.
  return Agent.has_value() && Agent->LoadPct.has_value() && *Agent->LoadPct > kOverloadedLoadPct;
}

bool Node::Serving() const { return State == kStateUp || State == kStatePartial; }

std::optional<Node> Summary::FindNode(int64_t id) const {
  auto it = std::ranges::find(Nodes, id, &Node::ID);
  if (it == Nodes.end()) return std::nullopt;
  return *it;
}

bool Summary::WouldStopCluster(int64_t id) const {
  // Nodes 1 up and 2 down: asking for 1 gives true, since node 2 is not serving.
  return std::ranges::none_of(Nodes, [id](const Node& n) { return n.ID != id && n.Serving(); });
}

}  // namespace tarvolin::model
