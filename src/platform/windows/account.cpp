// The Windows account name of the console's user, for the action journal.
#include "platform/account.h"

#include <windows.h>
#include <lmcons.h>

#include "platform/windows/system_text.h"

namespace tarvolin::platform {

std::string CurrentAccountName() {
  wchar_t name[UNLEN + 1] = {};
  DWORD size = UNLEN + 1;
  if (!::GetUserNameW(name, &size) || size == 0) return "";
  // size counts the terminating null.
  return Utf8FromWide(std::wstring_view(name, size - 1));
}

}  // namespace tarvolin::platform
