#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_step_hook.h"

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
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Errno("open", tmp, errno));
  // A file left by an earlier run may have wider modes; O_CREAT keeps them.
  ::fchmod(fd, 0600);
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

Result<std::string> ReadFile(const std::filesystem::path& path) {
  // An ifstream opens a folder without complaint and reads nothing from it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(Errno("open", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(Errno("read", path, EISDIR));
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(Errno("open", path, errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return Fail(Error("read " + path.string() + ": read failed"));
  return std::move(buf).str();
}

Result<std::filesystem::path> MakePrivateTempDir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // mkdtemp makes the folder 0700 and fails rather than reuse a name.
  std::string pattern = (base / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return Fail(Errno("mkdtemp", pattern, errno));
  return std::filesystem::path(pattern);
}

std::FILE* OpenAppendStream(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "ab");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

}  // namespace tarvolin::platform
