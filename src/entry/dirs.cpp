/*
 * Picks the configuration folder and puts the logs folder beneath it.
 */
#include "entry/dirs.h"

#include "base/utf8_path.h"
#include "platform/folders.h"

namespace tarvolin::entry {

app::Dirs DefaultDirs(std::string_view configDir) {
  app::Dirs d;
  if (!configDir.empty()) {
    d.Config = PathFromUtf8(configDir);
  } else {
    d.Config = platform::DefaultConfigDir();
    // Relative fallback when the platform reports no configuration folder.
    if (d.Config.empty()) d.Config = "TarvolinConsole";
  }
  d.Logs = d.Config / "logs";
  return d;
}

}  // namespace tarvolin::entry
