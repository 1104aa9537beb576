// The profile vault: one sealed file, "profiles.vault" in the configuration
// folder, holding the imported certificates between runs. The application
// loads it once at start-up and saves the whole list after every change.
// Reading never fails loudly: any problem yields an empty list and a warning
// in the log, and a vault that is there but cannot be read is moved aside,
// never written over: a lost key or a damaged entry must not cost the
// operator every stored certificate. The store takes no lock; its caller
// serialises Load and Save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "vault/data.h"

namespace tarvolin::vault {

using Protector = platform::Protector;

inline constexpr const char* kFileName = "profiles.vault";
// The reason given for a vault whose content does not decode.
inline constexpr std::string_view kReasonDamaged = "its content is damaged";
// What Save says while an unreadable vault is still in the vault's place.
inline constexpr std::string_view kErrKept =
    "an unreadable vault is kept in place and not written over";
// The most that a vault file may hold: room for thousands of certificates.
// Load reads nothing larger, and Save writes nothing larger.
inline constexpr uint64_t kMaxVaultBytes = 64 << 20;

// A vault that Load found but could not read.
struct UnreadableVault {
  std::string Reason;  // why it could not be read
  // Where it is kept: a dated name beside the vault ("profiles.vault.
  // unreadable-20260305-140709"), or the vault's own path when it could not
  // be moved; Save then refuses to write until it can move it.
  std::filesystem::path KeptAs;
  bool Moved = false;

  bool operator==(const UnreadableVault&) const = default;
};

class Store {
 public:
  // A store for "profiles.vault" in `configDir`, sealed with `protector`
  // (the current user's when null) and logging into `log` (nowhere when null).
  Store(const std::filesystem::path& configDir, std::shared_ptr<const Protector> protector,
        std::shared_ptr<logs::Logger> log);

  const std::filesystem::path& Path() const { return path_; }
  // Where the protector keeps its key (see Protector::KeyPaths).
  std::vector<platform::PrivatePath> KeyPaths() const { return protector_->KeyPaths(); }

  // The saved profiles. A missing file is an empty vault and logs nothing.
  // One that cannot be read (not a regular file of at most kMaxVaultBytes),
  // opened (another user's, a lost key) or decoded (a damaged entry) reads
  // as empty and is moved aside to a dated name beside it, owner-only; the
  // warning in the log names both paths. Unreadable() tells the caller.
  Data Load();

  // What the last Load found unreadable and where it is kept; none when it
  // read the vault or found none.
  const std::optional<UnreadableVault>& Unreadable() const { return unreadable_; }

  // Replaces the vault atomically: the sealed document goes to a temporary
  // ".profiles-<random>.tmp" (owner only) in the same folder, is flushed to
  // the disk and renamed over the vault. On failure the old vault stays as it
  // was and no temporary file is left; a crash can leave one behind at worst.
  // While an unreadable vault could not be moved aside, Save first tries
  // again and fails when it still cannot: it never writes over it.
  Result<void> Save(const Data& data);

 private:
  const std::filesystem::path path_;                   // Constant after construction.
  const std::shared_ptr<const Protector> protector_;  // Never null.
  const std::shared_ptr<logs::Logger> log_;            // Never null.
  std::optional<UnreadableVault> unreadable_;

  enum class ErrorText { kLogged, kNotLogged };

  // Notes the vault as unreadable for `reason`, moves it aside and logs
  // `msg` with where it went (and the reason when kLogged).
  void setAside(std::string_view msg, std::string reason, ErrorText errorText);
  // Moves the unreadable vault to a dated name beside it, never over
  // anything, and notes where.
  Result<void> moveAside();
};

}  // namespace tarvolin::vault
