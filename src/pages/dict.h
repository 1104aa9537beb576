// A JSON object from alternating keys and values, for the small records views
// hand to the page in data attributes (a chart point's tooltip, for one).
// Keys take their default text form (texts as they are, numbers in decimal);
// a trailing key without a value is ignored, a repeated key keeps its last
// value.
#pragma once

#include <nlohmann/json.hpp>

#include "i18n/translator.h"

namespace tarvolin::pages {

namespace detail {

inline void DictFill(nlohmann::json&) {}

template <class K>
void DictFill(nlohmann::json&, const K&) {}

template <class K, class V, class... Rest>
void DictFill(nlohmann::json& object, const K& key, const V& value, const Rest&... rest) {
  object[i18n::detail::ToText(key)] = value;
  DictFill(object, rest...);
}

}  // namespace detail

template <class... Args>
nlohmann::json Dict(const Args&... args) {
  nlohmann::json object = nlohmann::json::object();
  detail::DictFill(object, args...);
  return object;
}

}  // namespace tarvolin::pages
