// The Windows form of "owner only": a protected access list with one entry
// that grants the current user full control, for the folders and files the
// console creates.
#pragma once

#include <windows.h>

namespace tarvolin::platform {

enum class OwnerOnlyKind { kFolder, kFile };

// Security attributes for CreateDirectoryW / CreateFileW. A folder's entry is
// inherited by what is created inside it. Null when the current user cannot
// be told (the object then gets the default access list).
SECURITY_ATTRIBUTES* OwnerOnlyAttributes(OwnerOnlyKind kind);

// Sets the owner-only access list on an open handle (which needs WRITE_DAC),
// for a file that existed before with a wider one. False on failure.
bool RestrictToOwner(HANDLE handle);

}  // namespace tarvolin::platform
