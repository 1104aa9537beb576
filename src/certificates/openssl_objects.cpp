/*
 * Converts between OpenSSL objects and the module's plain values. ToX509 parses a Certificate's
 * stored DER, ToPrivateKey parses an identity's key PEM, and ViewOf fills a Certificate from a
 * parsed X509 with its DER, PEM, RFC 2253 subject and validity bounds.
 */
#include "certificates/openssl_objects.h"

#include <chrono>
#include <ctime>

#include "certificates/bundle.h"

namespace tarvolin::certificates {

namespace {

TimePoint TimeOf(const ASN1_TIME* t) {
  std::tm tm{};
  // A missing or unconvertible time gives a default-constructed TimePoint rather than an error.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return TimePoint{};
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0, hence the offsets.
  sys_days day =
      year_month_day{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                     std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  return TimePoint(day + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec});
}

}  // namespace

X509Ptr ToX509(const Certificate& cert) {
  const auto* p = reinterpret_cast<const unsigned char*>(cert.DER.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(cert.DER.size())));
}

PKeyPtr ToPrivateKey(const TLSIdentity& identity) {
  // An empty KeyPEM returns null without calling the parser.
  if (identity.KeyPEM.empty()) return nullptr;
  return ossl::ParseKeyPEM(identity.KeyPEM);
}

Certificate ViewOf(X509* cert) {
  Certificate view;
  view.DER = ossl::DerOf(cert);
  view.PEM = ossl::PemOf(cert);
  ossl::BioPtr subject(BIO_new(BIO_s_mem()));
  // If the memory BIO cannot be made or printing fails, Subject stays empty.
  if (subject &&
      X509_NAME_print_ex(subject.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253) >= 0) {
    view.Subject = ossl::BioText(subject.get());
  }
  view.NotBefore = TimeOf(X509_get0_notBefore(cert));
  view.NotAfter = TimeOf(X509_get0_notAfter(cert));
  return view;
}

}  // namespace tarvolin::certificates
