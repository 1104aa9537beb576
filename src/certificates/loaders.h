// Loading an access certificate from the bytes of an imported file. Loading
// never fails with an error: every problem becomes a bundle whose status is
// not usable and whose reason says why. The current time is always passed in.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "certificates/bundle.h"

namespace tarvolin::certificates {

// The most iterations one password derivation of a PKCS#12 bundle may ask
// for: its MAC (the classic one or PBMAC1's PBKDF2), each encrypted safe and
// each encrypted key. What real tools write: OpenSSL 2,048 for MAC and
// encryption alike (PKCS12_DEFAULT_ITER; our issuer's default too), Windows'
// certificate export 2,000, Java's keytool 10,000 (50,000 for encryption and
// 100,000 for the MAC in its legacy format). A million is a hundred times the
// most of these and costs about half a second of one core per derivation
// (bench_certificates); a claim of 2^31-1 would cost many minutes. Other
// readers bound it too: Java refuses more than 5,000,000, .NET more than
// 300,000 unless told otherwise.
inline constexpr int64_t kMaxPKCS12Iterations = 1'000'000;
// The most all derivations of one load may ask for together: a real bundle
// needs three (MAC, certificates, key; four when an empty password is tried
// both ways), a hostile one could hold thousands of encrypted safes.
inline constexpr int64_t kMaxPKCS12TotalIterations = 4 * kMaxPKCS12Iterations;

// A PKCS#12 bundle: SHA-1 based 3DES, RC2-40 or RC2-128, or PBES2 with AES;
// a MAC by HMAC with SHA-1, SHA-256 or SHA-512, or by PBMAC1. The MAC is
// always verified; a bundle without one is unreadable. A bundle that asks for
// more derivation work than the bounds above is refused (kReasonTooCostly)
// before any derivation runs.
Bundle LoadPKCS12(std::string_view data, std::string_view password, TimePoint now);

// A PEM certificate file (the client certificate first, possibly followed by
// the authority), its private key file, and the authority file (may be empty).
Bundle LoadPEM(std::string_view certPEM, std::string_view keyPEM, std::string_view caPEM,
               TimePoint now);

}  // namespace tarvolin::certificates
