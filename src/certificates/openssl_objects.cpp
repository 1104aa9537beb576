#include "certificates/openssl_objects.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <chrono>
#include <ctime>

#include "certificates/bundle.h"

namespace tarvolin::certificates {

namespace {

using BioPtr = std::unique_ptr<BIO, OpenSSLDeleter<BIO_free_all>>;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

TimePoint TimeOf(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return TimePoint{};
  using namespace std::chrono;
  sys_days day =
      year_month_day{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                     std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  return TimePoint(day + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec});
}

int NoPassword(char*, int, int, void*) { return -1; }

}  // namespace

X509Ptr ToX509(const Certificate& cert) {
  const auto* p = reinterpret_cast<const unsigned char*>(cert.DER.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(cert.DER.size())));
}

PKeyPtr ToPrivateKey(const TLSIdentity& identity) {
  if (identity.KeyPEM.empty()) return nullptr;
  BioPtr bio(BIO_new_mem_buf(identity.KeyPEM.data(), static_cast<int>(identity.KeyPEM.size())));
  if (!bio) return nullptr;
  return PKeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
}

Certificate ViewOf(X509* cert) {
  Certificate view;
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  if (len > 0) {
    view.DER.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
  }
  BioPtr pem(BIO_new(BIO_s_mem()));
  if (pem && PEM_write_bio_X509(pem.get(), cert) == 1) view.PEM = BioText(pem.get());
  BioPtr subject(BIO_new(BIO_s_mem()));
  if (subject &&
      X509_NAME_print_ex(subject.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253) >= 0) {
    view.Subject = BioText(subject.get());
  }
  view.NotBefore = TimeOf(X509_get0_notBefore(cert));
  view.NotAfter = TimeOf(X509_get0_notAfter(cert));
  return view;
}

std::string PrivateKeyPEM(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  std::string pem(data, static_cast<std::size_t>(len));
  OPENSSL_cleanse(data, static_cast<std::size_t>(len));
  return pem;
}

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

void LoadProviders() { static const Providers providers; }

}  // namespace tarvolin::certificates
