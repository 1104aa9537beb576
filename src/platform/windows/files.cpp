// The file services on Windows: owner-only access lists instead of modes,
// FlushFileBuffers for fsync and a write-through MoveFileExW for rename.
#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/utf8_path.h"
#include "platform/file_refusals.h"
#include "platform/file_step_hook.h"
#include "platform/scratch_system.h"
#include "platform/windows/regular_file.h"
#include "platform/windows/owner_only.h"
#include "platform/windows/system_text.h"

// windows.h names ReplaceFileW so; this file defines the platform service.
#undef ReplaceFile

namespace tarvolin::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// 1 GiB: WriteFile and ReadFile count in DWORDs.
constexpr size_t kChunk = size_t{1} << 30;

// What a folder step finds at `path`.
enum class Found { kNothing, kFolder, kOther };

Found Probe(const std::filesystem::path& path) {
  const DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Found::kNothing;
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::kFolder : Found::kOther;
}

Error NotAFolder(const std::filesystem::path& path) {
  return Error("mkdir " + PathToUtf8(path) + ": not a directory");
}

bool WriteAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD want = static_cast<DWORD>(std::min(data.size(), kChunk));
    DWORD wrote = 0;
    if (!::WriteFile(h, data.data(), want, &wrote, nullptr)) return false;
    if (wrote == 0) {
      ::SetLastError(ERROR_HANDLE_DISK_FULL);
      return false;
    }
    data.remove_prefix(wrote);
  }
  return true;
}

}  // namespace

Result<void> MakeOwnerDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  // The root ("C:\", "\\server\share\") is never created.
  std::filesystem::path partial = dir.root_path();
  for (const auto& part : dir.relative_path()) {
    if (part.empty()) continue;
    partial /= part;
    const Found found = Probe(partial);
    if (found == Found::kFolder) continue;
    if (found == Found::kOther) return Fail(NotAFolder(partial));
    if (!::CreateDirectoryW(partial.c_str(), OwnerOnlyAttributes(OwnerOnlyKind::kFolder))) {
      const DWORD err = ::GetLastError();
      // Another process may have made it in between.
      if (err != ERROR_ALREADY_EXISTS || Probe(partial) != Found::kFolder) {
        return Fail(SystemError("mkdir", partial, err));
      }
    }
  }
  if (Probe(dir) != Found::kFolder) return Fail(NotAFolder(dir));
  return {};
}

Result<void> ReplaceFile(const std::filesystem::path& path, const std::filesystem::path& tmp,
                         std::string_view data) {
  // Whatever holds the name (a file left by a crash, or a link someone
  // planted) is removed, never opened: DeleteFileW takes a link itself, not
  // what it points at. CREATE_NEW then creates a new file or fails, and
  // FILE_FLAG_OPEN_REPARSE_POINT keeps a link that took the name again from
  // being followed to a missing target that it would create.
  ::DeleteFileW(tmp.c_str());
  RunFileStepHook(FileStep::BeforeCreate, tmp);
  HANDLE h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, OwnerOnlyAttributes(OwnerOnlyKind::kFile),
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(SystemError("open", tmp, ::GetLastError()));
  auto fail = [&](std::string_view what, DWORD err) {
    ::CloseHandle(h);
    ::DeleteFileW(tmp.c_str());
    return Fail(SystemError(what, tmp, err));
  };
  RunFileStepHook(FileStep::BeforeWrite, tmp);
  if (!WriteAll(h, data)) return fail("write", ::GetLastError());
  RunFileStepHook(FileStep::AfterWrite, tmp);
  RunFileStepHook(FileStep::BeforeSync, tmp);
  if (!::FlushFileBuffers(h)) return fail("sync", ::GetLastError());
  RunFileStepHook(FileStep::AfterSync, tmp);
  if (!::CloseHandle(h)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(tmp.c_str());
    return Fail(SystemError("close", tmp, err));
  }
  RunFileStepHook(FileStep::BeforeRename, path);
  if (!::MoveFileExW(tmp.c_str(), path.c_str(), kMoveFlags)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(tmp.c_str());
    return Fail(SystemError("rename", tmp, err));
  }
  RunFileStepHook(FileStep::AfterRename, path);
  // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk; a folder
  // cannot be flushed on its own, so this step has nothing left to do.
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  RunFileStepHook(FileStep::AfterFolderSync, dir);
  return {};
}

Result<void> RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  RunFileStepHook(FileStep::BeforeRename, to);
  if (!::MoveFileExW(from.c_str(), to.c_str(), kMoveFlags)) {
    return Fail(SystemError("rename", from, ::GetLastError()));
  }
  RunFileStepHook(FileStep::AfterRename, to);
  return {};
}

Result<void> RemoveFile(const std::filesystem::path& path) {
  RunFileStepHook(FileStep::BeforeRemove, path);
  if (!::DeleteFileW(path.c_str())) return Fail(SystemError("remove", path, ::GetLastError()));
  RunFileStepHook(FileStep::AfterRemove, path);
  return {};
}

Result<void> MoveAside(const std::filesystem::path& from, const std::filesystem::path& to) {
  RunFileStepHook(FileStep::BeforeRename, to);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = ::GetLastError();
    Error e = SystemError("rename", from, err);
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
      return Fail(Error(ErrFileExists, e.message()));
    }
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return Fail(Error(ErrFileNotFound, e.message()));
    }
    return Fail(std::move(e));
  }
  RunFileStepHook(FileStep::AfterRename, to);
  // The name itself, not what a reparse point leads to; folders need the
  // backup flag to open at all.
  HANDLE h = ::CreateFileW(to.c_str(), WRITE_DAC, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    RestrictToOwner(h);
    ::CloseHandle(h);
  }
  return {};
}

bool IsRegularHandle(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<HANDLE> OpenRegularForAppend(const std::filesystem::path& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA puts every write at the end of
  // the file, also with other writers; sharing delete lets the log be renamed
  // while it is open. FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll,
                           OwnerOnlyAttributes(OwnerOnlyKind::kFile), OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(SystemError("open", path, ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(h);
    return Fail(LinkRefused(path, "open"));
  }
  if (!IsRegularHandle(h)) {
    ::CloseHandle(h);
    return Fail(NotRegularFile(path, "open"));
  }
  return h;
}

Result<ReadOnlyFile> ReadOnlyFile::Open(const std::filesystem::path& path) {
  const DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    Error e = SystemError("open", path, err);
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return Fail(Error(ErrFileNotFound, e.message()));
    }
    // Devices and pipes may have no attributes; the handle's type decides.
  } else if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Fail(NotRegularFile(path));
  }
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(SystemError("open", path, ::GetLastError()));
  LARGE_INTEGER size{};
  if (!IsRegularHandle(h) || !::GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    ::CloseHandle(h);
    return Fail(NotRegularFile(path));
  }
  return ReadOnlyFile(reinterpret_cast<intptr_t>(h), path, static_cast<uint64_t>(size.QuadPart));
}

void ReadOnlyFile::Close() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
}

Result<void> ReadOnlyFile::Seek(uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN)) {
    return Fail(SystemError("seek", path_, ::GetLastError()));
  }
  return {};
}

Result<size_t> ReadOnlyFile::Read(char* out, size_t size) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(size, kChunk));
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out, want, &got, nullptr)) {
    return Fail(SystemError("read", path_, ::GetLastError()));
  }
  return static_cast<size_t>(got);
}

Result<std::filesystem::path> MakePrivateTempDir(std::string_view prefix) {
  std::array<wchar_t, MAX_PATH + 2> buf{};
  const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) {
    return Fail(Error("temporary folder: " + SystemMessage(::GetLastError())));
  }
  return scratch::MakeOwnerOnlyDir(std::filesystem::path(std::wstring(buf.data(), n)), prefix);
}

Result<std::FILE*> OpenAppendStream(const std::filesystem::path& path) {
  Result<HANDLE> opened = OpenRegularForAppend(path);
  if (!opened) return Fail(opened.error());
  HANDLE h = *opened;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return Fail(Error("open " + PathToUtf8(path) + ": " + std::strerror(errno)));
  }
  std::FILE* f = ::_fdopen(fd, "ab");
  if (f == nullptr) {
    const int err = errno;
    ::_close(fd);  // closes the handle too
    return Fail(Error("open " + PathToUtf8(path) + ": " + std::strerror(err)));
  }
  return f;
}

}  // namespace tarvolin::platform
