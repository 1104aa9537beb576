// Text at the Windows API boundary for the platform module: UTF-16 there,
// UTF-8 everywhere else, and error texts that read like the Linux ones.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's own description of a Windows error code, without the final
// period and line break; "system error N" when it has none.
std::string SystemMessage(unsigned long code);

// "<what> <path>: <description of code>", as the Linux services write
// "<what> <path>: <strerror>".
Error SystemError(std::string_view what, const std::filesystem::path& path, unsigned long code);

}  // namespace tarvolin::platform
