// DPAPI sealing: the key belongs to the Windows user's profile, so a vault
// copied to another account or machine does not open. Links crypt32.
#include "platform/protector.h"

#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>

#include <memory>

namespace tarvolin::platform {

const std::string_view kProtectorSealFailed = "DPAPI could not seal the vault";
const std::string_view kProtectorOpenFailed =
    "DPAPI could not open the vault (another user or machine)";

namespace {

struct LocalFreeDeleter {
  void operator()(BYTE* p) const { ::LocalFree(p); }
};

DATA_BLOB Blob(std::string_view bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// Copies the system's output buffer into a new byte string. The buffer is
// released with LocalFree in every case, also when it is empty or the copy
// throws.
std::string takeBlob(DATA_BLOB& out) {
  std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  out.pbData = nullptr;
  if (out.cbData == 0 || owned == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(owned.get()), out.cbData);
}

// Holds no state: the key lives with the Windows user.
class DPAPI final : public Protector {
 public:
  Result<std::string> Seal(std::string_view plain) const override {
    if (plain.size() > MAXDWORD) return Fail(std::string(kProtectorSealFailed));
    DATA_BLOB in = Blob(plain);
    DATA_BLOB entropy = Blob(kVaultEntropy);
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN (1): fail rather than show a dialog.
    if (!::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
      return Fail(std::string(kProtectorSealFailed));
    }
    return takeBlob(out);
  }

  Result<std::string> Open(std::string_view sealed) const override {
    if (sealed.size() > MAXDWORD) return Fail(std::string(kProtectorOpenFailed));
    DATA_BLOB in = Blob(sealed);
    DATA_BLOB entropy = Blob(kVaultEntropy);
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out)) {
      return Fail(std::string(kProtectorOpenFailed));
    }
    return takeBlob(out);
  }
};

}  // namespace

std::shared_ptr<const Protector> UserProtector() { return std::make_shared<DPAPI>(); }

// DPAPI keeps its key in the user's profile; there is no key folder.
std::shared_ptr<const Protector> UserProtector(const std::filesystem::path&) {
  return std::make_shared<DPAPI>();
}

}  // namespace tarvolin::platform
