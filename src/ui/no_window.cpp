// A build without a window host: no window can be made. Browser mode is the
// way to run such a build.
#include "ui/window_host.h"

namespace tarvolin::ui {

const ErrorId ErrWindow{"window"};

tarvolin::Result<void> RunWindow(Bridge&, const WindowOptions&) {
  return Fail(Error(ErrWindow, std::string(kWindowErrorText)));
}

}  // namespace tarvolin::ui
