// Test helper for the Windows console under Wine: waits for the console's
// error box (a dialog with the given title), prints its title and text as
// UTF-8, one per line, and answers it with OK. Exits 1 when no such box
// appears within the given seconds.
// Usage: answer_error_box.exe TITLE SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                          nullptr);
  }
  return out;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring title = argv[1];
  const int seconds = std::wcstol(argv[2], nullptr, 10);
  for (int waited = 0; waited < seconds * 10; ++waited) {
    // "#32770" is the class of dialog boxes, message boxes among them.
    if (HWND box = ::FindWindowW(L"#32770", title.c_str())) {
      // The message text is the box's static control 0xFFFF.
      HWND message = ::GetDlgItem(box, 0xFFFF);
      std::printf("%s\n%s\n", Utf8(TextOf(box)).c_str(),
                  message != nullptr ? Utf8(TextOf(message)).c_str() : "");
      std::fflush(stdout);
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    ::Sleep(100);
  }
  return 1;
}
