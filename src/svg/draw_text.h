// Text helpers shared by the drawings: numbers printed as the drawings print
// them, names shortened to a number of characters, class names checked against
// the drawing's own set. Escaping itself is the HTML writer's job.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "html/html.h"

namespace tarvolin::svg {

// "…", the mark that ends a shortened text.
inline constexpr std::string_view kEllipsis = "\u2026";

// printf-style formatting into a string.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A coordinate or figure with one decimal, as "%.1f" writes it; F0 with none.
std::string F1(double v);
std::string F0(double v);

// `text` when it has at most `max` characters, else its first max - 1
// characters and "…". Characters are Unicode code points of UTF-8 text, not
// bytes; a stray continuation byte counts with the character before it.
std::string trunc(std::string_view text, size_t max);

// `cls` when it is a drawing class ("nominal", "overloaded" or "down"), else
// "unknown".
std::string_view validClass(std::string_view cls);

// The markup of a finished writer. A drawing's structure is fixed and
// balanced, so the writer cannot fail; should it ever, the drawing is left
// out rather than half written.
html::Trusted Finished(html::Html&& h);

}  // namespace tarvolin::svg
