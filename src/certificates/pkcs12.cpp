// The PKCS#12 loader. OpenSSL 3.0 verifies the classic MACs itself but not
// PBMAC1 (RFC 9579), which is checked here with its PBKDF2 and HMAC
// primitives; the bags are then decoded here so that both paths share them.
// Every derivation is paid for from one budget (pkcs12_cost.h) before it
// runs: those the bundle shows in plain before the MAC is checked, a key
// inside an encrypted safe once that safe is open.
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstring>

#include "certificates/finalize.h"
#include "certificates/loaders.h"
#include "certificates/pkcs12_cost.h"

namespace tarvolin::certificates {

namespace {

using ossl::BagsPtr;
using ossl::P8Ptr;
using ossl::PBE2Ptr;
using ossl::PBKDF2Ptr;
using ossl::PKCS12Ptr;
using ossl::PKCS7Ptr;
using ossl::SafesPtr;

// Key lengths beyond this are not a real bundle.
constexpr long kMaxPBMAC1KeyLength = 1024;

static_assert(kMaxPKCS12Iterations == 1'000'000, "kReasonTooCostly names the bound");

// The authenticated safe's data octets: what the MAC covers. The PFX is read
// again at the DER level because OpenSSL 3.0 offers no accessor for them.
std::string_view AuthSafeData(std::string_view pfx, PKCS7Ptr& holder) {
  const auto* p = reinterpret_cast<const unsigned char*>(pfx.data());
  const unsigned char* end = p + pfx.size();
  long len = 0;
  int tag = 0;
  int cls = 0;
  int ret = ASN1_get_object(&p, &len, &tag, &cls, end - p);
  if ((ret & 0x80) != 0 || (ret & V_ASN1_CONSTRUCTED) == 0 || tag != V_ASN1_SEQUENCE) return {};
  ret = ASN1_get_object(&p, &len, &tag, &cls, end - p);
  if ((ret & 0x80) != 0 || tag != V_ASN1_INTEGER || len > end - p) return {};
  p += len;
  holder.reset(d2i_PKCS7(nullptr, &p, end - p));
  if (!holder || !PKCS7_type_is_data(holder.get()) || holder->d.data == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(holder->d.data->data),
                          static_cast<std::size_t>(holder->d.data->length));
}

// RFC 9579: the MAC algorithm is id-PBMAC1 with PBKDF2 parameters (which must
// give the key length) and an HMAC scheme; the key is PBKDF2 over the UTF-8
// password. The MacData's own salt and iteration count are ignored.
bool VerifyPBMAC1(PKCS12* p12, std::string_view pfx, std::string_view password) {
  const ASN1_OCTET_STRING* mac = nullptr;
  const X509_ALGOR* macAlg = nullptr;
  PKCS12_get0_mac(&mac, &macAlg, nullptr, nullptr, p12);
  if (mac == nullptr || macAlg == nullptr || macAlg->parameter == nullptr ||
      macAlg->parameter->type != V_ASN1_SEQUENCE) {
    return false;
  }
  // PBMAC1-params has the shape of PBES2-params: two AlgorithmIdentifiers.
  PBE2Ptr params(static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), macAlg->parameter)));
  if (!params || OBJ_obj2nid(params->keyfunc->algorithm) != NID_id_pbkdf2 ||
      params->keyfunc->parameter == nullptr ||
      params->keyfunc->parameter->type != V_ASN1_SEQUENCE) {
    return false;
  }
  PBKDF2Ptr kdf(static_cast<PBKDF2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), params->keyfunc->parameter)));
  if (!kdf || kdf->salt == nullptr || kdf->salt->type != V_ASN1_OCTET_STRING ||
      kdf->keylength == nullptr) {
    return false;
  }
  long iterations = ASN1_INTEGER_get(kdf->iter);
  long keyLength = ASN1_INTEGER_get(kdf->keylength);
  const EVP_MD* prf = HmacDigest(kdf->prf);
  const EVP_MD* hmac = HmacDigest(params->encryption);
  if (iterations < 1 || iterations > INT32_MAX || keyLength < 1 ||
      keyLength > kMaxPBMAC1KeyLength || prf == nullptr || hmac == nullptr ||
      params->encryption == nullptr) {
    return false;
  }
  PKCS7Ptr holder;
  std::string_view data = AuthSafeData(pfx, holder);
  if (data.data() == nullptr) return false;

  std::string key(static_cast<std::size_t>(keyLength), '\0');
  const ASN1_OCTET_STRING* salt = kdf->salt->value.octet_string;
  auto* keyBytes = reinterpret_cast<unsigned char*>(key.data());
  bool ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt->data,
                              salt->length, static_cast<int>(iterations), prf,
                              static_cast<int>(keyLength), keyBytes) == 1;
  unsigned char computed[EVP_MAX_MD_SIZE];
  unsigned int computedLen = 0;
  ok = ok && HMAC(hmac, keyBytes, static_cast<int>(keyLength),
                  reinterpret_cast<const unsigned char*>(data.data()), data.size(), computed,
                  &computedLen) != nullptr;
  OPENSSL_cleanse(key.data(), key.size());
  return ok && static_cast<int>(computedLen) == mac->length &&
         CRYPTO_memcmp(computed, mac->data, computedLen) == 0;
}

bool VerifyMac(PKCS12* p12, std::string_view pfx, const char* pass, std::string_view password) {
  const X509_ALGOR* macAlg = nullptr;
  PKCS12_get0_mac(nullptr, &macAlg, nullptr, nullptr, p12);
  if (macAlg != nullptr && OBJ_obj2nid(macAlg->algorithm) == NID_pbmac1) {
    return VerifyPBMAC1(p12, pfx, password);
  }
  return PKCS12_verify_mac(p12, pass, pass == nullptr ? 0 : -1) == 1;
}

struct Contents {
  PKeyPtr key;
  std::vector<X509Ptr> certs;  // in bundle order
};

enum class Read { kOK, kDamaged, kTooCostly };

constexpr int kMaxBagDepth = 4;

// Pays for every encrypted key among `bags` and the safes nested in them.
bool PayForKeys(const STACK_OF(PKCS12_SAFEBAG) * bags, DerivationBudget& budget, int depth) {
  if (depth > kMaxBagDepth) return true;  // ReadBags refuses it unopened
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        if (!budget.Spend(EncryptionWork(alg))) return false;
        break;
      }
      case NID_safeContentsBag:
        if (!PayForKeys(PKCS12_SAFEBAG_get0_safes(bag), budget, depth + 1)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// Pays for what the bundle shows before anything is derived: its MAC (twice
// when an empty password is tried both ways), every encrypted safe, and every
// encrypted key in a plain safe.
bool PayUpFront(const PKCS12* p12, const STACK_OF(PKCS7) * safes, bool emptyPassword,
                DerivationBudget& budget) {
  const int64_t mac = MacWork(p12);
  if (!budget.Spend(mac) || (emptyPassword && !budget.Spend(mac))) return false;
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data: {
        BagsPtr bags(PKCS12_unpack_p7data(p7));
        if (bags && !PayForKeys(bags.get(), budget, 0)) return false;
        break;
      }
      case NID_pkcs7_encrypted: {
        const PKCS7_ENCRYPT* enc = p7->d.encrypted;
        const X509_ALGOR* alg =
            enc != nullptr && enc->enc_data != nullptr ? enc->enc_data->algorithm : nullptr;
        if (!budget.Spend(EncryptionWork(alg))) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// `sealed` is the budget to pay a key's decryption from when the bags came
// out of an encrypted safe; null when PayUpFront has paid for them.
Read ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, Contents& out, int depth,
              DerivationBudget* sealed) {
  if (depth > kMaxBagDepth) return Read::kDamaged;
  int passLen = pass == nullptr ? 0 : -1;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
      case NID_pkcs8ShroudedKeyBag: {
        if (out.key) break;  // the first key counts
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
          const PKCS8_PRIV_KEY_INFO* plain = PKCS12_SAFEBAG_get0_p8inf(bag);
          if (plain == nullptr) return Read::kDamaged;
          out.key.reset(EVP_PKCS82PKEY(plain));
        } else {
          if (sealed != nullptr) {
            const X509_ALGOR* alg = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
            if (!sealed->Spend(EncryptionWork(alg))) return Read::kTooCostly;
          }
          P8Ptr p8(PKCS12_decrypt_skey(bag, pass, passLen));
          if (!p8) return Read::kDamaged;
          out.key.reset(EVP_PKCS82PKEY(p8.get()));
        }
        if (!out.key) return Read::kDamaged;
        break;
      }
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
        if (!cert) return Read::kDamaged;
        out.certs.push_back(std::move(cert));
        break;
      }
      case NID_safeContentsBag:
        if (Read r = ReadBags(PKCS12_SAFEBAG_get0_safes(bag), pass, out, depth + 1, sealed);
            r != Read::kOK) {
          return r;
        }
        break;
      default:
        break;  // CRLs, secrets: not ours
    }
  }
  return Read::kOK;
}

Read ReadContents(const STACK_OF(PKCS7) * safes, const char* pass, Contents& out,
                  DerivationBudget& budget) {
  int passLen = pass == nullptr ? 0 : -1;
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    BagsPtr bags;
    DerivationBudget* sealed = nullptr;
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(p7));
        break;
      case NID_pkcs7_encrypted:
        bags.reset(PKCS12_unpack_p7encdata(p7, pass, passLen));
        sealed = &budget;
        break;
      default:
        continue;  // enveloped (public-key) safes cannot be opened with a password
    }
    if (!bags) return Read::kDamaged;
    if (Read r = ReadBags(bags.get(), pass, out, 0, sealed); r != Read::kOK) return r;
  }
  return Read::kOK;
}

Bundle Decode(std::string_view data, std::string_view password, TimePoint now) {
  ossl::LoadProviders();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  PKCS12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
  if (!p12 || !PKCS12_mac_present(p12.get())) return Unreadable("pkcs12", kReasonBundleUnreadable);
  SafesPtr safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return Unreadable("pkcs12", kReasonBundleUnreadable);
  DerivationBudget budget;
  if (!PayUpFront(p12.get(), safes.get(), password.empty(), budget)) {
    return Unreadable("pkcs12", kReasonTooCostly);
  }

  // An empty password may have been encoded as no password or as the empty
  // BMPString; the MAC tells which.
  std::string passText(password);
  const char* pass = passText.c_str();
  if (password.empty() && VerifyMac(p12.get(), data, nullptr, password)) {
    pass = nullptr;
  } else if (!VerifyMac(p12.get(), data, pass, password)) {
    return Unreadable("pkcs12", kReasonBundleUnreadable);
  }

  Contents contents;
  switch (ReadContents(safes.get(), pass, contents, budget)) {
    case Read::kOK:
      break;
    case Read::kDamaged:
      return Unreadable("pkcs12", kReasonBundleUnreadable);
    case Read::kTooCostly:
      return Unreadable("pkcs12", kReasonTooCostly);
  }
  if (!contents.key) return Unreadable("pkcs12", kReasonBundleUnreadable);
  // The client certificate is the first one that matches the key; the others
  // stay in bundle order as authority candidates.
  X509Ptr client;
  std::vector<X509Ptr> others;
  for (X509Ptr& cert : contents.certs) {
    if (!client && X509_check_private_key(cert.get(), contents.key.get()) == 1) {
      client = std::move(cert);
    } else {
      others.push_back(std::move(cert));
    }
  }
  if (!client) return Unreadable("pkcs12", kReasonBundleUnreadable);

  TLSIdentity identity;
  identity.KeyPEM = ossl::KeyPemOf(contents.key.get());
  if (identity.KeyPEM.empty()) return Unreadable("pkcs12", kReasonBundleUnreadable);
  return finalize("pkcs12", client.get(), others, now, std::move(identity));
}

}  // namespace

Bundle LoadPKCS12(std::string_view data, std::string_view password, TimePoint now) {
  Bundle bundle = Decode(data, password, now);
  ERR_clear_error();  // nothing of a failed load may reach later TLS error reports
  return bundle;
}

}  // namespace tarvolin::certificates
