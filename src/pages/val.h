// A display value that knows when it is missing. View models carry figures as
// Val so that a missing figure shows the translation of "na" (with the CSS
// class "na"), never a zero.
#pragma once

#include <string>

namespace tarvolin::pages {

struct Val {
  std::string Text;  // what the view shows
  bool NA = false;   // the value is missing; Text is the "not available" text

  bool operator==(const Val&) const = default;
};

}  // namespace tarvolin::pages
