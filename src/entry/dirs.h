// The two folders of a run: the configuration folder (settings, vault,
// action journal) and its "logs" folder.
#pragma once

#include <string_view>

#include "app/app.h"

namespace tarvolin::entry {

// `configDir` when not empty; else the per-user configuration folder joined
// with "TarvolinConsole", or the relative "TarvolinConsole" when there is
// none. Logs go to its "logs" folder. Creates nothing.
app::Dirs DefaultDirs(std::string_view configDir);

}  // namespace tarvolin::entry
