// Sealing of the profile vault so that only the current user on this machine
// can open it. The vault store seals its whole document on every save and
// opens it at start-up; only this module knows how the system keeps the key.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/private_path.h"

namespace tarvolin::platform {

class Protector {
 public:
  virtual ~Protector() = default;

  // The plain bytes of a sealed vault, or an error when this user on this
  // machine cannot open it (or it was altered).
  virtual Result<std::string> Open(std::string_view sealed) const = 0;
  // The sealed form of `plain`.
  virtual Result<std::string> Seal(std::string_view plain) const = 0;

  // Where this protector keeps its key, folder before file, for the owner
  // check at start (KeepPrivate); none where the system keeps the key.
  virtual std::vector<PrivatePath> KeyPaths() const { return {}; }
};

// Mixed into every sealing and needed again to open: a vault opens only in a
// build that uses the same text.
inline constexpr std::string_view kVaultEntropy = "TarvolinConsole.profiles.vault.v1";
static_assert(kVaultEntropy.size() == 33);

// The fixed texts of the protector's failures; the system's own error is not
// passed on.
extern const std::string_view kProtectorSealFailed;
extern const std::string_view kProtectorOpenFailed;

// The protector of this system for the current user. On Windows it is the
// data-protection service (DPAPI), which keeps the key itself. On Linux the
// vault is sealed with AES-256-GCM under a random key in the file "vault.key"
// of `keyDir` (by default DefaultDataDir(), outside the configuration folder
// so that a copied configuration carries no key); the key is made on the
// first seal, owner-only, and never leaves that file. A key that someone else
// could have chosen is not used: neither a link in the key file's place nor
// a key file or key folder that belongs to another user.
std::shared_ptr<const Protector> UserProtector();
std::shared_ptr<const Protector> UserProtector(const std::filesystem::path& keyDir);

}  // namespace tarvolin::platform
