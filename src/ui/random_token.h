// Unguessable texts for the hosts: the browser-mode access token and the key
// that marks the desktop page's own bound calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::ui {

// `bytes` random bytes from the system's secure source, as lower-case hex.
tarvolin::Result<std::string> RandomHex(std::size_t bytes);

// Compares two texts in time that depends only on their lengths.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace tarvolin::ui
