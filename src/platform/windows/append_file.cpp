// Appending one record to an owner-only file on Windows: the append-only
// access right puts each write at the end, also with other writers.
#include "platform/append_file.h"

#include <windows.h>

#include <string>

#include "base/utf8_path.h"
#include "platform/file_step_hook.h"
#include "platform/windows/regular_file.h"
#include "platform/windows/system_text.h"

namespace tarvolin::platform {

Result<void> AppendToFile(const std::filesystem::path& path, std::string_view data) {
  if (data.size() > MAXDWORD) return Fail(Error("write " + PathToUtf8(path) + ": record too large"));
  Result<HANDLE> opened = OpenRegularForAppend(path);
  if (!opened) return Fail(opened.error());
  HANDLE h = *opened;
  RunFileStepHook(FileStep::BeforeAppend, path);
  DWORD written = 0;
  const BOOL ok = ::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  const DWORD writeErr = ::GetLastError();
  RunFileStepHook(FileStep::AfterAppend, path);
  const BOOL closed = ::CloseHandle(h);
  const DWORD closeErr = ::GetLastError();
  if (!ok) return Fail(SystemError("write", path, writeErr));
  // A short write leaves a torn last line, which readers skip.
  if (written != data.size()) return Fail(SystemError("write", path, ERROR_HANDLE_DISK_FULL));
  if (!closed) return Fail(SystemError("close", path, closeErr));
  return {};
}

}  // namespace tarvolin::platform
