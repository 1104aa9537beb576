// Keeping the console's own folders and its vault key to the user who runs
// it. At start the application checks each one: what other users may read or
// write is taken away, and what was found comes back so that the caller can
// log it. Only this module knows how the system says who may use a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tarvolin::platform {

enum class PathKind { kFolder, kFile };

// A folder or file that must stay the current user's alone.
struct PrivatePath {
  std::filesystem::path Path;
  PathKind Kind = PathKind::kFolder;
};

// The access that others had and that was taken away, as the system writes
// it. Linux: the modes, "0777" and "0700". Windows: "access list granting
// <SIDs>" and "owner only".
struct Narrowed {
  std::string Was;
  std::string Now;
};

// Checks `p` and narrows it to its owner. Nothing at `p`, or nobody but the
// owner has access: nothing to do (nullopt). Others have access: on Linux the
// group and other modes are cleared (a folder becomes 0700, a file 0600), on
// Windows the owner-only access list replaces the old one; what it was comes
// back. A folder may be reached through links (a configuration folder kept
// elsewhere); a file is judged as the name itself and a link there is never
// followed. Errors: "open <path>: a symbolic link, not a regular file", "open
// <path>: belongs to another user" (Linux; on Windows the per-user profile
// folders keep other accounts out and only the access list is checked), the
// wrong kind of thing, or the system's reason when the access could not be
// read or changed.
Result<std::optional<Narrowed>> KeepPrivate(const PrivatePath& p);

}  // namespace tarvolin::platform
