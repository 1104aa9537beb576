// Windows: the folder opens in File Explorer, started by its full path in the
// Windows folder (never found through the search path) with the folder as its
// one quoted argument; no shell reads it. Paths cannot hold quotes.
#include <windows.h>

#include <string>

#include "ui/open_folder.h"

namespace tarvolin::ui {

void OpenFolderInDesktop(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  const std::wstring target = std::filesystem::absolute(folder, ec).wstring();
  if (ec || target.find(L'"') != std::wstring::npos) return;
  std::wstring windows(MAX_PATH, L'\0');
  const UINT n = ::GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  if (n == 0 || n >= windows.size()) return;
  windows.resize(n);
  const std::wstring explorer = windows + L"\\explorer.exe";
  std::wstring command = L"\"" + explorer + L"\" \"" + target + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi)) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
}

}  // namespace tarvolin::ui
