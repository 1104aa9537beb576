// JSON text that is safe inside a script, and the scripts the desktop window
// runs to call the page's entry points and settle bound calls. The controller
// encodes every entry-point argument with EncodeScriptJSON; the hosts build
// the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ui/bridge.h"

namespace tarvolin::ui {

// The page's notices and how long the page shows one. Both hosts show the
// notices of the last kNoticeLife again on a new document, so a notice made
// around a document swap (an import or a lock re-renders the whole page
// next to its notice) is not lost with the page it reached.
inline constexpr std::string_view kNoticeEntryPoint = "__toast";
inline constexpr std::chrono::seconds kNoticeLife{6};

// Compact JSON of `value` with "<", ">", "&", U+2028 and U+2029 written as
// \u escapes, so HTML inside a text can never close a script element or end
// a script line. Fails on text that is not valid UTF-8.
tarvolin::Result<std::string> EncodeScriptJSON(const nlohmann::json& value);

// True for a plain script identifier: ASCII letters, digits, "_" and "$",
// not starting with a digit, at most 64 characters.
bool IsEntryPointName(std::string_view name);

// "window.<name> && window.<name>(<json>)": a missing entry point is skipped
// without a script error. Nothing when `name` is not an entry-point name.
std::optional<std::string> EntryPointScript(std::string_view name, std::string_view json);

// The script that settles the page's pending call `id`: resolves it with the
// reply's Result or rejects it with the reply's failure text (an unknown
// function is rejected with "unknown function <name>").
std::string SettleScript(std::int64_t id, std::string_view name, const CallReply& reply);

}  // namespace tarvolin::ui
