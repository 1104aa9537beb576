// The profile vault: one sealed file, "profiles.vault" in the configuration
// folder, holding the imported certificates between runs. The application
// loads it once at start-up and saves the whole list after every change.
// Reading never fails loudly: any problem yields an empty list and a warning
// in the log. The store takes no lock; its caller serialises Save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/error.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "vault/data.h"

namespace tarvolin::vault {

using Protector = platform::Protector;

inline constexpr const char* kFileName = "profiles.vault";
// The most that a vault file may hold: room for thousands of certificates.
// Load reads nothing larger, and Save writes nothing larger.
inline constexpr uint64_t kMaxVaultBytes = 64 << 20;

class Store {
 public:
  // A store for "profiles.vault" in `configDir`, sealed with `protector`
  // (the current user's when null) and logging into `log` (nowhere when null).
  Store(const std::filesystem::path& configDir, std::shared_ptr<const Protector> protector,
        std::shared_ptr<logs::Logger> log);

  const std::filesystem::path& Path() const { return path_; }

  // The saved profiles. A missing file is an empty vault and logs nothing;
  // an unreadable, foreign or damaged one logs a warning and reads as empty.
  // Only a regular file of at most kMaxVaultBytes is read.
  // The file is never moved or repaired: the next Save replaces it.
  Data Load() const;

  // Replaces the vault atomically: the sealed document goes to a temporary
  // ".profiles-<random>.tmp" (owner only) in the same folder, is flushed to
  // the disk and renamed over the vault. On failure the old vault stays as it
  // was and no temporary file is left; a crash can leave one behind at worst.
  Result<void> Save(const Data& data) const;

 private:
  const std::filesystem::path path_;                   // Constant after construction.
  const std::shared_ptr<const Protector> protector_;  // Never null.
  const std::shared_ptr<logs::Logger> log_;            // Never null.
};

}  // namespace tarvolin::vault
