// Scratch folders on Linux: $XDG_RUNTIME_DIR (a tmpfs of the user's own on
// systemd machines, emptied at logout) when it is safe, mkdtemp folders and
// files opened exclusively without following links.
#include "platform/scratch_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace tarvolin::platform::scratch {
namespace {

Error Errno(std::string_view what, const std::filesystem::path& path, int err) {
  return Error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// The folder the variable names, when only the current user may use it.
bool Usable(const char* value) {
  if (value == nullptr || value[0] != '/') return false;
  struct stat st {};
  if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return false;
  return ::access(value, W_OK | X_OK) == 0;
}

}  // namespace

std::filesystem::path RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Usable(runtime)) return runtime;
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temp;
}

Result<std::filesystem::path> MakeOwnerOnlyDir(const std::filesystem::path& base,
                                               std::string_view prefix) {
  // mkdtemp makes the folder 0700 and never reuses a name.
  std::string pattern = (base / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return Fail(Errno("mkdtemp", pattern, errno));
  return std::filesystem::path(pattern);
}

Result<void> WriteNewFile(const std::filesystem::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Errno("create", path, errno));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return Fail(Errno("write", path, err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return Fail(Errno("close", path, err));
  }
  return {};
}

}  // namespace tarvolin::platform::scratch
