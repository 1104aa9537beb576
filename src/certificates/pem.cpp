// The PEM loader: a certificate file, its key file and an optional authority
// file.
#include <openssl/err.h>
#include <openssl/pem.h>

#include "certificates/finalize.h"
#include "certificates/loaders.h"
#include "certificates/pem_blocks.h"

namespace tarvolin::certificates {

namespace {

// A certificate only when the DER parses and nothing follows it.
X509Ptr ParseDER(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != end) return nullptr;
  return cert;
}

// Blocks of type exactly "CERTIFICATE" that parse, in order; others are
// skipped silently.
std::vector<X509Ptr> CollectCertificates(std::string_view pem) {
  std::vector<X509Ptr> certs;
  for (const PemBlock& block : DecodePEMBlocks(pem)) {
    if (block.type != "CERTIFICATE") continue;
    if (X509Ptr cert = ParseDER(block.bytes)) certs.push_back(std::move(cert));
  }
  return certs;
}

// The key pair: the first "CERTIFICATE" block of the certificate text must
// parse, and the first "... PRIVATE KEY" block of the key text must hold an
// unencrypted key (PKCS#8, PKCS#1 or SEC 1) whose public half is the
// certificate's.
PKeyPtr KeyPair(std::string_view certPEM, std::string_view keyPEM) {
  std::vector<PemBlock> certBlocks = DecodePEMBlocks(certPEM);
  const PemBlock* first = nullptr;
  for (const PemBlock& block : certBlocks) {
    if (block.type == "CERTIFICATE") {
      first = &block;
      break;
    }
  }
  if (first == nullptr) return nullptr;
  X509Ptr cert = ParseDER(first->bytes);
  if (!cert) return nullptr;
  for (const PemBlock& block : DecodePEMBlocks(keyPEM)) {
    if (block.type != "PRIVATE KEY" && !block.type.ends_with(" PRIVATE KEY")) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(block.bytes.data());
    PKeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(block.bytes.size())));
    if (!key || X509_check_private_key(cert.get(), key.get()) != 1) return nullptr;
    return key;
  }
  return nullptr;
}

Bundle Load(std::string_view certPEM, std::string_view keyPEM, std::string_view caPEM,
            TimePoint now) {
  ossl::LoadProviders();
  PKeyPtr key = KeyPair(certPEM, keyPEM);
  if (!key) return Unreadable("pem", kReasonPairUnreadable);
  std::vector<X509Ptr> certs = CollectCertificates(certPEM);
  if (certs.empty()) return Unreadable("pem", kReasonNoPEMCertificate);

  TLSIdentity identity;
  identity.KeyPEM = ossl::KeyPemOf(key.get());
  if (identity.KeyPEM.empty()) return Unreadable("pem", kReasonPairUnreadable);

  X509Ptr client = std::move(certs.front());
  std::vector<X509Ptr> candidates;
  for (std::size_t i = 1; i < certs.size(); ++i) candidates.push_back(std::move(certs[i]));
  for (X509Ptr& cert : CollectCertificates(caPEM)) candidates.push_back(std::move(cert));
  return finalize("pem", client.get(), candidates, now, std::move(identity));
}

}  // namespace

Bundle LoadPEM(std::string_view certPEM, std::string_view keyPEM, std::string_view caPEM,
               TimePoint now) {
  Bundle bundle = Load(certPEM, keyPEM, caPEM, now);
  ERR_clear_error();  // nothing of a failed load may reach later TLS error reports
  return bundle;
}

}  // namespace tarvolin::certificates
