// How much password derivation a PKCS#12 bundle asks of its reader, read
// from the bundle's own parameters before any derivation runs, and the
// budget the loader holds one load to (kMaxPKCS12Iterations and
// kMaxPKCS12TotalIterations, loaders.h). Internal to the certificates module.
#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <limits>

namespace tarvolin::certificates {

// The cost of a derivation that is no iteration count (scrypt) or whose
// count no integer of ours holds: always over the bound.
inline constexpr int64_t kUnboundedWork = std::numeric_limits<int64_t>::max();

// The HMAC digest a PBKDF2 PRF or a PBMAC1 MAC names; SHA-1 when `alg` is
// absent (the PBKDF2 default); null for any other algorithm.
const EVP_MD* HmacDigest(const X509_ALGOR* alg);

// Iterations the password-based encryption `alg` asks for: PBES2 with
// PBKDF2, or the PKCS#12 and PKCS#5 v1 schemes (a salt and a count). 0 when
// its parameters do not read as either: decryption then fails without
// deriving anything.
int64_t EncryptionWork(const X509_ALGOR* alg);

// Iterations the bundle's MAC asks for: the MacData's count (1 when absent),
// or for PBMAC1 its PBKDF2 count times the HMAC blocks its key length takes.
int64_t MacWork(const PKCS12* p12);

// The derivations one load has paid for.
class DerivationBudget {
 public:
  // Pays for one derivation of `iterations`; false when it passes the bound
  // alone or together with those before it (nothing is paid then).
  bool Spend(int64_t iterations);

 private:
  int64_t spent_ = 0;
};

}  // namespace tarvolin::certificates
