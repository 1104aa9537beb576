#include "svg/sparkline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/fixed_text.h"
#include "svg/draw_text.h"

namespace tarvolin::svg {

std::string Sparkline(std::span<const double> values, double width, double height) {
  const size_t n = values.size();
  std::vector<std::string> ys(n);
  for (size_t i = 0; i < n; ++i) {
    const double v = std::isnan(values[i]) ? 0.0 : std::clamp(values[i], 0.0, 100.0);
    ys[i] = FixedText(height - 2 - (height - 4) * v / 100, 1);
  }
  std::string d;
  for (size_t i = 0; i < n; ++i) {
    // A point inside a level run adds nothing to the line: a steady load
    // draws the same path however many samples the trend holds.
    if (i > 0 && i + 1 < n && ys[i - 1] == ys[i] && ys[i] == ys[i + 1]) continue;
    const double x = n == 1 ? 0.0 : static_cast<double>(i) * width / static_cast<double>(n - 1);
    d += i == 0 ? "M" : " L";
    AppendFixed(d, x, 1);
    d += ' ';
    d += ys[i];
  }
  return d;
}

html::Trusted SparkSVG(std::span<const double> values, bool warn) {
  html::Html h;
  h.Open("svg")
      .Class(warn ? "spark warn" : "spark")
      .Attr("viewBox", "0 0 200 30")
      .Attr("preserveAspectRatio", "none");
  h.Open("path").Attr("d", Sparkline(values, 200, 30)).Close();
  h.Close();
  return Finished(std::move(h));
}

}  // namespace tarvolin::svg
