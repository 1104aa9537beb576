// Bundles that claim more derivation work than it took to make them: the
// counts are rewritten in the parsed structure and the bundle encoded again,
// so no derivation ever runs at a claimed count.
#include <openssl/err.h>

#include <optional>

#include "issuer.h"
#include "ossl/ossl.h"

namespace tarvolin::sim {

using namespace ossl;

namespace {

// The PBKDF2 parameters inside `alg`'s PBES2 (or PBMAC1, the same shape)
// parameters get `count` and, when given, `keyLength`.
Result<void> SetPBKDF2(X509_ALGOR* alg, std::optional<int64_t> count,
                            std::optional<int64_t> keyLength = std::nullopt) {
  // Reads the PBES2 structure out of the algorithm's parameter. keyfunc must be present, because
  // its own parameter holds the PBKDF2 fields.
  PBE2Ptr params(static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
  if (!params || params->keyfunc == nullptr) return Fail(OpenSSLError("PBES2 parameters"));
  PBKDF2Ptr kdf(static_cast<PBKDF2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), params->keyfunc->parameter)));
  // The chain stops at the first failure. iter is rewritten only when a count is given, and
  // keylength only when the structure already has one. Packing then goes inside out: PBKDF2 back
  // into keyfunc first, then PBES2 back into alg, since the outer encoding includes the inner one.
  if (!kdf || (count && ASN1_INTEGER_set_int64(kdf->iter, *count) != 1) ||
      (keyLength && (kdf->keylength == nullptr ||
                     ASN1_INTEGER_set_int64(kdf->keylength, *keyLength) != 1)) ||
      ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf.get(),
                              &params->keyfunc->parameter) == nullptr ||
      ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), params.get(), &alg->parameter) ==
          nullptr) {
    return Fail(OpenSSLError("PBKDF2 parameters"));
  }
  return {};
}

// Any password-based encryption the issuer writes: PBES2, or the PKCS#12
// schemes whose parameters are a salt and a count.
Result<void> SetEncryptionCount(X509_ALGOR* alg, int64_t count) {
  // PBES2 keeps its count inside PBKDF2. Any other scheme is read as PBEPARAM, which holds a salt
  // and a count.
  if (OBJ_obj2nid(alg->algorithm) == NID_pbes2) return SetPBKDF2(alg, count);
  PBEPtr pbe(static_cast<PBEPARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
  if (!pbe || ASN1_INTEGER_set_int64(pbe->iter, count) != 1 ||
      ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), pbe.get(), &alg->parameter) == nullptr) {
    return Fail(OpenSSLError("PBE parameters"));
  }
  return {};
}

// The getters hand out const views of objects the bundle owns; the rewrite
// changes them in place before the bundle is encoded again.
template <class T>
T* Mutable(const T* p) {
  return const_cast<T*>(p);
}

// A PBMAC1 MAC keeps its count and key length in PBKDF2 parameters; a classic MAC keeps its count
// in the MacData iteration field. The MAC value itself is not computed again here, so it stays the
// one made at the real count.
Result<void> ClaimMac(PKCS12* p12, const ClaimedCost& cost) {
  const X509_ALGOR* alg = nullptr;
  const ASN1_INTEGER* iter = nullptr;
  PKCS12_get0_mac(nullptr, &alg, nullptr, &iter, p12);
  if (alg == nullptr) return Fail("the bundle has no MAC");
  if (OBJ_obj2nid(alg->algorithm) == NID_pbmac1) {
    return SetPBKDF2(Mutable(alg), cost.macIterations, cost.macKeyLength);
  }
  if (cost.macKeyLength) return Fail("only a PBMAC1 MAC has a key length of its own");
  // Reaching here means the MAC is not PBMAC1, so macKeyLength is empty. ClaimCost calls this only
  // when one of the two is set, so macIterations holds a value.
  if (iter == nullptr || ASN1_INTEGER_set_int64(Mutable(iter), *cost.macIterations) != 1) {
    return Fail(OpenSSLError("MAC iteration count"));
  }
  return {};
}

// Only plain data safes are opened, because their bags can be read without decrypting. Each
// shrouded key bag has its encryption count rewritten while its encrypted bytes stay as they were.
// The safe is then packed again and put in place of the old one.
Result<void> ClaimKeys(STACK_OF(PKCS7) * safes, int64_t count) {
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    if (!PKCS7_type_is_data(p7)) continue;
    BagsPtr bags(PKCS12_unpack_p7data(p7));
    if (!bags) return Fail(OpenSSLError("safe contents"));
    for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
      if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
      const X509_ALGOR* alg = nullptr;
      X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
      if (Result<void> r = SetEncryptionCount(Mutable(alg), count); !r) return r;
    }
    PKCS7* packed = PKCS12_pack_p7data(bags.get());
    if (packed == nullptr) return Fail(OpenSSLError("safe contents"));
    // The stack now holds the new safe, so the old one is freed to avoid keeping two owners.
    sk_PKCS7_set(safes, i, packed);
    PKCS7_free(p7);
  }
  return {};
}

Result<void> ClaimSafes(STACK_OF(PKCS7) * safes, const ClaimedCost& cost) {
  // n is fixed before the loop, so copies appended below are neither revisited nor copied again.
  // For example, one encrypted safe with extraEncryptedSafes of 2 ends as three, each carrying the
  // rewritten count because the rewrite comes before the copying.
  const int n = sk_PKCS7_num(safes);
  for (int i = 0; i < n; ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    if (!PKCS7_type_is_encrypted(p7)) continue;
    if (cost.safeIterations) {
      X509_ALGOR* alg = p7->d.encrypted->enc_data->algorithm;
      if (Result<void> r = SetEncryptionCount(alg, *cost.safeIterations); !r) return r;
    }
    for (int copy = 0; copy < cost.extraEncryptedSafes; ++copy) {
      PKCS7Ptr dup(PKCS7_dup(p7));
      // If the push fails, the guard frees the copy; on success, release hands ownership to the
      // stack.
      if (!dup || sk_PKCS7_push(safes, dup.get()) <= 0) return Fail(OpenSSLError("safe copy"));
      (void)dup.release();
    }
  }
  return {};
}

}  // namespace

Result<std::string> ClaimCost(std::string_view pfx, const std::string& password,
                              const ClaimedCost& cost) {
  LoadProviders();
  const auto* p = reinterpret_cast<const unsigned char*>(pfx.data());
  PKCS12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  if (!p12) return Fail(OpenSSLError("not a bundle"));
  const X509_ALGOR* macAlg = nullptr;
  PKCS12_get0_mac(nullptr, &macAlg, nullptr, nullptr, p12.get());
  if (macAlg == nullptr) return Fail("the bundle has no MAC");
  const bool contentClaimed =
      cost.safeIterations || cost.keyIterations || cost.extraEncryptedSafes > 0;
  if (contentClaimed) {
    // Content claims are made only under a classic MAC, which this function computes again below.
    if (OBJ_obj2nid(macAlg->algorithm) == NID_pbmac1) {
      return Fail("claims on the content of a PBMAC1 bundle are not made");
    }
    SafesPtr safes(PKCS12_unpack_authsafes(p12.get()));
    if (!safes) return Fail(OpenSSLError("authenticated safe"));
    if (cost.keyIterations) {
      if (Result<void> r = ClaimKeys(safes.get(), *cost.keyIterations); !r) return Fail(r.error());
    }
    if (Result<void> r = ClaimSafes(safes.get(), cost); !r) return Fail(r.error());
    if (PKCS12_pack_authsafes(p12.get(), safes.get()) != 1) {
      return Fail(OpenSSLError("authenticated safe"));
    }
    // Packing changed the authenticated safe, so the old MAC no longer matches. It is made again
    // with the same digest, at PKCS12_DEFAULT_ITER, which is the count actually used.
    const EVP_MD* md = EVP_get_digestbyobj(macAlg->algorithm);
    if (md == nullptr || PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0,
                                        PKCS12_DEFAULT_ITER, md) != 1) {
      return Fail(OpenSSLError("cannot make the MAC again"));
    }
  }
  // This runs after the MAC was rebuilt, so the claimed MAC count replaces the default written
  // there rather than being overwritten by it.
  if (cost.macIterations || cost.macKeyLength) {
    if (Result<void> r = ClaimMac(p12.get(), cost); !r) return Fail(r.error());
  }
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12.get(), &der);
  if (len <= 0) return Fail(OpenSSLError("cannot encode the bundle"));
  // The DER is copied into the string and OpenSSL's buffer freed.
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

}  // namespace tarvolin::sim
