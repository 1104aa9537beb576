// PEM and PKCS#12 export of issued certificates. OpenSSL 3.0 writes the
// classic PKCS#12 MACs itself; the PBMAC1 MAC is computed and encoded here.
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstring>

#include "issuer.h"
#include "ossl/ossl.h"

namespace tarvolin::sim {

using namespace ossl;

namespace {

// A 32-byte key, the output size of SHA-256, is derived for the HMAC and recorded as the PBKDF2
// key length.
constexpr int kPBMAC1KeyLength = 32;
constexpr int kSaltLength = 16;

// Every CERTIFICATE block of `pem`, in order.
Result<void> AppendCerts(std::string_view pem, STACK_OF(X509) * out) {
  // Reading stops at the first failed read. A certificate whose push fails is freed here, because
  // the stack did not take it; certificates already pushed stay in out.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Fail(OpenSSLError("BIO_new_mem_buf"));
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (sk_X509_push(out, cert) <= 0) {
      X509_free(cert);
      return Fail(OpenSSLError("sk_X509_push"));
    }
  }
  // The read that fails at the end of the text leaves an entry on OpenSSL's error queue, so it is
  // cleared.
  ERR_clear_error();  // the end of the text
  return {};
}

// AES-256 maps to a cipher NID rather than a PKCS#12 PBE NID, and with that PKCS12_create uses
// PBES2. Any value not listed in the switch also ends at AES.
int PbeNid(Encryption encryption) {
  switch (encryption) {
    case Encryption::kTripleDES:
      return NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    case Encryption::kRC2_40:
      return NID_pbe_WithSHA1And40BitRC2_CBC;
    case Encryption::kRC2_128:
      return NID_pbe_WithSHA1And128BitRC2_CBC;
    case Encryption::kAES256:
      break;
  }
  return NID_aes_256_cbc;
}

std::string Bytes(const unsigned char* data, std::size_t len) {
  return std::string(reinterpret_cast<const char*>(data), len);
}

// DER of a SEQUENCE holding `content`.
std::string Sequence(std::string_view content) {
  int len = static_cast<int>(content.size());
  // The buffer is sized for header plus content. For example, 10 content bytes take a 2-byte
  // header, 12 bytes in all. put_object writes the tag and length and advances p to where the
  // content is copied.
  std::string out(static_cast<std::size_t>(ASN1_object_size(1, len, V_ASN1_SEQUENCE)), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  ASN1_put_object(&p, 1, len, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  std::memcpy(p, content.data(), content.size());
  return out;
}

template <class T>
std::string DerOfItem(T* obj, int (*i2d)(const T*, unsigned char**)) {
  unsigned char* der = nullptr;
  // An encoding failure yields an empty string.
  int len = i2d(obj, &der);
  if (len <= 0) return {};
  std::string out = Bytes(der, static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

// The MacData of RFC 9579: DigestInfo { id-PBMAC1 { PBKDF2 { salt, iter,
// keyLength, hmacWithSHA256 }, hmacWithSHA256 }, mac }, macSalt, iterations.
// The last two are ignored by readers and set as RFC 9579's examples set them.
Result<std::string> PBMAC1MacData(std::string_view authSafe, const std::string& password,
                                  int iterations) {
  // The salt is drawn fresh on each call, so two exports of the same input give different MACs.
  unsigned char salt[kSaltLength];
  unsigned char key[kPBMAC1KeyLength];
  // The key is PBKDF2-HMAC-SHA256 of the password at the given count; the MAC is HMAC-SHA256 over
  // the authenticated-safe content with that key.
  if (RAND_bytes(salt, sizeof salt) != 1 ||
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt,
                        iterations, EVP_sha256(), sizeof key, key) != 1) {
    return Fail(OpenSSLError("PBKDF2"));
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  if (HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(authSafe.data()),
           authSafe.size(), mac, &macLen) == nullptr) {
    return Fail(OpenSSLError("HMAC"));
  }
  // The derived key is wiped once the MAC exists.
  OPENSSL_cleanse(key, sizeof key);

  // The PBMAC1 parameters reuse the PBES2 shape. keyfunc holds PBKDF2 with this salt, count, key
  // length and hmacWithSHA256, and the encryption slot holds the MAC algorithm with NULL
  // parameters.
  PBE2Ptr params(PBE2PARAM_new());
  AlgorPtr kdf(
      PKCS5_pbkdf2_set(iterations, salt, sizeof salt, NID_hmacWithSHA256, kPBMAC1KeyLength));
  AlgorPtr hmac(X509_ALGOR_new());
  if (!params || !kdf || !hmac ||
      X509_ALGOR_set0(hmac.get(), OBJ_nid2obj(NID_hmacWithSHA256), V_ASN1_NULL, nullptr) != 1) {
    return Fail(OpenSSLError("PBMAC1 parameters"));
  }
  // The default algorithms are freed before being replaced; release moves ownership into params.
  X509_ALGOR_free(params->keyfunc);
  params->keyfunc = kdf.release();
  X509_ALGOR_free(params->encryption);
  params->encryption = hmac.release();
  // packed belongs to this function until X509_ALGOR_set0 succeeds, which is why the two failure
  // paths before that free it.
  ASN1_STRING* packed = ASN1_item_pack(params.get(), ASN1_ITEM_rptr(PBE2PARAM), nullptr);
  if (packed == nullptr) return Fail(OpenSSLError("PBMAC1 parameters"));

  SigPtr digestInfo(X509_SIG_new());
  X509_ALGOR* alg = nullptr;
  ASN1_OCTET_STRING* digest = nullptr;
  if (!digestInfo) {
    ASN1_STRING_free(packed);
    return Fail(OpenSSLError("X509_SIG_new"));
  }
  X509_SIG_getm(digestInfo.get(), &alg, &digest);
  if (X509_ALGOR_set0(alg, OBJ_nid2obj(NID_pbmac1), V_ASN1_SEQUENCE, packed) != 1) {
    ASN1_STRING_free(packed);
    return Fail(OpenSSLError("PBMAC1 algorithm"));
  }
  // From here on packed is owned by digestInfo and must not be freed here.
  if (ASN1_OCTET_STRING_set(digest, mac, static_cast<int>(macLen)) != 1) {
    return Fail(OpenSSLError("PBMAC1 digest"));
  }

  static constexpr std::string_view kNotUsed = "NOT USED";
  OctetPtr macSalt(ASN1_OCTET_STRING_new());
  IntegerPtr macIter(ASN1_INTEGER_new());
  if (!macSalt || !macIter ||
      ASN1_OCTET_STRING_set(macSalt.get(), reinterpret_cast<const unsigned char*>(kNotUsed.data()),
                            static_cast<int>(kNotUsed.size())) != 1 ||
      ASN1_INTEGER_set(macIter.get(), 1) != 1) {
    return Fail(OpenSSLError("PBMAC1 salt"));
  }
  // The fields are in MacData order, DigestInfo then salt then iterations, wrapped in one
  // SEQUENCE.
  std::string content = DerOfItem<X509_SIG>(digestInfo.get(), i2d_X509_SIG) +
                        DerOfItem<ASN1_OCTET_STRING>(macSalt.get(), i2d_ASN1_OCTET_STRING) +
                        DerOfItem<ASN1_INTEGER>(macIter.get(), i2d_ASN1_INTEGER);
  return Sequence(content);
}

// Adds a PBMAC1 MAC to the DER of a bundle that has none.
Result<std::string> AddPBMAC1(std::string_view pfx, const std::string& password, int iterations) {
  // Only the outer headers are parsed, not the whole bundle. The MAC covers the data content, and
  // the new MacData goes after the existing body, which works only because the bundle has no
  // MacData yet.
  const auto* p = reinterpret_cast<const unsigned char*>(pfx.data());
  const unsigned char* end = p + pfx.size();
  long len = 0;
  int tag = 0;
  int cls = 0;
  int ret = ASN1_get_object(&p, &len, &tag, &cls, end - p);
  // A set 0x80 bit reports a parse error. Requiring ret to equal V_ASN1_CONSTRUCTED exactly also
  // rejects primitive and indefinite-length encodings.
  if ((ret & 0x80) != 0 || ret != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE) {
    return Fail("the bundle is not a DER sequence");
  }
  // body is taken before p moves on, so it spans the whole outer content: the version and the
  // authenticated safe.
  std::string_view body(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
  // Skip the version, then read the authenticated-safe ContentInfo.
  ret = ASN1_get_object(&p, &len, &tag, &cls, end - p);
  if ((ret & 0x80) != 0 || tag != V_ASN1_INTEGER) return Fail("the bundle has no version");
  // Skips the version's content bytes, so d2i starts at the ContentInfo.
  p += len;
  PKCS7Ptr authSafe(d2i_PKCS7(nullptr, &p, end - p));
  if (!authSafe || !PKCS7_type_is_data(authSafe.get()) || authSafe->d.data == nullptr) {
    return Fail(OpenSSLError("the bundle holds no data content"));
  }
  // The MAC covers the octets inside the data content, not the ContentInfo around them.
  std::string_view data(reinterpret_cast<const char*>(authSafe->d.data->data),
                        static_cast<std::size_t>(authSafe->d.data->length));
  Result<std::string> macData = PBMAC1MacData(data, password, iterations);
  if (!macData) return Fail(macData.error());
  // The old body and the new MacData form one SEQUENCE under a fresh header sized for both.
  return Sequence(std::string(body) + *macData);
}

}  // namespace

PemFiles ExportPEM(const Issued& issued, CAPlacement placement) {
  // kAppended puts the CA after the leaf certificate in the cert text, and kSeparate puts it in
  // its own field; any other placement leaves the CA out.
  PemFiles files{.cert = issued.certPEM, .key = issued.keyPEM, .ca = {}};
  if (placement == CAPlacement::kAppended) files.cert += issued.caPEM;
  if (placement == CAPlacement::kSeparate) files.ca = issued.caPEM;
  return files;
}

Result<void> WritePEM(const Issued& issued, const std::filesystem::path& certPath,
                      CAPlacement placement) {
  PemFiles files = ExportPEM(issued, placement);
  std::filesystem::path stem = certPath;
  // The key and CA names come from certPath without its extension: out/ops.crt gives out/ops.key
  // and out/ops.ca.crt. Writing stops at the first failure, and files already written stay.
  stem.replace_extension();
  if (Result<void> r = WriteFile(certPath, files.cert); !r) return r;
  if (Result<void> r = WriteFile(stem.string() + ".key", files.key); !r) return r;
  if (placement == CAPlacement::kSeparate) return WriteFile(stem.string() + ".ca.crt", files.ca);
  return {};
}

Result<std::string> ExportPKCS12(const Issued& issued, const PKCS12Options& options) {
  LoadProviders();
  X509Ptr cert = ParseCertPEM(issued.certPEM);
  PKeyPtr key = ParseKeyPEM(issued.keyPEM);
  if (!cert || !key) return Fail(OpenSSLError("cannot parse the issued certificate"));
  // Holds the CA when includeCA is set, then the extra certificates in the order given.
  X509StackPtr others(sk_X509_new_null());
  if (!others) return Fail(OpenSSLError("sk_X509_new_null"));
  if (options.includeCA) {
    if (Result<void> r = AppendCerts(issued.caPEM, others.get()); !r) return Fail(r.error());
  }
  for (const std::string& pem : options.extraCertsPEM) {
    if (Result<void> r = AppendCerts(pem, others.get()); !r) return Fail(r.error());
  }
  // The same scheme encrypts both the key and the certificates, and both use options.iterations.
  int nid = PbeNid(options.encryption);
  // A MAC iteration count of -1 leaves the MAC out; it is added below.
  PKCS12Ptr p12(PKCS12_create(options.password.c_str(), "tarvolin access", key.get(), cert.get(),
                              others.get(), nid, nid, options.iterations, -1, 0));
  if (!p12) return Fail(OpenSSLError("cannot create the bundle"));
  const EVP_MD* md = nullptr;
  // PBMAC1 leaves md null, so no classic MAC is set and the MAC is added after encoding.
  switch (options.mac) {
    case MacScheme::kSHA1:
      md = EVP_sha1();
      break;
    case MacScheme::kSHA256:
      md = EVP_sha256();
      break;
    case MacScheme::kSHA512:
      md = EVP_sha512();
      break;
    case MacScheme::kPBMAC1:
      break;
  }
  // The classic MAC uses the same iteration count as the encryption.
  if (md != nullptr && PKCS12_set_mac(p12.get(), options.password.c_str(), -1, nullptr, 0,
                                      options.iterations, md) != 1) {
    return Fail(OpenSSLError("cannot add the bundle MAC"));
  }
  unsigned char* der = nullptr;
  int len = i2d_PKCS12(p12.get(), &der);
  if (len <= 0) return Fail(OpenSSLError("cannot encode the bundle"));
  std::string out = Bytes(der, static_cast<std::size_t>(len));
  OPENSSL_free(der);
  // Only PBMAC1 bundles go through a second pass that appends MacData to the encoded bytes.
  if (options.mac == MacScheme::kPBMAC1)
    return AddPBMAC1(out, options.password, options.iterations);
  return out;
}

}  // namespace tarvolin::sim
