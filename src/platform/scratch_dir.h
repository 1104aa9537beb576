// Private folders for secrets the console must keep on disk for a moment
// (certificate files taken from the page, while they are imported): made
// under the user's runtime folder, usable by the owner alone, and removed on
// every way out of the process that still runs code — the owner's end of
// them, a return from main or std::exit, and the second stop signal that
// ends the process at once (stop_signals.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform {

class ScratchDir {
 public:
  // A new folder named `prefix` and random characters under RuntimeFolder().
  static Result<std::unique_ptr<ScratchDir>> Create(std::string_view prefix);
  // Removes the folder with everything in it.
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Creates the owner-only file `name` (a plain file name) in the folder with
  // `data`; never follows or replaces what is there. Fails once the folder
  // was removed (RemoveScratchDirs, EndScratchDirs).
  Result<std::filesystem::path> Write(const std::filesystem::path& name, std::string_view data);

 private:
  ScratchDir(std::uint64_t id, std::filesystem::path path) : id_(id), path_(std::move(path)) {}

  const std::uint64_t id_;
  const std::filesystem::path path_;
};

// Where scratch folders go. Linux: $XDG_RUNTIME_DIR when it names a folder
// of the current user that nobody else may use, else the temporary folder.
// Windows: the user's own temporary folder.
std::filesystem::path RuntimeFolder();

// Removes the folder of every ScratchDir alive now; their later writes fail.
// Any thread; not from a signal handler.
void RemoveScratchDirs();

// RemoveScratchDirs for the process's last moments, on the ways out that
// skip destructors: from then on no folder is made and nothing is written.
void EndScratchDirs();

}  // namespace tarvolin::platform
