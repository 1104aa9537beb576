#include "platform/append_file.h"

#include <windows.h>

#include <string>

namespace tarvolin::platform {
namespace {

Error LastError(std::string_view what, const std::filesystem::path& path) {
  return Error(std::string(what) + " " + path.string() + ": system error " +
               std::to_string(::GetLastError()));
}

}  // namespace

Result<void> AppendToFile(const std::filesystem::path& path, std::string_view data) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
  // end of the file, also with other writers. The file inherits the
  // per-user folder's access list.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(LastError("open", path));
  DWORD written = 0;
  const BOOL ok = ::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  Error writeErr = ok ? Error() : LastError("write", path);
  const BOOL closed = ::CloseHandle(h);
  if (!ok) return Fail(writeErr);
  if (written != data.size()) return Fail(Error("write " + path.string() + ": short write"));
  if (!closed) return Fail(LastError("close", path));
  return {};
}

}  // namespace tarvolin::platform
