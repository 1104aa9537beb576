#include "platform/private_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_refusals.h"

namespace tarvolin::platform {
namespace {

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

Result<std::optional<Narrowed>> KeepPrivate(const PrivatePath& p) {
  const bool folder = p.Kind == PathKind::kFolder;
  struct stat st {};
  if ((folder ? ::stat(p.Path.c_str(), &st) : ::lstat(p.Path.c_str(), &st)) != 0) {
    const int err = errno;
    if (err == ENOENT) return std::nullopt;
    return Fail(Error("stat " + p.Path.string() + ": " + std::strerror(err)));
  }
  if (!folder && S_ISLNK(st.st_mode)) return Fail(LinkRefused(p.Path, "open"));
  if (folder && !S_ISDIR(st.st_mode)) return Fail(Error("open " + p.Path.string() + ": not a folder"));
  if (!folder && !S_ISREG(st.st_mode)) return Fail(NotRegularFile(p.Path, "open"));
  if (st.st_uid != ::geteuid()) return Fail(ForeignOwner(p.Path, "open"));
  // A set-group-id bit that a folder inherits from its parent lets nobody in.
  if ((st.st_mode & 077) == 0) return std::nullopt;
  const mode_t now = folder ? 0700 : 0600;
  // The file's own name, not what a link put in its place since would lead to.
  if (::fchmodat(AT_FDCWD, p.Path.c_str(), now, folder ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(Error("chmod " + p.Path.string() + ": " + std::strerror(errno)));
  }
  return Narrowed{ModeText(st.st_mode), ModeText(now)};
}

}  // namespace tarvolin::platform
