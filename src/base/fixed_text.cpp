/*
 * Writes a double in fixed notation, trying std::to_chars before snprintf.
 */
#include "base/fixed_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tarvolin {

void AppendFixed(std::string& out, double x, int decimals) {
  decimals = std::clamp(decimals, 0, 20);
  // The largest double has 309 digits before the point.
  char buf[352];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (ec == std::errc()) {
    out.append(buf, end);
    return;
  }
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  // snprintf reports the untruncated length, so the copy is capped at what the buffer holds.
  if (n > 0) out.append(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

std::string FixedText(double x, int decimals) {
  std::string out;
  AppendFixed(out, x, decimals);
  return out;
}

}  // namespace tarvolin
