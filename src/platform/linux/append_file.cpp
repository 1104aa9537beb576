/*
 * Appends on Linux: OpenRegularForAppend refuses links, non-regular files and files of other
 * users, then the data goes out in one write call, the descriptor is closed, and the first failure
 * is reported.
 */
#include "platform/append_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_step_hook.h"
#include "platform/linux/open_regular.h"

namespace tarvolin::platform {
namespace {

Error Errno(std::string_view what, const std::filesystem::path& path, int err) {
  return Error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

Result<void> AppendToFile(const std::filesystem::path& path, std::string_view data) {
  Result<int> opened = OpenRegularForAppend(path);
  if (!opened) return Fail(opened.error());
  const int fd = *opened;
  RunFileStepHook(FileStep::BeforeAppend, path);
  ssize_t n;
  // Retries only when a signal interrupted the call; any other error ends the loop with n
  // negative.
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  // Saved at once, because the hook and close may overwrite errno.
  const int writeErr = errno;
  RunFileStepHook(FileStep::AfterAppend, path);
  // Close runs even after a failed write, so the descriptor never leaks once opened.
  const bool closed = ::close(fd) == 0;
  const int closeErr = errno;
  // Reported in this order: write error, then a short write as ENOSPC (60 of 100 bytes written,
  // say), then a close error.
  if (n < 0) return Fail(Errno("write", path, writeErr));
  // A short write leaves a torn last line, which readers skip.
  if (static_cast<size_t>(n) != data.size()) return Fail(Errno("write", path, ENOSPC));
  if (!closed) return Fail(Errno("close", path, closeErr));
  return {};
}

}  // namespace tarvolin::platform
