// The owner-only check of the console's folders on Windows: the access list,
// read from and written to an open handle of the object itself.
#include "platform/private_path.h"

#include <windows.h>
#include <aclapi.h>

#include "base/utf8_path.h"
#include "platform/file_refusals.h"
#include "platform/windows/owner_only.h"
#include "platform/windows/system_text.h"

namespace tarvolin::platform {

Result<std::optional<Narrowed>> KeepPrivate(const PrivatePath& p) {
  const bool folder = p.Kind == PathKind::kFolder;
  // Folders open only with the backup flag; a file's reparse point (a link)
  // opens as itself and is refused below.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (folder ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::CreateFileW(p.Path.c_str(), READ_CONTROL | WRITE_DAC,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return Fail(SystemError("open", p.Path, err));
  }
  auto fail = [h](Error e) {
    ::CloseHandle(h);
    return Fail(std::move(e));
  };
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return fail(SystemError("open", p.Path, ::GetLastError()));
  const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(LinkRefused(p.Path, "open"));
  }
  if (folder && !isFolder) return fail(Error("open " + PathToUtf8(p.Path) + ": not a folder"));
  if (!folder && isFolder) return fail(NotRegularFile(p.Path, "open"));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD got = ::GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                      nullptr, &sd);
  if (got != ERROR_SUCCESS) return fail(SystemError("read the access list of", p.Path, got));
  const std::string others = OthersAllowed(dacl);
  ::LocalFree(sd);
  if (others.empty()) {
    ::CloseHandle(h);
    return std::nullopt;
  }
  if (!RestrictToOwner(h, folder ? OwnerOnlyKind::kFolder : OwnerOnlyKind::kFile)) {
    return fail(Error("open " + PathToUtf8(p.Path) + ": its access list could not be narrowed to the owner"));
  }
  ::CloseHandle(h);
  return Narrowed{"access list granting " + others, "owner only"};
}

}  // namespace tarvolin::platform
