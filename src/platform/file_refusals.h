// What the file services of both systems say when they refuse a path, and the
// value of a ReadOnlyFile that holds nothing. Used inside this module only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform {

// A ReadOnlyFile's handle once moved from; also INVALID_HANDLE_VALUE on
// Windows.
inline constexpr intptr_t kNoHandle = -1;

// "<what> <path>: not a regular file", where `what` is "read" or "open"
// (for appending).
Error NotRegularFile(const std::filesystem::path& path, std::string_view what = "read");

// "<what> <path>: a symbolic link, not a regular file": what the console
// writes is never written through a link (on Windows, a reparse point), which
// could lead anywhere the user may write.
Error LinkRefused(const std::filesystem::path& path, std::string_view what);

// "<what> <path>: belongs to another user".
Error ForeignOwner(const std::filesystem::path& path, std::string_view what);

// "read <path>: larger than <limit> bytes".
Error FileTooLarge(const std::filesystem::path& path, uint64_t limit);

}  // namespace tarvolin::platform
