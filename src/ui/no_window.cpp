// A build without GTK: no window can be made, and messages go to standard
// error. Browser mode is the way to run such a build.
#include <iostream>

#include "ui/message_box.h"
#include "ui/window_host.h"

namespace tarvolin::ui {

const ErrorId ErrWindow{"window"};

tarvolin::Result<void> RunWindow(Bridge&, const WindowOptions&) {
  return Fail(Error(ErrWindow, std::string(kWindowErrorText)));
}

void ShowErrorBox(std::string_view title, std::string_view text) {
  std::cerr << title << ": " << text << "\n";
}

}  // namespace tarvolin::ui
