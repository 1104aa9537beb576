// The replies of the bound calls and the levels of the page's notices, as
// the commands write them.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvolin::ui {

// Fixed error texts of the replies.
inline constexpr std::string_view kInvalidArgument = "invalid argument";
inline constexpr std::string_view kInternalError = "internal error";

// The reply of a bound call: {"ok": true, ...} or {"ok": false, "error": text}.
using Result = nlohmann::json;
Result ok(nlohmann::json::object_t extra = {});
Result fail(std::string_view error);

// Toast levels.
inline constexpr std::string_view kLevelOK = "ok";
inline constexpr std::string_view kLevelInfo = "info";
inline constexpr std::string_view kLevelWarn = "warn";
inline constexpr std::string_view kLevelError = "error";

}  // namespace tarvolin::ui
