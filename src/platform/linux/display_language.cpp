#include "platform/display_language.h"

#include <cstdlib>
#include <string_view>

namespace tarvolin::platform {
namespace {

// "fr_FR.UTF-8@euro" -> "fr_FR".
std::string StripCodeset(std::string_view name) {
  size_t cut = name.find_first_of(".@");
  return std::string(name.substr(0, cut));
}

}  // namespace

std::vector<std::string> PreferredDisplayLanguages() {
  // The order gettext uses: LANGUAGE (a colon list), then the locale
  // variables. "C" and "POSIX" name no language and count as unset.
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* raw = std::getenv(var);
    if (raw == nullptr || *raw == '\0') continue;
    std::vector<std::string> names;
    std::string_view rest(raw);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string name = StripCodeset(rest.substr(0, colon));
      if (!name.empty() && name != "C" && name != "POSIX") names.push_back(name);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (!names.empty()) return names;
  }
  return {};
}

}  // namespace tarvolin::platform
