// Where the console keeps its files for the current user.
#pragma once

#include <filesystem>

namespace tarvolin::platform {

// The default configuration folder: the per-user configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) joined with "TarvolinConsole".
std::filesystem::path DefaultConfigDir();

// The per-user data folder for keys that must not travel with the
// configuration ($XDG_DATA_HOME, else ~/.local/share) joined with
// "TarvolinConsole".
std::filesystem::path DefaultDataDir();

}  // namespace tarvolin::platform
