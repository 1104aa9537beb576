/*
 * Implements the OpenSSL helpers declared in ossl.h: a single provider load per process, turning
 * the error queue into an Error, and converting X509 and EVP_PKEY objects to and from PEM or DER
 * through memory BIOs. Every conversion owns its temporary BIO through BioPtr, so it is freed on
 * every return path. Failures give an empty string or a null pointer, not an Error.
 */
#include "ossl/ossl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

namespace tarvolin::ossl {

namespace {

// Holds the providers for the life of the process. Being constructed after
// OpenSSL registered its exit handler, it is destroyed before that handler
// runs, so the providers are released before OpenSSL tears down.
struct Providers {
  Providers()
      : defaults(OSSL_PROVIDER_load(nullptr, "default")),
        legacy(OSSL_PROVIDER_load(nullptr, "legacy")) {}
  ~Providers() {
    if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
    if (defaults != nullptr) OSSL_PROVIDER_unload(defaults);
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;
  OSSL_PROVIDER* defaults;
  OSSL_PROVIDER* legacy;
};

}  // namespace

// A function-local static, so the providers load on the first call only, once even across threads;
// later calls do nothing.
void LoadProviders() { static const Providers providers; }

Error OpenSSLError(std::string_view what) {
  std::string message(what);
  // Only the oldest queued error goes into the message; ERR_clear_error below drops the rest.
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    message += ": ";
    message += buf;
  }
  ERR_clear_error();
  return Error(std::move(message));
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

std::string PemOf(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  return BioText(bio.get());
}

std::string DerOf(X509* cert) {
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, so the buffer is released with
  // OPENSSL_free once it has been copied.
  int len = i2d_X509(cert, &der);
  if (len <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

std::string KeyPemOf(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  if (len <= 0) return {};
  std::string pem(data, static_cast<std::size_t>(len));
  // Wipes the key bytes inside the BIO before BioPtr frees it; the returned string is a separate
  // copy and is not wiped.
  OPENSSL_cleanse(data, static_cast<std::size_t>(len));
  return pem;
}

namespace {
// Password callback that returns -1, so reading an encrypted PEM fails instead of prompting.
int NoPassword(char*, int, int, void*) { return -1; }
}  // namespace

X509Ptr ParseCertPEM(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr));
}

PKeyPtr ParseKeyPEM(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return PKeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
}

}  // namespace tarvolin::ossl
