#include "i18n/placeholders.h"

namespace tarvolin::i18n {

std::string FillPlaceholders(std::string_view text, std::span<const std::string> pairs) {
  size_t npairs = pairs.size() / 2;
  if (npairs == 0) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(text, pos, open - pos);
    size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      pos = open;
      break;
    }
    std::string_view name = text.substr(open + 1, close - open - 1);
    const std::string* value = nullptr;
    for (size_t i = 0; i < npairs && !value; ++i) {
      if (pairs[2 * i] == name) value = &pairs[2 * i + 1];
    }
    if (value) {
      out += *value;
      pos = close + 1;
    } else {
      // Not a known placeholder: keep the brace and look for one further on
      // ("{{n}" still fills the inner "{n}").
      out += '{';
      pos = open + 1;
    }
  }
  out.append(text, pos);
  return out;
}

}  // namespace tarvolin::i18n
