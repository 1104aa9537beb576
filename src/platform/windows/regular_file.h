// Whether an open Windows handle is a plain file on a disk, for the file
// services that must refuse pipes, consoles and other devices, and opening
// such a file for appending.
#pragma once

#include <windows.h>

#include <filesystem>

#include "base/error.h"

namespace tarvolin::platform {

// True for a file on a disk that is not a folder; false for a pipe, a
// character device (CON, NUL, a serial port) or anything the system cannot
// describe.
bool IsRegularHandle(HANDLE handle);

// A handle of the file at `path` that writes only at its end (created with
// the owner-only access list when missing), for the log's stream and the
// journal's appends. A reparse point at `path` (a symbolic link, a junction)
// is opened as itself and refused with LinkRefused, never followed; a pipe or
// device with NotRegularFile.
Result<HANDLE> OpenRegularForAppend(const std::filesystem::path& path);

}  // namespace tarvolin::platform
