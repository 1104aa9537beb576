// Hostile data for "serve --hostile": every free text the cluster sends
// (names, sites, addresses, reasons, event texts and codes, request lines,
// rule names and sources, settings, charters, Kerberos fields, failure
// messages) is wrapped in markup, script and layout payloads, so the console's
// escaping, page boundary and styles meet them for real. Numbers, booleans,
// states, severities, features and identifiers stay as they are: every reply
// still decodes and every view renders. The routes apply it to each reply.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvolin::sim {

// Each payload sets window.__pwned (1 to 5) when a page ever runs it; the
// rest break quoting (&#39;), lines (U+2028), direction (U+202E) and sizes.
inline constexpr std::array<std::string_view, 8> kHostilePayloads = {
    "<img src=x onerror=window.__pwned=1>",
    "\"><svg onload=window.__pwned=2>",
    "');window.__pwned=3;//",
    "&#39;",
    "</script><script>window.__pwned=4</script>",
    "\u2028",
    "javascript:window.__pwned=5",
    "\u202E",
};

// Bytes of the long payload: one unbroken word that only styles can clip.
inline constexpr size_t kHostileLongBytes = 10 * 1024;

enum class LongTexts { kAllowed, kNever };

// `text` made hostile: a payload in front (the 10 kB word among them when
// allowed), the text, then every payload. The text picks its own leading
// payload, so the same name reads the same in every record that carries it.
std::string HostileText(std::string_view text, LongTexts longTexts);

// Makes every free text in `data`, the "data" member of a reply of `route`
// (a route name of the faults), hostile in place. Request lines never get the
// 10 kB word: a page of a thousand of them must stay far below 8 MiB.
void MakeHostile(std::string_view route, nlohmann::json& data);

}  // namespace tarvolin::sim
