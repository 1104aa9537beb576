// Messages of a Linux build without GTK: standard error is all there is.
#include <iostream>

#include "ui/message_box.h"

namespace tarvolin::ui {

void ShowErrorBox(std::string_view title, std::string_view text) {
  std::cerr << title << ": " << text << "\n";
}

}  // namespace tarvolin::ui
