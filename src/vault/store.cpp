#include "vault/store.h"

#include <random>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace tarvolin::vault {
namespace {

// A name in the vault's folder that nothing holds yet.
std::filesystem::path TempPath(const std::filesystem::path& dir) {
  std::random_device rd;
  std::filesystem::path tmp;
  std::error_code ec;
  do {
    const uint64_t n = (static_cast<uint64_t>(rd()) << 32) | rd();
    tmp = dir / (".profiles-" + std::to_string(n) + ".tmp");
  } while (std::filesystem::exists(std::filesystem::symlink_status(tmp, ec)));
  return tmp;
}

}  // namespace

Store::Store(const std::filesystem::path& configDir, std::shared_ptr<const Protector> protector,
             std::shared_ptr<logs::Logger> log)
    : path_(configDir / kFileName),
      protector_(protector ? std::move(protector) : platform::UserProtector()),
      log_(log ? std::move(log) : logs::Logger::Discard()) {}

Data Store::Load() const {
  Result<std::string> sealed = platform::ReadFile(path_, kMaxVaultBytes);
  if (!sealed) {
    if (sealed.error().Is(platform::ErrFileNotFound)) return Data{};
    log_->Warn("vault unreadable, starting empty", "path", path_, "error", sealed.error());
    return Data{};
  }
  Result<std::string> plain = protector_->Open(*sealed);
  if (!plain) {
    log_->Warn("vault cannot be opened for this user, starting empty", "path", path_, "error",
               plain.error());
    return Data{};
  }
  Result<Data> data = DecodeData(*plain);
  if (!data) {
    log_->Warn("vault content damaged, starting empty", "path", path_);
    return Data{};
  }
  return std::move(*data);
}

Result<void> Store::Save(const Data& data) const {
  Result<std::string> json = EncodeData(data);
  if (!json) return Fail(json.error());
  Result<std::string> sealed = protector_->Seal(*json);
  if (!sealed) return Fail(sealed.error());
  // A vault that Load would refuse is never written.
  if (sealed->size() > kMaxVaultBytes) {
    return Fail("the vault would hold " + std::to_string(sealed->size()) + " bytes, more than " +
                std::to_string(kMaxVaultBytes));
  }
  const std::filesystem::path dir = path_.parent_path();
  if (Result<void> made = platform::MakeOwnerDirs(dir); !made) return made;
  // ReplaceFile writes, flushes and closes the temporary file, renames it
  // over the vault, and removes it on any failure.
  return platform::ReplaceFile(path_, TempPath(dir.empty() ? "." : dir), *sealed);
}

}  // namespace tarvolin::vault
