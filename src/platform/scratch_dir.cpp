#include "platform/scratch_dir.h"

#include <cstdlib>
#include <map>
#include <system_error>

#include "base/mutex.h"
#include "platform/scratch_system.h"

namespace tarvolin::platform {
namespace {

// The folders of the live ScratchDirs. Writes into a folder hold mu, so a
// removal never races a file being created in it: once removed, a folder
// stays gone. Never destroyed: the exit handler may run after static
// destructors.
struct Registry {
  Mutex mu;
  std::uint64_t next GUARDED_BY(mu) = 1;
  struct Entry {
    std::filesystem::path path;
    bool removed = false;
  };
  std::map<std::uint64_t, Entry> live GUARDED_BY(mu);
  bool ended GUARDED_BY(mu) = false;  // EndScratchDirs ran
};

Registry& Folders() {
  static Registry* registry = new Registry;
  return *registry;
}

void RemoveTree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void RemoveAll(Registry& r) REQUIRES(r.mu) {
  for (auto& [id, entry] : r.live) {
    if (entry.removed) continue;
    RemoveTree(entry.path);
    entry.removed = true;
  }
}

}  // namespace

std::filesystem::path RuntimeFolder() { return scratch::RuntimeFolder(); }

Result<std::unique_ptr<ScratchDir>> ScratchDir::Create(std::string_view prefix) {
  // A return from main and std::exit run this; the stop signals call it too.
  static const bool atExit = std::atexit(EndScratchDirs) == 0;
  (void)atExit;
  Registry& r = Folders();
  MutexLock lock(&r.mu);
  if (r.ended) return Fail("scratch: the process is ending");
  Result<std::filesystem::path> made = scratch::MakeOwnerOnlyDir(scratch::RuntimeFolder(), prefix);
  if (!made) return Fail(made.error());
  const std::uint64_t id = r.next++;
  r.live[id] = Registry::Entry{*made, false};
  return std::unique_ptr<ScratchDir>(new ScratchDir(id, *made));
}

ScratchDir::~ScratchDir() {
  Registry& r = Folders();
  MutexLock lock(&r.mu);
  auto it = r.live.find(id_);
  if (it == r.live.end()) return;
  if (!it->second.removed) RemoveTree(path_);
  r.live.erase(it);
}

Result<std::filesystem::path> ScratchDir::Write(const std::filesystem::path& name,
                                                std::string_view data) {
  if (name.empty() || name != name.filename() || name == "." || name == "..") {
    return Fail("scratch: not a plain file name: " + name.string());
  }
  Registry& r = Folders();
  MutexLock lock(&r.mu);
  auto it = r.live.find(id_);
  if (it == r.live.end() || it->second.removed) return Fail("scratch: the folder was removed");
  const std::filesystem::path file = path_ / name;
  if (Result<void> written = scratch::WriteNewFile(file, data); !written) {
    return Fail(written.error());
  }
  return file;
}

void RemoveScratchDirs() {
  Registry& r = Folders();
  MutexLock lock(&r.mu);
  RemoveAll(r);
}

void EndScratchDirs() {
  Registry& r = Folders();
  MutexLock lock(&r.mu);
  r.ended = true;
  RemoveAll(r);
}

}  // namespace tarvolin::platform
