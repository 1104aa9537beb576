// File-system services with the owner-only rules of the console (on Linux
// folders 0700 and files 0600; on Windows a protected access list that names
// the current user alone), and whole-file replacement that a crash cannot tear.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform {

// Creates `dir` and any missing parents, each new one readable, writable and
// searchable by the owner only. An existing folder is left as it is.
Result<void> MakeOwnerDirs(const std::filesystem::path& dir);

// Writes `data` to `tmp` (created or truncated, owner read and write only),
// flushes it to the disk, renames it over `path` and flushes the folder, so
// that a crash at any point leaves `path` whole, old or new. On failure `path`
// is untouched and `tmp` is removed.
Result<void> ReplaceFile(const std::filesystem::path& path, const std::filesystem::path& tmp,
                  std::string_view data);

// RenameFile moves `from` over `to`, replacing it atomically; RemoveFile
// deletes `path`. A missing file is an error for both. The log's rotation
// goes through them so that the crash tests' step hook sees each of its steps.
Result<void> RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
Result<void> RemoveFile(const std::filesystem::path& path);

// Reads a whole file.
Result<std::string> ReadFile(const std::filesystem::path& path);

// Creates a new folder with a name of its own, `prefix` followed by random
// characters, under the system's temporary folder; only the current user can
// use it. The caller removes it.
Result<std::filesystem::path> MakePrivateTempDir(std::string_view prefix);

// Opens `path` as a binary stdio stream whose writes all go to the end of the
// file, created owner-only when missing. Null on failure, with errno set.
std::FILE* OpenAppendStream(const std::filesystem::path& path);

}  // namespace tarvolin::platform
