// Whether an open Windows handle is a plain file on a disk, for the file
// services that must refuse pipes, consoles and other devices.
#pragma once

#include <windows.h>

namespace tarvolin::platform {

// True for a file on a disk that is not a folder; false for a pipe, a
// character device (CON, NUL, a serial port) or anything the system cannot
// describe.
bool IsRegularHandle(HANDLE handle);

}  // namespace tarvolin::platform
