// Owning OpenSSL pointers, and the conversions between them and the plain
// values of this module. Used inside the module and by the API transport,
// which sets the client certificate, key and authority into OpenSSL in memory.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

#include "certificates/certificate.h"

namespace tarvolin::certificates {

template <auto Free>
struct OpenSSLDeleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

using X509Ptr = std::unique_ptr<X509, OpenSSLDeleter<X509_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, OpenSSLDeleter<EVP_PKEY_free>>;

struct TLSIdentity;

// A fresh X509 for `cert`; null when its DER does not parse.
X509Ptr ToX509(const Certificate& cert);
// The private key of `identity`; null when there is none.
PKeyPtr ToPrivateKey(const TLSIdentity& identity);

// The plain view of a parsed certificate.
Certificate ViewOf(X509* cert);
// `key` as unencrypted PKCS#8 PEM; empty on failure.
std::string PrivateKeyPEM(EVP_PKEY* key);

// Loads the "default" and "legacy" providers into the default library
// context, once; bundles protected with RC2 or 3DES need the latter.
void LoadProviders();

}  // namespace tarvolin::certificates
