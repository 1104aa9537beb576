// A parsed X.509 certificate as the rest of the console sees it: the DER and
// PEM texts (which the API transport hands to libcurl/OpenSSL as they are)
// and the few fields the console reads. No OpenSSL type appears here; callers
// that need an X509* use openssl_objects.h.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace tarvolin::certificates {

struct Certificate {
  std::string DER;
  std::string PEM;      // one "CERTIFICATE" block of the same bytes
  std::string Subject;  // one line, RFC 2253 form
  TimePoint NotBefore;
  TimePoint NotAfter;
};

// The first 16 of the 64 lower-case hex digits of SHA-256 over `der`: the same
// certificate imported twice gets the same ID.
std::string CertID(std::string_view der);

}  // namespace tarvolin::certificates
