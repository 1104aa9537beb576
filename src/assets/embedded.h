// Files of web/ (locales, styles, scripts, fonts) built into the program, looked
// up by their path below web/, such as "locales/en.json".
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tarvolin::assets {

// The bytes of an embedded file; they live as long as the program.
std::optional<std::string_view> Find(std::string_view path);

// Every embedded path, in build order.
std::vector<std::string_view> List();

}  // namespace tarvolin::assets
