// Owner-only checks and environment changes on Linux: mode bits and setenv.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "support/file_access.h"

namespace tarvolin::testing {

std::string AccessOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  const bool folder = S_ISDIR(st.st_mode);
  if (!folder && !S_ISREG(st.st_mode)) return "neither a file nor a folder";
  // A folder inherits the set-group-id bit of its parent; it lets nobody in.
  const unsigned mode = st.st_mode & (folder ? 05777u : 07777u);
  if (folder && mode == 0700) return std::string(kOwnerOnlyFolder);
  if (!folder && mode == 0600) return std::string(kOwnerOnlyFile);
  char text[32];
  std::snprintf(text, sizeof text, "%s mode %04o", folder ? "folder" : "file", mode);
  return text;
}

void SetEnv(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

void ReloadTimeZone() { ::tzset(); }

}  // namespace tarvolin::testing
