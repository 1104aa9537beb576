#include "ui/open_folder.h"

#include <glib.h>

#include <string>
#include <system_error>

namespace tarvolin::ui {

void OpenFolderInDesktop(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  // An absolute path starts with "/", so xdg-open never reads it as an option.
  std::error_code ec;
  std::string target = std::filesystem::absolute(folder, ec).string();
  if (ec) return;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), target.data(), nullptr};
  // Without a child pid and G_SPAWN_DO_NOT_REAP_CHILD, GLib starts the
  // program through an intermediate process, so nothing is left to reap.
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &err)) {
    g_clear_error(&err);
  }
}

}  // namespace tarvolin::ui
