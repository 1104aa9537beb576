// Owning pointers for the OpenSSL objects the issuer uses, and the few
// helpers every issuer source needs. Internal to the issuer.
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

namespace tarvolin::sim::ossl {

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

struct X509StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// Loads the "default" and "legacy" providers once; RC2 and 3DES need the latter.
void LoadProviders();

// An Error whose message is `what` followed by OpenSSL's queued reason; the
// queue is cleared.
Error OpenSSLError(std::string_view what);

std::string BioText(BIO* bio);
std::string PemOf(X509* cert);
std::string DerOf(X509* cert);
std::string KeyPemOf(EVP_PKEY* key);
X509Ptr ParseCertPEM(std::string_view pem);
PKeyPtr ParseKeyPEM(std::string_view pem);

}  // namespace tarvolin::sim::ossl
