// Scratch folders on Windows: the user's own temporary folder (under the
// profile, its access list names the user), folders and files created new
// with the owner-only access list.
#include "platform/scratch_system.h"

#include <windows.h>

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/utf8_path.h"
#include "platform/windows/owner_only.h"
#include "platform/windows/system_text.h"

namespace tarvolin::platform::scratch {

std::filesystem::path RuntimeFolder() {
  std::array<wchar_t, MAX_PATH + 2> buf{};
  const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
  // GetTempPathW ends the folder with a separator; the path names the
  // folder itself, so that it compares equal to its children's parent.
  std::wstring folder(buf.data(), n);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return std::filesystem::path(folder);
}

Result<std::filesystem::path> MakeOwnerOnlyDir(const std::filesystem::path& base,
                                               std::string_view prefix) {
  // 64 random bits: a name another process picked first is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, 8> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
      return Fail(Error("scratch folder: no random bytes for its name"));
    }
    std::string name(prefix);
    for (unsigned char c : random) {
      name += "0123456789abcdef"[c >> 4];
      name += "0123456789abcdef"[c & 15];
    }
    const std::filesystem::path dir = base / PathFromUtf8(name);
    if (::CreateDirectoryW(dir.c_str(), OwnerOnlyAttributes(OwnerOnlyKind::kFolder))) return dir;
    const DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return Fail(SystemError("mkdir", dir, err));
  }
  return Fail(Error("mkdir " + PathToUtf8(base) + ": no unused name"));
}

Result<void> WriteNewFile(const std::filesystem::path& path, std::string_view data) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0,
                           OwnerOnlyAttributes(OwnerOnlyKind::kFile), CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(SystemError("create", path, ::GetLastError()));
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(h);
      ::DeleteFileW(path.c_str());
      return Fail(SystemError("write", path, err));
    }
    done += written;
  }
  ::CloseHandle(h);
  return {};
}

}  // namespace tarvolin::platform::scratch
