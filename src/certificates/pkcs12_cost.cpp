#include "certificates/pkcs12_cost.h"

#include "certificates/loaders.h"
#include "certificates/openssl_objects.h"

namespace tarvolin::certificates {

namespace {

using ossl::PBE2Ptr;
using ossl::PBEPtr;
using ossl::PBKDF2Ptr;

// An absent count is the ASN.1 default, 1; OpenSSL runs a count below 1 as
// no iteration at all.
int64_t Count(const ASN1_INTEGER* iter) {
  if (iter == nullptr) return 1;
  int64_t n = 0;
  if (ASN1_INTEGER_get_int64(&n, iter) != 1) return kUnboundedWork;
  return n < 1 ? 1 : n;
}

PBE2Ptr UnpackPBE2(const ASN1_TYPE* param) {
  if (param == nullptr || param->type != V_ASN1_SEQUENCE) return nullptr;
  return PBE2Ptr(
      static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), param)));
}

PBKDF2Ptr UnpackPBKDF2(const ASN1_TYPE* param) {
  if (param == nullptr || param->type != V_ASN1_SEQUENCE) return nullptr;
  return PBKDF2Ptr(
      static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), param)));
}

}  // namespace

const EVP_MD* HmacDigest(const X509_ALGOR* alg) {
  if (alg == nullptr) return EVP_sha1();
  switch (OBJ_obj2nid(alg->algorithm)) {
    case NID_hmacWithSHA1:
      return EVP_sha1();
    case NID_hmacWithSHA224:
      return EVP_sha224();
    case NID_hmacWithSHA256:
      return EVP_sha256();
    case NID_hmacWithSHA384:
      return EVP_sha384();
    case NID_hmacWithSHA512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

int64_t EncryptionWork(const X509_ALGOR* alg) {
  if (alg == nullptr) return 0;
  if (OBJ_obj2nid(alg->algorithm) == NID_pbes2) {
    PBE2Ptr params = UnpackPBE2(alg->parameter);
    if (!params || params->keyfunc == nullptr) return 0;
    switch (OBJ_obj2nid(params->keyfunc->algorithm)) {
      case NID_id_pbkdf2: {
        PBKDF2Ptr kdf = UnpackPBKDF2(params->keyfunc->parameter);
        return kdf ? Count(kdf->iter) : 0;
      }
      case NID_id_scrypt:
        // Its cost is memory and rounds, never written by the tools that
        // make access certificates: refused rather than weighed.
        return kUnboundedWork;
      default:
        return 0;
    }
  }
  if (alg->parameter == nullptr || alg->parameter->type != V_ASN1_SEQUENCE) return 0;
  PBEPtr pbe(static_cast<PBEPARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
  return pbe ? Count(pbe->iter) : 0;
}

int64_t MacWork(const PKCS12* p12) {
  const X509_ALGOR* alg = nullptr;
  const ASN1_INTEGER* iter = nullptr;
  PKCS12_get0_mac(nullptr, &alg, nullptr, &iter, p12);
  if (alg == nullptr || OBJ_obj2nid(alg->algorithm) != NID_pbmac1) return Count(iter);
  // PBMAC1 ignores the MacData's count; its PBKDF2 derives a key of a length
  // the file chooses, one HMAC block of iterations after the other.
  PBE2Ptr params = UnpackPBE2(alg->parameter);
  if (!params || params->keyfunc == nullptr) return 0;
  PBKDF2Ptr kdf = UnpackPBKDF2(params->keyfunc->parameter);
  if (!kdf) return 0;
  const int64_t iterations = Count(kdf->iter);
  const EVP_MD* prf = HmacDigest(kdf->prf);
  int64_t keyLength = 0;
  if (prf == nullptr || kdf->keylength == nullptr ||
      ASN1_INTEGER_get_int64(&keyLength, kdf->keylength) != 1 || keyLength < 1) {
    return iterations;  // the MAC check refuses it without deriving
  }
  if (iterations > kMaxPKCS12Iterations) return iterations;
  const int64_t blockSize = EVP_MD_get_size(prf);
  if (keyLength > kMaxPKCS12Iterations) return kUnboundedWork;
  return iterations * ((keyLength + blockSize - 1) / blockSize);
}

bool DerivationBudget::Spend(int64_t iterations) {
  if (iterations > kMaxPKCS12Iterations || iterations > kMaxPKCS12TotalIterations - spent_) {
    return false;
  }
  spent_ += iterations;
  return true;
}

}  // namespace tarvolin::certificates
