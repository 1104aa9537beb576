#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvolin::platform {
namespace {

std::filesystem::path Home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return ".";
}

// An XDG base folder: the variable when it holds an absolute path (the base
// directory rules ignore relative ones), else the fallback below $HOME.
std::filesystem::path XdgDir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v != nullptr && v[0] == '/') return v;
  return Home() / fallback;
}

}  // namespace

std::filesystem::path DefaultConfigDir() {
  return XdgDir("XDG_CONFIG_HOME", ".config") / "TarvolinConsole";
}

std::string DefaultConfigDirHelp() { return "$XDG_CONFIG_HOME/TarvolinConsole"; }

std::filesystem::path DefaultDataDir() {
  return XdgDir("XDG_DATA_HOME", ".local/share") / "TarvolinConsole";
}

}  // namespace tarvolin::platform
