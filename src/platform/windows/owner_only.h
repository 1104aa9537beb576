// The Windows form of "owner only": a protected access list with one entry
// that grants the current user full control, for the folders and files the
// console creates, and the check of an access list found on one.
#pragma once

#include <windows.h>

#include <string>

namespace tarvolin::platform {

enum class OwnerOnlyKind { kFolder, kFile };

// Security attributes for CreateDirectoryW / CreateFileW. A folder's entry is
// inherited by what is created inside it. Null when the current user cannot
// be told (the object then gets the default access list).
SECURITY_ATTRIBUTES* OwnerOnlyAttributes(OwnerOnlyKind kind);

// Sets the owner-only access list of `kind` on an open handle (which needs
// WRITE_DAC), for a file or folder that existed before with a wider one.
// False on failure.
bool RestrictToOwner(HANDLE handle, OwnerOnlyKind kind = OwnerOnlyKind::kFile);

// Whom besides the current user `dacl` lets in, as SIDs ("S-1-1-0,
// S-1-5-32-545"); empty when nobody. The system account and the
// administrators, who can take any file anyway, and the creator-owner
// placeholder do not count; a null list lets everyone in.
std::string OthersAllowed(const ACL* dacl);

}  // namespace tarvolin::platform
