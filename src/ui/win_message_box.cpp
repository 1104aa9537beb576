// The Windows message box: no owner window, an OK button and the error icon.
#include <windows.h>

#include <iostream>
#include <string>

#include "ui/message_box.h"

namespace tarvolin::ui {
namespace {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  return out;
}

}  // namespace

void ShowErrorBox(std::string_view title, std::string_view text) {
  // Standard error carries it too, for a run under a script.
  std::cerr << title << ": " << text << "\n";
  const std::wstring wideText = Wide(text);
  const std::wstring wideTitle = Wide(title);
  ::MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace tarvolin::ui
