/*
 * Builds a filter list for the common open-file dialog from the shared certificate suffixes, runs
 * the dialog over the given owner window, and returns the chosen path as UTF-8, or empty text when
 * the dialog is cancelled or fails.
 */
#include "ui/win_file_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <string>

#include "platform/windows/system_text.h"
#include "ui/cert_filter.h"

namespace tarvolin::ui {

std::string PickCertificateFileW(HWND owner, std::string_view title) {
  // "label\0pattern\0label\0pattern\0\0", the patterns from the same
  // suffixes as the other hosts.
  std::wstring patterns;
  // The suffixes are joined with semicolons, so suffixes .pem and .crt give the single pattern
  // "*.pem;*.crt".
  for (std::string_view suffix : kCertSuffixes) {
    if (!patterns.empty()) patterns += L';';
    patterns += L'*' + platform::WideFromUtf8(suffix);
  }
  std::wstring filter = platform::WideFromUtf8(kCertFilterLabel);
  filter.push_back(L'\0');
  filter += patterns;
  filter.push_back(L'\0');
  filter += platform::WideFromUtf8(kAllFilesLabel);
  filter.push_back(L'\0');
  filter += L"*.*";
  filter.push_back(L'\0');

  const std::wstring wideTitle = platform::WideFromUtf8(title);
  std::wstring file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();  // the string's own terminator ends the list
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = wideTitle.empty() ? nullptr : wideTitle.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!::GetOpenFileNameW(&ofn)) return {};
  // The dialog writes a null-terminated path into the 32768-character buffer, and cutting at the
  // first null drops the unused tail.
  file.resize(file.find(L'\0'));
  return platform::Utf8FromWide(file);
}

}  // namespace tarvolin::ui
