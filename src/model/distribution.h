// Source-IP distribution rules: the page the "distribution" endpoint returns,
// the bodies that create or update a rule (from the client, and from the
// page's rule form through the bridge) and the reply of applying the rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::model {

struct DistRule {
  int64_t ID = 0;                      // "id"
  std::string Name{};                  // "name"
  bool Enabled = false;                // "enabled"
  std::vector<std::string> Sources{};  // "sources": address, CIDR network or "a-b" range
  std::vector<int64_t> NodeIDs{};      // "node_ids"
  int SortOrder = 0;                   // "sort_order": the first matching rule wins
  bool Active = false;                 // "active": applied on the balancer (false: still to apply)

  bool operator==(const DistRule&) const = default;
};

// A node that a rule may target.
struct DistNode {
  int64_t ID = 0;         // "id"
  std::string Name{};     // "name"
  std::string Address{};  // "address"
  bool Enabled = false;   // "enabled"

  bool operator==(const DistNode&) const = default;
};

// Reply of the "distribution" endpoint.
struct DistributionPage {
  std::vector<DistRule> Rules{};  // "rules": in order
  std::vector<DistNode> Nodes{};  // "nodes"

  bool operator==(const DistributionPage&) const = default;
};

// Body of a rule creation or update.
struct DistRuleInput {
  std::string Name{};                  // "name"
  bool Enabled = false;                // "enabled"
  std::vector<std::string> Sources{};  // "sources"
  std::vector<int64_t> NodeIDs{};      // "node_ids"
  int SortOrder = 0;                   // "sort_order"

  bool operator==(const DistRuleInput&) const = default;
};

// The same rule as the page's form sends it to the bound function that saves
// a rule. Two keys are camel case, as the page script writes them.
struct RuleForm {
  std::string Name{};              // "name"
  bool Enabled = false;            // "enabled"
  std::string Sources{};           // "sources": one source per line
  std::vector<int64_t> NodeIDs{};  // "nodeIds"
  int SortOrder = 0;               // "sortOrder"

  bool operator==(const RuleForm&) const = default;
};

// Reply of applying the distribution rules.
struct ApplyResult {
  bool Changed = false;  // "changed": false when the balancer was already up to date

  bool operator==(const ApplyResult&) const = default;
};

}  // namespace tarvolin::model
