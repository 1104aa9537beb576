// The Linux vault protector: AES-256-GCM under a random 256-bit key that only
// this user can read, kept in a folder that does not travel with the
// configuration. A vault copied to another account or machine finds no key,
// or another one, and does not open.
//
// Sealed layout, version 1:
//   "TCVK" | 0x01 | nonce (12 bytes) | ciphertext | tag (16 bytes)
// The magic and version byte are authenticated together with kVaultEntropy.
// Another version byte would name another key store.
#include "platform/protector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/file_refusals.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tarvolin::platform {

const std::string_view kProtectorSealFailed = "the user key could not seal the vault";
const std::string_view kProtectorOpenFailed =
    "the user key could not open the vault (another user or machine)";

namespace {

constexpr std::string_view kMagic = "TCVK";
constexpr unsigned char kVersionKeyFile = 1;
constexpr size_t kHeaderSize = 5;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
constexpr const char* kKeyFileName = "vault.key";

// Key bytes, wiped when they go out of scope.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

Error SealError(std::string_view detail) {
  return Error(std::string(kProtectorSealFailed) + ": " + std::string(detail));
}

std::string SysError(std::string_view what, const std::filesystem::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

bool ReadAllFd(int fd, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

enum class KeyState { kFound, kMissing, kBroken };

// Reads the key file; a file that is not a regular file of exactly the key's
// size is broken. A key that someone else could have chosen is never used:
// a link in the key's place (whatever it points at), a key file or key
// folder of another user. `detail` says why when the key cannot be used.
KeyState ReadKey(const std::filesystem::path& file, Key* key, std::string* detail) {
  const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
    *detail = ForeignOwner(dir, "open").message();
    return KeyState::kBroken;
  }
  // O_NOFOLLOW: a link fails with ELOOP. O_NONBLOCK: a FIFO in the key's
  // place must not hold the console until something writes to it; fstat
  // below refuses it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    *detail = err == ELOOP ? LinkRefused(file, "open").message() : SysError("open", file, err);
    return err == ENOENT ? KeyState::kMissing : KeyState::kBroken;
  }
  KeyState state = KeyState::kFound;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size != static_cast<off_t>(kKeySize)) {
    *detail = "the key file " + file.string() + " is damaged";
    state = KeyState::kBroken;
  } else if (st.st_uid != ::geteuid()) {
    *detail = ForeignOwner(file, "open").message();
    state = KeyState::kBroken;
  } else if (!ReadAllFd(fd, key->bytes.data(), kKeySize)) {
    *detail = "the key file " + file.string() + " is damaged";
    state = KeyState::kBroken;
  }
  ::close(fd);
  return state;
}

// Makes a new key file without ever showing a partial one: the key is written
// to a private temporary file and linked to its name, which fails when another
// process was first (its key is then used).
Result<void> CreateKey(const std::filesystem::path& dir, const std::filesystem::path& file) {
  if (Result<void> made = MakeOwnerDirs(dir); !made) return Fail(made.error());
  Key key;
  if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) != 1) {
    return Fail(Error("no random bytes for the key"));
  }
  std::array<unsigned char, 8> suffix{};
  if (RAND_bytes(suffix.data(), static_cast<int>(suffix.size())) != 1) {
    return Fail(Error("no random bytes for the key"));
  }
  std::string tmpName = ".vault.key-";
  for (unsigned char c : suffix) tmpName += "0123456789abcdef"[c & 15];
  const std::filesystem::path tmp = dir / (tmpName + ".tmp");

  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Error(SysError("create", tmp, errno)));
  int err = 0;
  size_t done = 0;
  while (done < kKeySize && err == 0) {
    const ssize_t n = ::write(fd, key.bytes.data() + done, kKeySize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n == 0) err = EIO;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return Fail(Error(SysError("write", tmp, err)));
  }
  const int linked = ::link(tmp.c_str(), file.c_str());
  const int linkErr = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && linkErr != EEXIST) return Fail(Error(SysError("link", file, linkErr)));
  // The key must be on the disk before any vault sealed with it.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// Additional data: the build's entropy text and the header of the sealed form.
std::string AssociatedData(std::string_view header) {
  std::string aad(kVaultEntropy);
  aad.append(header);
  return aad;
}

class KeyFileProtector final : public Protector {
 public:
  explicit KeyFileProtector(std::filesystem::path dir) : dir_(std::move(dir)) {}

  Result<std::string> Seal(std::string_view plain) const override {
    const std::filesystem::path file = dir_ / kKeyFileName;
    Key key;
    std::string detail;
    KeyState state = ReadKey(file, &key, &detail);
    if (state == KeyState::kMissing) {
      if (Result<void> made = CreateKey(dir_, file); !made) return Fail(SealError(made.error().message()));
      state = ReadKey(file, &key, &detail);
    }
    if (state != KeyState::kFound) return Fail(SealError(detail));

    std::string out;
    out.reserve(kHeaderSize + kNonceSize + plain.size() + kTagSize);
    out.append(kMagic);
    out.push_back(static_cast<char>(kVersionKeyFile));
    std::array<unsigned char, kNonceSize> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
      return Fail(SealError("no random bytes for the nonce"));
    }
    out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    const std::string aad = AssociatedData(std::string_view(out).substr(0, kHeaderSize));

    const size_t cipherAt = out.size();
    out.resize(cipherAt + plain.size() + kTagSize);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + cipherAt);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    if (ctx == nullptr || plain.size() > static_cast<size_t>(INT32_MAX) ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), cipher + plain.size()) != 1) {
      return Fail(Error(std::string(kProtectorSealFailed)));
    }
    return out;
  }

  std::vector<PrivatePath> KeyPaths() const override {
    return {{dir_, PathKind::kFolder}, {dir_ / kKeyFileName, PathKind::kFile}};
  }

  Result<std::string> Open(std::string_view sealed) const override {
    const Error failed{std::string(kProtectorOpenFailed)};
    if (sealed.size() < kHeaderSize + kNonceSize + kTagSize ||
        sealed.substr(0, kMagic.size()) != kMagic ||
        static_cast<unsigned char>(sealed[kMagic.size()]) != kVersionKeyFile) {
      return Fail(failed);
    }
    Key key;
    std::string detail;
    if (ReadKey(dir_ / kKeyFileName, &key, &detail) != KeyState::kFound) return Fail(failed);

    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kHeaderSize);
    const std::string_view cipher =
        sealed.substr(kHeaderSize + kNonceSize, sealed.size() - kHeaderSize - kNonceSize - kTagSize);
    std::string tag(sealed.substr(sealed.size() - kTagSize));
    const std::string aad = AssociatedData(sealed.substr(0, kHeaderSize));

    std::string plain(cipher.size(), '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    const bool ok =
        ctx != nullptr && cipher.size() <= static_cast<size_t>(INT32_MAX) &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                            &finalLen) == 1;
    if (!ok) {
      OPENSSL_cleanse(plain.data(), plain.size());
      return Fail(failed);
    }
    return plain;
  }

 private:
  const std::filesystem::path dir_;  // Constant after construction.
};

}  // namespace

std::shared_ptr<const Protector> UserProtector() { return UserProtector(DefaultDataDir()); }

std::shared_ptr<const Protector> UserProtector(const std::filesystem::path& keyDir) {
  return std::make_shared<KeyFileProtector>(keyDir);
}

}  // namespace tarvolin::platform
