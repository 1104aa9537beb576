// The simulated cluster's source-IP distribution rules: an ordered list that
// the operator edits (create, update, delete, move) and then applies to the
// balancer. Saved changes are not "active" until applied. Not thread-safe:
// the cluster's mutex guards it.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "model/distribution.h"
#include "sim/api_failure.h"

namespace tarvolin::sim {

class DistributionRules {
 public:
  // Rules in order (sort order, then ID).
  const std::vector<model::DistRule>& rules() const { return rules_; }

  // `nodes` is the set of node IDs a rule may target.
  ApiResult<int64_t> Create(const model::DistRuleInput& in, const std::set<int64_t>& nodes);
  ApiResult<void> Update(int64_t id, const model::DistRuleInput& in, const std::set<int64_t>& nodes);
  ApiResult<void> Delete(int64_t id);
  // Swaps the rule with its neighbour; at the edge of the list nothing moves.
  ApiResult<void> Move(int64_t id, bool up);
  // Marks every rule active; "changed" when anything was still to apply.
  model::ApplyResult Apply();
  // True when saved changes wait for Apply.
  bool Pending() const;

 private:
  void Sort();
  // Gives the rules the sort orders 10, 20, ... in their current order.
  void Renumber();

  std::vector<model::DistRule> rules_;
  int64_t nextID_ = 1;
  bool deletedSinceApply_ = false;
};

// Why a rule body is refused (the text of a 400 reply), or nothing.
std::optional<std::string> CheckRule(const model::DistRuleInput& in,
                                     const std::set<int64_t>& nodes);

}  // namespace tarvolin::sim
