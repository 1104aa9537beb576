// UTF-8 / UTF-16 conversion and the texts of Windows error codes.
#include "platform/windows/system_text.h"

#include <windows.h>

#include "base/utf8_path.h"

namespace tarvolin::platform {

// Works in two passes: the first call, given no buffer, returns the UTF-16 length, and the second
// fills a string of exactly that length. Empty input, or a length of 0 or less, gives an empty
// string.
std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Uses the same two passes in the other direction, with the UTF-8 byte count taken first.
std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate `buf`, which must be freed with
// LocalFree. Trailing line breaks, spaces and periods are cut, so "Access is denied.\r\n" becomes
// "Access is denied"; a code with no text gives "system error " and the code.
std::string SystemMessage(unsigned long code) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text(buf != nullptr ? std::wstring_view(buf, n) : std::wstring_view());
  if (buf != nullptr) ::LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(code);
  return Utf8FromWide(text);
}

Error SystemError(std::string_view what, const std::filesystem::path& path, unsigned long code) {
  return Error(std::string(what) + " " + PathToUtf8(path) + ": " + SystemMessage(code));
}

}  // namespace tarvolin::platform
