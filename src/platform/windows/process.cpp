// The command line and environment on Windows, read in UTF-16 from the system
// rather than in the ANSI code page the C runtime hands to main.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/system_text.h"

namespace tarvolin::platform {

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count); wide != nullptr) {
    for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return args;
  }
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::wstring wideName = WideFromUtf8(name);
  // The value may change between the two calls; the loop takes the new size.
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return Utf8FromWide(value);
    }
    value.assign(n, L'\0');
  }
}

void UseUtf8Terminal() { ::SetConsoleOutputCP(CP_UTF8); }

void IgnoreBrokenPipes() {}

}  // namespace tarvolin::platform
