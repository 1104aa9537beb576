/*
 * Formats numbers for the drawings, shortens UTF-8 text by code points, checks class names and
 * unwraps finished HTML writers. Printf writes into a stack buffer first and allocates only for
 * longer output.
 */
#include "svg/draw_text.h"

#include <cstdarg>
#include <cstdio>

#include "base/fixed_text.h"

namespace tarvolin::svg {

std::string Printf(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // Only a huge number prints this long ("%.1f" of 1e300).
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_start(args, fmt);
  std::vsnprintf(out.data(), out.size(), fmt, args);
  va_end(args);
  out.pop_back();
  return out;
}

std::string F1(double v) { return FixedText(v, 1); }
std::string F0(double v) { return FixedText(v, 0); }

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// For "abcd" with max 3, cut becomes 2 when count reaches 2, and count ends at 4 > 3, so the
// result is "ab…". Nonempty text with max 0 gives an empty string with no ellipsis.
std::string trunc(std::string_view text, size_t max) {
  size_t count = 0;
  size_t cut = text.size();  // byte offset where character number max - 1 starts
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 0 && IsContinuation(text[i])) continue;
    if (max > 0 && count == max - 1) cut = i;
    ++count;
  }
  if (count <= max) return std::string(text);
  if (max == 0) return std::string();
  std::string out(text.substr(0, cut));
  out += kEllipsis;
  return out;
}

std::string_view validClass(std::string_view cls) {
  if (cls == "nominal" || cls == "overloaded" || cls == "down") return cls;
  return "unknown";
}

html::Trusted Finished(html::Html&& h) {
  auto out = std::move(h).Finish();
  return out ? *std::move(out) : html::Trusted();
}

}  // namespace tarvolin::svg
