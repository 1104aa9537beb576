// Owner-only checks and environment changes on Linux: mode bits, setenv, and
// capabilities set aside so that modes apply to root too.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

namespace {

// The capabilities with which root reads, writes and renames whatever the
// modes say.
constexpr unsigned kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool Capabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

void SetCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  ::syscall(SYS_capset, &header, data);
}

}  // namespace

ModesApply::ModesApply() {
  __user_cap_data_struct data[2]{};
  if (!Capabilities(data)) return;
  saved_ = data[0].effective & kOverrides;
  data[0].effective &= ~kOverrides;
  SetCapabilities(data);
}

ModesApply::~ModesApply() {
  __user_cap_data_struct data[2]{};
  if (saved_ == 0 || !Capabilities(data)) return;
  data[0].effective |= saved_;
  SetCapabilities(data);
}

}  // namespace tarvolin::testing
