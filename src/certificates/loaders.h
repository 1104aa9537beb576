// Loading an access certificate from the bytes of an imported file. Loading
// never fails with an error: every problem becomes a bundle whose status is
// not usable and whose reason says why. The current time is always passed in.
#pragma once

#include <string_view>

#include "base/clock.h"
#include "certificates/bundle.h"

namespace tarvolin::certificates {

// A PKCS#12 bundle: SHA-1 based 3DES, RC2-40 or RC2-128, or PBES2 with AES;
// a MAC by HMAC with SHA-1, SHA-256 or SHA-512, or by PBMAC1. The MAC is
// always verified; a bundle without one is unreadable.
Bundle LoadPKCS12(std::string_view data, std::string_view password, TimePoint now);

// A PEM certificate file (the client certificate first, possibly followed by
// the authority), its private key file, and the authority file (may be empty).
Bundle LoadPEM(std::string_view certPEM, std::string_view keyPEM, std::string_view caPEM,
               TimePoint now);

}  // namespace tarvolin::certificates
