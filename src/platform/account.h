// The name of the operating-system account the console runs under; it is
// written into the action journal and shown in diagnostics.
#pragma once

#include <string>

namespace tarvolin::platform {

// Empty when it cannot be told.
std::string CurrentAccountName();

}  // namespace tarvolin::platform
