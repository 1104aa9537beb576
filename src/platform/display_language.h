// The user's preferred interface languages, as the system names them
// (for example "fr_FR.UTF-8" or "pt-BR"), most preferred first.
#pragma once

#include <string>
#include <vector>

namespace tarvolin::platform {

// An empty list when none is set.
std::vector<std::string> PreferredDisplayLanguages();

}  // namespace tarvolin::platform
