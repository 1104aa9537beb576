// The one message start-up shows when the console cannot run its window:
// a modal error dialog when a display is there, otherwise a line on standard
// error.
#pragma once

#include <string_view>

namespace tarvolin::ui {

void ShowErrorBox(std::string_view title, std::string_view text);

}  // namespace tarvolin::ui
