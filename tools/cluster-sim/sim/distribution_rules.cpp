/*
 * Checks and stores the simulated distribution rules, kept in order of sort order and then ID, and
 * tracks which edits await Apply. Create and Update run CheckRule, turn the input into a rule with
 * FromInput, and re-sort. Move swaps two neighbours and renumbers them. A rule with Active false,
 * or any delete since the last Apply, makes Pending true until Apply marks every rule active.
 */
#include "sim/distribution_rules.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/ip_address.h"

namespace tarvolin::sim {
namespace {

using model::ErrorCode;

// The name limit counts UTF-8 characters, while the per-source limit counts bytes.
constexpr size_t kMaxName = 64;
constexpr size_t kMaxSource = 64;
constexpr size_t kMaxSources = 1024;
constexpr size_t kMaxNodes = 256;
constexpr int kMaxSortOrder = 1'000'000;

// 4 for IPv4, 6 for IPv6, 0 for neither.
int AddressFamily(std::string_view s) {
  if (platform::ParseIPv4(s)) return 4;
  if (platform::ParseIPv6(s)) return 6;
  return 0;
}

// An address, a network "address/prefix", or a range "first-last".
bool SourceWellFormed(std::string_view s) {
  if (auto slash = s.find('/'); slash != std::string_view::npos) {
    const int family = AddressFamily(s.substr(0, slash));
    std::string_view bits = s.substr(slash + 1);
    int prefix = -1;
    auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
    if (family == 0 || ec != std::errc() || end != bits.data() + bits.size() || bits.empty()) {
      return false;
    }
    return prefix >= 0 && prefix <= (family == 4 ? 32 : 128);
  }
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    const int a = AddressFamily(s.substr(0, dash));
    return a != 0 && a == AddressFamily(s.substr(dash + 1));
  }
  return AddressFamily(s) != 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

size_t Utf8Chars(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx). For example, "é" is two bytes
  // but counts as one character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A rule built here starts inactive, so every create or update leaves Pending true until Apply.
model::DistRule FromInput(int64_t id, const model::DistRuleInput& in) {
  model::DistRule r{.ID = id,
                    .Name = std::string(Trim(in.Name)),
                    .Enabled = in.Enabled,
                    .Sources = {},
                    .NodeIDs = in.NodeIDs,
                    .SortOrder = in.SortOrder,
                    .Active = false};
  for (const std::string& s : in.Sources) r.Sources.emplace_back(Trim(s));
  return r;
}

}  // namespace

std::optional<std::string> CheckRule(const model::DistRuleInput& in,
                                     const std::set<int64_t>& nodes) {
  const std::string_view name = Trim(in.Name);
  // The name is checked after trimming; control characters below 0x20 and DEL are refused.
  if (name.empty() || Utf8Chars(name) > kMaxName ||
      std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return "invalid rule name";
  }
  if (in.Sources.empty() || in.Sources.size() > kMaxSources) return "invalid source list";
  for (const std::string& raw : in.Sources) {
    const std::string_view s = Trim(raw);
    if (s.empty() || s.size() > kMaxSource || !SourceWellFormed(s)) {
      // The echoed source is cut to 64 bytes, so an over-long input cannot make the message large.
      return "invalid source \"" + std::string(s.substr(0, kMaxSource)) + "\"";
    }
  }
  if (in.NodeIDs.empty() || in.NodeIDs.size() > kMaxNodes) return "invalid node list";
  for (int64_t id : in.NodeIDs) {
    if (!nodes.contains(id)) return "unknown node " + std::to_string(id);
  }
  // A sort order of 0 is allowed; Create and Update replace it.
  if (in.SortOrder < 0 || in.SortOrder > kMaxSortOrder) return "invalid sort order";
  return std::nullopt;
}

ApiResult<int64_t> DistributionRules::Create(const model::DistRuleInput& in,
                                             const std::set<int64_t>& nodes) {
  if (auto why = CheckRule(in, nodes)) return Refuse(400, ErrorCode::kBadRequest, *why);
  const int64_t id = nextID_++;
  model::DistRule rule = FromInput(id, in);
  // For example, with rules at 10 and 30, a new rule with sort order 0 gets 40; the value is
  // capped at kMaxSortOrder.
  if (rule.SortOrder == 0) {
    int last = 0;
    for (const model::DistRule& r : rules_) last = std::max(last, r.SortOrder);
    rule.SortOrder = std::min(last + 10, kMaxSortOrder);
  }
  rules_.push_back(std::move(rule));
  Sort();
  return id;
}

ApiResult<void> DistributionRules::Update(int64_t id, const model::DistRuleInput& in,
                                          const std::set<int64_t>& nodes) {
  auto it = std::find_if(rules_.begin(), rules_.end(), [id](auto& r) { return r.ID == id; });
  if (it == rules_.end()) return Refuse(404, ErrorCode::kUnknownRule, "no rule with this id");
  if (auto why = CheckRule(in, nodes)) return Refuse(400, ErrorCode::kBadRequest, *why);
  model::DistRule rule = FromInput(id, in);
  // An update with sort order 0 keeps the rule's old position value.
  if (rule.SortOrder == 0) rule.SortOrder = it->SortOrder;
  *it = std::move(rule);
  Sort();
  return {};
}

ApiResult<void> DistributionRules::Delete(int64_t id) {
  auto it = std::find_if(rules_.begin(), rules_.end(), [id](auto& r) { return r.ID == id; });
  if (it == rules_.end()) return Refuse(404, ErrorCode::kUnknownRule, "no rule with this id");
  rules_.erase(it);
  // A deleted rule leaves no inactive entry behind, so this flag is what keeps Pending true.
  deletedSinceApply_ = true;
  return {};
}

ApiResult<void> DistributionRules::Move(int64_t id, bool up) {
  auto it = std::find_if(rules_.begin(), rules_.end(), [id](auto& r) { return r.ID == id; });
  if (it == rules_.end()) return Refuse(404, ErrorCode::kUnknownRule, "no rule with this id");
  const auto i = static_cast<size_t>(it - rules_.begin());
  // At the top or bottom edge this returns success and nothing changes.
  if (up ? i == 0 : i + 1 == rules_.size()) return {};
  const size_t j = up ? i - 1 : i + 1;
  std::swap(rules_[i], rules_[j]);
  // Both swapped rules are marked pending; Renumber then marks any other rule whose value changes.
  rules_[i].Active = false;
  rules_[j].Active = false;
  Renumber();
  return {};
}

model::ApplyResult DistributionRules::Apply() {
  // Pending is read before every rule is marked, so Changed tells whether this call applied
  // anything.
  const bool changed = Pending();
  for (model::DistRule& r : rules_) r.Active = true;
  deletedSinceApply_ = false;
  return model::ApplyResult{.Changed = changed};
}

bool DistributionRules::Pending() const {
  return deletedSinceApply_ ||
         std::any_of(rules_.begin(), rules_.end(), [](auto& r) { return !r.Active; });
}

void DistributionRules::Sort() {
  std::sort(rules_.begin(), rules_.end(), [](const auto& a, const auto& b) {
    // Equal sort orders fall back to ID, so creation order breaks ties.
    return a.SortOrder != b.SortOrder ? a.SortOrder < b.SortOrder : a.ID < b.ID;
  });
}

void DistributionRules::Renumber() {
  int order = 10;
  for (model::DistRule& r : rules_) {
    // For example, orders 5, 40 and 41 become 10, 20 and 30, and all three are marked inactive.
    if (r.SortOrder != order) r.Active = false;
    r.SortOrder = order;
    order = std::min(order + 10, kMaxSortOrder);
  }
}

}  // namespace tarvolin::sim
