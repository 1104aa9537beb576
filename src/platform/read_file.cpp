// What ReadOnlyFile and ReadFile share on every system: moving the handle,
// and reading a whole file with a limit. Opening, reading and closing are in
// each system's files.cpp.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/utf8_path.h"
#include "platform/file_refusals.h"
#include "platform/files.h"

namespace tarvolin::platform {

const ErrorId ErrFileNotFound{"file not found"};
const ErrorId ErrFileExists{"file exists"};

Error NotRegularFile(const std::filesystem::path& path, std::string_view what) {
  return Error(std::string(what) + " " + PathToUtf8(path) + ": not a regular file");
}

Error LinkRefused(const std::filesystem::path& path, std::string_view what) {
  return Error(std::string(what) + " " + PathToUtf8(path) + ": a symbolic link, not a regular file");
}

Error ForeignOwner(const std::filesystem::path& path, std::string_view what) {
  return Error(std::string(what) + " " + PathToUtf8(path) + ": belongs to another user");
}

Error FileTooLarge(const std::filesystem::path& path, uint64_t limit) {
  return Error("read " + PathToUtf8(path) + ": larger than " + std::to_string(limit) + " bytes");
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      path_(std::move(other.path_)),
      size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    path_ = std::move(other.path_);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

Result<std::string> ReadFile(const std::filesystem::path& path, uint64_t limit) {
  Result<ReadOnlyFile> file = ReadOnlyFile::Open(path);
  if (!file) return Fail(file.error());
  if (file->Size() > limit) return Fail(FileTooLarge(path, limit));
  std::string out;
  out.reserve(static_cast<size_t>(file->Size()));
  std::array<char, 64 * 1024> buf;
  for (;;) {
    // One byte past the limit is enough to know that the file grew beyond it.
    const uint64_t want = std::min<uint64_t>(buf.size(), limit - out.size() + 1);
    Result<size_t> got = file->Read(buf.data(), static_cast<size_t>(want));
    if (!got) return Fail(got.error());
    if (*got == 0) return out;
    out.append(buf.data(), *got);
    if (out.size() > limit) return Fail(FileTooLarge(path, limit));
  }
}

}  // namespace tarvolin::platform
