// What scratch_dir.cpp needs of the system: the runtime folder, a new
// owner-only folder in it and a new owner-only file. Implemented in
// linux/scratch_system.cpp and windows/scratch_system.cpp.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform::scratch {

std::filesystem::path RuntimeFolder();

// A new folder `prefix` + random characters under `base`, owner-only.
Result<std::filesystem::path> MakeOwnerOnlyDir(const std::filesystem::path& base,
                                               std::string_view prefix);

// Creates `path`, which must not exist (no link is followed), owner-only,
// holding `data`.
Result<void> WriteNewFile(const std::filesystem::path& path, std::string_view data);

}  // namespace tarvolin::platform::scratch
