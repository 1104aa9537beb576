#include "sim/hostile.h"

#include <cstdint>

namespace tarvolin::sim {
namespace {

// Members whose strings the console reads as vocabulary, not as text to
// show: states and severities pick classes and wording, features and rights
// switch parts of the console on, the range and the action echo the request.
constexpr std::array<std::string_view, 8> kKeptMembers = {
    "state", "admin_state", "health", "severity", "features", "rights", "range", "action"};

bool Kept(std::string_view key) {
  for (std::string_view k : kKeptMembers) {
    if (k == key) return true;
  }
  return false;
}

uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

void Walk(nlohmann::json& j, LongTexts longTexts) {
  if (j.is_string()) {
    j = HostileText(j.get_ref<const std::string&>(), longTexts);
  } else if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!Kept(it.key())) Walk(it.value(), longTexts);
    }
  } else if (j.is_array()) {
    for (nlohmann::json& item : j) Walk(item, longTexts);
  }
}

}  // namespace

std::string HostileText(std::string_view text, LongTexts longTexts) {
  const size_t choices = kHostilePayloads.size() + (longTexts == LongTexts::kAllowed ? 1 : 0);
  const size_t lead = static_cast<size_t>(Fnv1a(text) % choices);
  std::string out;
  if (lead < kHostilePayloads.size()) {
    out += kHostilePayloads[lead];
  } else {
    out.assign(kHostileLongBytes, 'W');
  }
  out += text;
  for (std::string_view p : kHostilePayloads) out += p;
  return out;
}

void MakeHostile(std::string_view route, nlohmann::json& data) {
  Walk(data, route == "requests" ? LongTexts::kNever : LongTexts::kAllowed);
}

}  // namespace tarvolin::sim
