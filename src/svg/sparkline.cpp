#include "svg/sparkline.h"

#include <algorithm>
#include <cmath>

#include "svg/draw_text.h"

namespace tarvolin::svg {

std::string Sparkline(std::span<const double> values, double width, double height) {
  std::string d;
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) {
    const double v = std::isnan(values[i]) ? 0.0 : std::clamp(values[i], 0.0, 100.0);
    const double x = n == 1 ? 0.0 : static_cast<double>(i) * width / static_cast<double>(n - 1);
    const double y = height - 2 - (height - 4) * v / 100;
    d += Printf(i == 0 ? "M%.1f %.1f" : " L%.1f %.1f", x, y);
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
