// Helpers shared by the fuzz targets: a reader that takes a fuzz input apart
// piece by piece, the check that turns a broken property into a crash that
// libFuzzer keeps, and a private temporary folder for targets that read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvolin::fuzz {

// A broken property is a crash: libFuzzer saves the input that caused it.
#define FUZZ_CHECK(cond, what)                                                        \
  do {                                                                                \
    if (!(cond)) ::tarvolin::fuzz::Broken(__FILE__, __LINE__, #cond, (what));         \
  } while (0)

[[noreturn]] inline void Broken(const char* file, int line, const char* cond, std::string_view what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n  %.*s\n", file, line, cond,
               static_cast<int>(what.size()), what.data());
  std::abort();
}

// Consumes a fuzz input from the front.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  // One byte, or 0 when nothing is left.
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // Up to `n` bytes.
  std::string_view Take(size_t n) {
    const std::string_view out = rest_.substr(0, n);
    rest_.remove_prefix(out.size());
    return out;
  }

  // The bytes up to the next `separator` (which is dropped), or all that is left.
  std::string_view Until(std::string_view separator) {
    const size_t at = rest_.find(separator);
    if (at == std::string_view::npos) return Take(rest_.size());
    const std::string_view out = rest_.substr(0, at);
    rest_.remove_prefix(at + separator.size());
    return out;
  }

 private:
  std::string_view rest_;
};

// A folder of its own under the system's temporary folder, removed at exit.
// Made on first use; never destroyed, so the exit handler can still read it.
inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path* const dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvolin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Broken(__FILE__, __LINE__, "mkdtemp", pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return new std::filesystem::path(pattern);
  }();
  return *dir;
}

// Writes `data` to `path`, replacing it.
inline void WriteWhole(const std::filesystem::path& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Broken(__FILE__, __LINE__, "fopen", path.string());
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
    Broken(__FILE__, __LINE__, "fwrite", path.string());
  }
  std::fclose(f);
}

}  // namespace tarvolin::fuzz
