#include "pages/widgets.h"

namespace tarvolin::pages {

void WriteIcon(Html& h, std::string_view iconClass) {
  h.Open("i").Class(iconClass).Attr("aria-hidden", "true").Close();
}

std::string Classes(std::string_view base, std::string_view extra) { return Classes(base, {extra}); }

std::string Classes(std::string_view base, std::initializer_list<std::string_view> extras) {
  std::string out(base);
  for (std::string_view e : extras) {
    if (e.empty()) continue;
    out += ' ';
    out += e;
  }
  return out;
}

}  // namespace tarvolin::pages
