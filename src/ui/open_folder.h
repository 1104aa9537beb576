// Shows a folder in the desktop's file manager by starting "xdg-open" with
// the folder as its only argument: no shell reads the path, and the console
// neither waits for the program nor minds when it cannot start.
#pragma once

#include <filesystem>

namespace tarvolin::ui {

void OpenFolderInDesktop(const std::filesystem::path& folder);

}  // namespace tarvolin::ui
