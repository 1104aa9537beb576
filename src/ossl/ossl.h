// Owning pointers for OpenSSL objects and the few helpers every user of
// OpenSSL in this program needs: the certificates module and the client's TLS
// set-up, and the simulated cluster with its certificate issuer. Nothing here
// knows a certificate of the console; certificates/openssl_objects.h builds
// the module's own conversions on top.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::ossl {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using ObjPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>>;
using OctetPtr = std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR_free>>;
using PKCS12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;
using PKCS7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG_free>>;
using PBE2Ptr = std::unique_ptr<PBE2PARAM, Deleter<PBE2PARAM_free>>;
using PBKDF2Ptr = std::unique_ptr<PBKDF2PARAM, Deleter<PBKDF2PARAM_free>>;
using PBEPtr = std::unique_ptr<PBEPARAM, Deleter<PBEPARAM_free>>;
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;

// Stacks free their elements with them.
struct X509StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct SafesFree {
  void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};
struct BagsFree {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const {
    sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
  }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), SafesFree>;
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFree>;

// Loads the "default" and "legacy" providers into the default library
// context, once; bundles protected with RC2 or 3DES need the latter.
void LoadProviders();

// An Error whose message is `what` followed by OpenSSL's queued reason; the
// queue is cleared.
Error OpenSSLError(std::string_view what);

// The bytes written to a memory BIO so far.
std::string BioText(BIO* bio);
// `cert` as PEM and as DER; empty on failure.
std::string PemOf(X509* cert);
std::string DerOf(X509* cert);
// `key` as unencrypted PKCS#8 PEM; empty on failure. The BIO's copy of the
// key is wiped before it is freed.
std::string KeyPemOf(EVP_PKEY* key);
// The first certificate or private key of a PEM text; null when there is
// none. An encrypted key is refused, never prompted for.
X509Ptr ParseCertPEM(std::string_view pem);
PKeyPtr ParseKeyPEM(std::string_view pem);

}  // namespace tarvolin::ossl
