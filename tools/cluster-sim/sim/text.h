// Small text building for the simulator's messages and names (the standard
// library here has no std::format): Cat joins texts and whole numbers.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolin::sim {

namespace text_internal {
inline void Append(std::string& out, std::string_view s) { out += s; }
inline void Append(std::string& out, char c) { out += c; }
template <std::integral I>
  requires(!std::same_as<I, char> && !std::same_as<I, bool>)
void Append(std::string& out, I v) {
  out += std::to_string(v);
}
}  // namespace text_internal

template <class... A>
std::string Cat(const A&... parts) {
  std::string out;
  (text_internal::Append(out, parts), ...);
  return out;
}

// `v` in decimal, left-padded with zeros to `width` digits.
inline std::string ZeroPad(int64_t v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

inline std::string Hex(uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return s;
}

}  // namespace tarvolin::sim
