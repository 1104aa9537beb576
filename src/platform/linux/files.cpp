#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/file_refusals.h"
#include "platform/file_step_hook.h"
#include "platform/scratch_system.h"
#include "platform/linux/open_regular.h"

namespace tarvolin::platform {
namespace {

Error Errno(std::string_view what, const std::filesystem::path& path, int err) {
  return Error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// Flushes the entries of `dir` (new names, renames) to the disk. Best effort:
// some file systems refuse fsync on a folder.
void SyncFolder(const std::filesystem::path& dir) {
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

Result<void> MakeOwnerDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      // A file later made durable inside a new folder is lost with the
      // folder if the folder's own entry never reached the disk.
      SyncFolder(partial.has_parent_path() ? partial.parent_path() : ".");
    } else if (errno != EEXIST) {
      return Fail(Errno("mkdir", partial, errno));
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return Fail(Errno("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(Error("mkdir " + dir.string() + ": not a directory"));
  return {};
}

Result<void> ReplaceFile(const std::filesystem::path& path, const std::filesystem::path& tmp,
                         std::string_view data) {
  // Whatever holds the name (a file left by a crash, or a link someone
  // planted) is removed, never opened: unlink takes the name itself, not
  // what a link points at. O_EXCL then creates a new file or fails, also
  // should a link take the name again in between.
  ::unlink(tmp.c_str());
  RunFileStepHook(FileStep::BeforeCreate, tmp);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Errno("open", tmp, errno));
  RunFileStepHook(FileStep::BeforeWrite, tmp);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Fail(Errno("write", tmp, err));
    }
    done += static_cast<size_t>(n);
  }
  RunFileStepHook(FileStep::AfterWrite, tmp);
  RunFileStepHook(FileStep::BeforeSync, tmp);
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(Errno("sync", tmp, err));
  }
  RunFileStepHook(FileStep::AfterSync, tmp);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(Errno("close", tmp, err));
  }
  RunFileStepHook(FileStep::BeforeRename, path);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(Errno("rename", tmp, err));
  }
  RunFileStepHook(FileStep::AfterRename, path);
  // The rename is atomic either way; syncing the folder makes it durable.
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  SyncFolder(dir);
  RunFileStepHook(FileStep::AfterFolderSync, dir);
  return {};
}

Result<void> RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  RunFileStepHook(FileStep::BeforeRename, to);
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(Errno("rename", from, errno));
  RunFileStepHook(FileStep::AfterRename, to);
  return {};
}

Result<void> RemoveFile(const std::filesystem::path& path) {
  RunFileStepHook(FileStep::BeforeRemove, path);
  if (::unlink(path.c_str()) != 0) return Fail(Errno("remove", path, errno));
  RunFileStepHook(FileStep::AfterRemove, path);
  return {};
}

Result<void> MoveAside(const std::filesystem::path& from, const std::filesystem::path& to) {
  RunFileStepHook(FileStep::BeforeRename, to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // A file system without the flag: a hard link refuses a taken name too.
      err = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      if (err == 0) ::unlink(from.c_str());
    }
    if (err == EEXIST) return Fail(Error(ErrFileExists, Errno("rename", from, err).message()));
    if (err == ENOENT) return Fail(Error(ErrFileNotFound, Errno("rename", from, err).message()));
    if (err != 0) return Fail(Errno("rename", from, err));
  }
  RunFileStepHook(FileStep::AfterRename, to);
  // chmod follows links, and a link may point at anything (a device, a
  // file of someone else's); only what the name itself is gets narrowed,
  // and AT_SYMLINK_NOFOLLOW keeps it so should a link take the name since.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0 &&
      (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::fchmodat(AT_FDCWD, to.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600, AT_SYMLINK_NOFOLLOW);
  }
  SyncFolder(to.parent_path().empty() ? "." : to.parent_path());
  return {};
}

Result<ReadOnlyFile> ReadOnlyFile::Open(const std::filesystem::path& path) {
  // Anything but a regular file is refused before it is opened: opening a
  // FIFO waits for a writer, opening a device may act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    Error e = Errno("open", path, err);
    return Fail(err == ENOENT ? Error(ErrFileNotFound, e.message()) : std::move(e));
  }
  if (!S_ISREG(st.st_mode)) return Fail(NotRegularFile(path));
  // Should a FIFO have taken the name since, O_NONBLOCK keeps the open from
  // waiting and fstat refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open", path, errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(NotRegularFile(path));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return ReadOnlyFile(fd, path, static_cast<uint64_t>(st.st_size));
}

void ReadOnlyFile::Close() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

Result<void> ReadOnlyFile::Seek(uint64_t offset) {
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Fail(Errno("seek", path_, errno));
  }
  return {};
}

Result<size_t> ReadOnlyFile::Read(char* out, size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), out, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(Errno("read", path_, errno));
  }
}

Result<int> OpenRegularForAppend(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Fail(LinkRefused(path, "open"));
    if (!S_ISREG(st.st_mode)) return Fail(NotRegularFile(path, "open"));
  }
  // O_NOFOLLOW: a link that took the name since is refused, not written
  // through. O_NONBLOCK: a FIFO that took it fails with ENXIO instead of
  // waiting for a reader, and fstat refuses one that has a reader.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return Fail(LinkRefused(path, "open"));
    return Fail(err == ENXIO ? NotRegularFile(path, "open") : Errno("open", path, err));
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(NotRegularFile(path, "open"));
  }
  // A file of someone else's would keep its owner's modes and let its owner
  // read what the console writes.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return Fail(ForeignOwner(path, "open"));
  }
  // A file left with wider modes is narrowed through the descriptor, which
  // is the file just checked, whatever happens to the name.
  if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<std::filesystem::path> MakePrivateTempDir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return scratch::MakeOwnerOnlyDir(base, prefix);
}

Result<std::FILE*> OpenAppendStream(const std::filesystem::path& path) {
  Result<int> fd = OpenRegularForAppend(path);
  if (!fd) return Fail(fd.error());
  std::FILE* f = ::fdopen(*fd, "ab");
  if (f == nullptr) {
    const int err = errno;
    ::close(*fd);
    return Fail(Errno("open", path, err));
  }
  return f;
}

}  // namespace tarvolin::platform
