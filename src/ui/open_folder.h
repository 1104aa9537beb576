// Shows a folder in the desktop's file manager without waiting for it:
// "xdg-open" on Linux, File Explorer on Windows, started with the folder as
// their one argument, so no shell reads the path. Failures are ignored.
#pragma once

#include <filesystem>

namespace tarvolin::ui {

void OpenFolderInDesktop(const std::filesystem::path& folder);

}  // namespace tarvolin::ui
