// JSON text made safe for a script context: "<", ">", "&", U+2028 and U+2029
// become \u escapes. Those characters only occur inside JSON strings, where
// the escape reads the same, so the value is unchanged while no text can
// close a script element or end a script line. Used for patch lists and for
// every argument the program passes to the page's entry points.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin {

std::string EscapeJSONForScript(std::string_view json);

}  // namespace tarvolin
