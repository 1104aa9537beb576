// The page's embedded styles, script and locale files, read from the assets
// built into the program. The shell renderer puts Styles() and AppJS() inline
// into the document; the translations read Locale().
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::web {

// The style sheets in cascade order: the text font, the icon font, the theme.
inline constexpr std::array<std::string_view, 3> kStyleSheets = {
    "static/css/fonts.css", "static/css/icons.css", "static/css/app.css"};
inline constexpr std::string_view kAppScript = "static/js/app.js";

// Finds an embedded file by its path below web/; assets::Find in the program.
using Lookup = std::function<std::optional<std::string_view>(std::string_view path)>;

// The style sheets joined in order, each followed by a line feed; fails with
// "web: missing embedded <path>" naming the first sheet that is missing.
Result<std::string> JoinStyles(const Lookup& find);

// The page script; fails with "web: missing embedded static/js/app.js".
Result<std::string_view> ReadAppJS(const Lookup& find);

// JoinStyles and ReadAppJS over the built-in assets. Both files are part of
// the build, so a missing one is a broken build: these print the error to
// stderr and abort. Styles() is assembled once and kept.
const std::string& Styles();
std::string_view AppJS();

// The content of the built-in locale file for a language code ("en" reads
// "locales/en.json"), or nothing when there is none.
std::optional<std::string_view> Locale(std::string_view code);

}  // namespace tarvolin::web
