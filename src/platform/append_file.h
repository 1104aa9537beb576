// Appending to a log-like file that only its owner may read: the action
// journal adds one line per call, so that concurrent writers never interleave
// inside a line.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform {

// Opens `path` for appending (created readable and writable by the owner only
// when missing), writes `data` with a single write call and closes the file.
// The file is closed in every case once opened. Only a regular file is
// written: anything else at `path` (a FIFO, a device, a symbolic link, which
// is never followed) is refused at once, as OpenAppendStream refuses it.
Result<void> AppendToFile(const std::filesystem::path& path, std::string_view data);

}  // namespace tarvolin::platform
