// Who may use a file or folder, for the tests of the owner-only rules: on
// Linux the mode bits, on Windows the access list. CMake picks the system's
// implementation (file_access_linux.cpp, file_access_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvolin::testing {

inline constexpr std::string_view kOwnerOnlyFolder = "owner-only folder";
inline constexpr std::string_view kOwnerOnlyFile = "owner-only file";

// kOwnerOnlyFolder for a folder that only the current user can use (Linux:
// mode 0700, a set-group-id bit aside; Windows: a protected access list whose
// entries all allow the current user full access and nobody else; under Wine,
// which makes the list up from the Unix mode, not protected and with SYSTEM
// too), kOwnerOnlyFile for such a file (Linux: mode 0600), else what lets
// others in ("folder mode 0755", "file: access list not protected",
// "missing").
std::string AccessOf(const std::filesystem::path& path);

// Sets an environment variable for the process (null `value` removes it), as
// the system's own functions read it.
void SetEnv(const char* name, const char* value);

// Makes the C runtime read TZ again (tzset).
void ReloadTimeZone();

// While it lives, the thread that made it obeys file modes even when the
// tests run as root (Linux: the capabilities that override modes leave its
// effective set, and come back at the end); elsewhere it does nothing. For
// tests of what a read-only folder or an unreadable file refuses.
class ModesApply {
 public:
  ModesApply();
  ~ModesApply();
  ModesApply(const ModesApply&) = delete;
  ModesApply& operator=(const ModesApply&) = delete;

 private:
  unsigned saved_ = 0;  // the effective capabilities that were set aside
};

}  // namespace tarvolin::testing
