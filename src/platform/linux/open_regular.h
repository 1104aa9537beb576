// Opening a file for appending on Linux without ever blocking on, or writing
// to, something that is not a regular file of the user's own. Shared by the
// log's stream and the journal's appends.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tarvolin::platform {

// A write-only descriptor (O_APPEND, close-on-exec) of the regular file at
// `path`, created 0600 when missing and narrowed to 0600 through the
// descriptor when found wider. A FIFO, device, folder or socket there is
// refused with NotRegularFile, without waiting for a FIFO's reader; a
// symbolic link with LinkRefused (never followed, whatever it points at); a
// file of another user with ForeignOwner.
Result<int> OpenRegularForAppend(const std::filesystem::path& path);

}  // namespace tarvolin::platform
