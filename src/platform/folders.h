// Where the console keeps its files for the current user.
#pragma once

#include <filesystem>
#include <string>

namespace tarvolin::platform {

// The default configuration folder: the per-user configuration folder
// ($XDG_CONFIG_HOME, else ~/.config; on Windows the roaming application data
// folder) joined with "TarvolinConsole".
std::filesystem::path DefaultConfigDir();

// How the usage text names DefaultConfigDir() for every user:
// "$XDG_CONFIG_HOME/TarvolinConsole" or "%APPDATA%\TarvolinConsole".
std::string DefaultConfigDirHelp();

// The per-user data folder for keys that must not travel with the
// configuration ($XDG_DATA_HOME, else ~/.local/share; on Windows the local
// application data folder) joined with "TarvolinConsole".
std::filesystem::path DefaultDataDir();

}  // namespace tarvolin::platform
