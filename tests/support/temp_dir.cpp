/*
 * Each TempDir owns a fresh private folder from MakePrivateTempDir, throwing runtime_error with
 * its message on failure, and removes the whole tree when destroyed. ReadAll and WriteAll move
 * whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"

namespace tarvolin::testing {

TempDir::TempDir() {
  Result<std::filesystem::path> made = platform::MakePrivateTempDir("tarvolin-test-");
  if (!made) throw std::runtime_error(made.error().message());
  path_ = *made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadAll(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as stored, with no newline translation on Windows.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void WriteAll(const std::filesystem::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace tarvolin::testing
