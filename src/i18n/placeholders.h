// Filling of "{name}" placeholders in a translated text; Translator::Tf uses
// it after the lookup.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvolin::i18n {

// Replaces every "{name}" of `text` by the value of the first pair with that
// name; `pairs` holds name, value, name, value, ... and a last name without a
// value is ignored. Names are case-sensitive, placeholders no pair names stay
// as they are, and inserted values are never scanned for placeholders again.
std::string FillPlaceholders(std::string_view text, std::span<const std::string> pairs);

}  // namespace tarvolin::i18n
