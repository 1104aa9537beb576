// File-system services with the owner-only rules of the console (on Linux
// folders 0700 and files 0600; on Windows a protected access list that names
// the current user alone), and whole-file replacement that a crash cannot tear.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform {

// Creates `dir` and any missing parents, each new one readable, writable and
// searchable by the owner only. An existing folder is left as it is.
Result<void> MakeOwnerDirs(const std::filesystem::path& dir);

// Writes `data` to `tmp`, flushes it to the disk, renames it over `path` and
// flushes the folder, so that a crash at any point leaves `path` whole, old or
// new. `tmp` is always a new file, owner read and write only: whatever had
// its name (a file left by a crash, a planted link) is removed first, and
// what takes the name again before it is created fails the write; nothing is
// ever written through a link. The rename replaces a link at `path` itself,
// never what it points at. On failure `path` is untouched and `tmp` is
// removed.
Result<void> ReplaceFile(const std::filesystem::path& path, const std::filesystem::path& tmp,
                  std::string_view data);

// RenameFile moves `from` over `to`, replacing it atomically; RemoveFile
// deletes `path`. A missing file is an error for both. The log's rotation
// goes through them so that the crash tests' step hook sees each of its steps.
Result<void> RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
Result<void> RemoveFile(const std::filesystem::path& path);

// The identity of the error for a name that is already taken.
extern const ErrorId ErrFileExists;

// Renames `from` (whatever it is: a file, a folder, a FIFO, a link) to `to`
// when nothing is at `to` yet, else fails with ErrFileExists (ErrFileNotFound
// when nothing is at `from`): unlike
// RenameFile it never replaces anything, even racing another process. What
// was moved is then left to its owner only (a link is left as it is). For
// keeping a file that must not be lost under a name of its own.
Result<void> MoveAside(const std::filesystem::path& from, const std::filesystem::path& to);

// The identity of the error for a file that does not exist.
extern const ErrorId ErrFileNotFound;

// A regular file open for reading, closed with the object. Only regular
// files open: a folder, a FIFO, a device or a socket is refused at once with
// "read <path>: not a regular file" (never waiting for a FIFO's writer, never
// reading a device without end). A symbolic link counts as what it points at.
class ReadOnlyFile {
 public:
  // Errors: ErrFileNotFound when nothing is at `path`, the refusal above, or
  // the system's reason.
  static Result<ReadOnlyFile> Open(const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The file's length when it was opened.
  uint64_t Size() const { return size_; }
  const std::filesystem::path& Path() const { return path_; }

  // Moves the reading position to `offset` bytes from the start.
  Result<void> Seek(uint64_t offset);
  // Reads up to `size` bytes into `out`; 0 at the end of the file.
  Result<size_t> Read(char* out, size_t size);

 private:
  ReadOnlyFile(intptr_t handle, std::filesystem::path path, uint64_t size)
      : handle_(handle), path_(std::move(path)), size_(size) {}
  void Close();

  intptr_t handle_;  // the descriptor or HANDLE; kNoHandle once moved from
  std::filesystem::path path_;
  uint64_t size_ = 0;
};

// The whole regular file at `path` (as ReadOnlyFile opens it), refused with
// "read <path>: larger than <limit> bytes" when it holds more than `limit`
// bytes, also when it grows while being read. Every caller names the most
// that its kind of file may hold, so that a wrong path never fills memory.
Result<std::string> ReadFile(const std::filesystem::path& path, uint64_t limit);

// Creates a new folder with a name of its own, `prefix` followed by random
// characters, under the system's temporary folder; only the current user can
// use it. The caller removes it.
Result<std::filesystem::path> MakePrivateTempDir(std::string_view prefix);

// Opens `path` as a binary stdio stream whose writes all go to the end of the
// file, created owner-only when missing. Like ReadOnlyFile it opens only a
// regular file (or creates one) and refuses anything else at once; unlike it,
// a symbolic link is refused too ("open <path>: a symbolic link, not a
// regular file"), never followed. On Linux a file of another user is refused
// and a file of the user's own with wider modes narrowed to 0600.
Result<std::FILE*> OpenAppendStream(const std::filesystem::path& path);

}  // namespace tarvolin::platform
