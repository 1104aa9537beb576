// One loaded access certificate: the TLS client identity, the cluster's
// authority, the metadata and the verdict on whether it may be used. Made by
// the loaders (loaders.h, source.h), owned by the profile that holds it; the
// owner serialises Evaluate against readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "certificates/certificate.h"
#include "certificates/metadata.h"
#include "certificates/status.h"

namespace tarvolin::certificates {

// Reason texts of the verdicts; "ok" has none.
inline constexpr std::string_view kReasonBundleUnreadable =
    "cannot open the bundle (wrong password or damaged file)";
inline constexpr std::string_view kReasonPairUnreadable =
    "cannot read the certificate and key pair";
inline constexpr std::string_view kReasonNoPEMCertificate = "no certificate in the PEM file";
// The number is kMaxPKCS12Iterations (loaders.h).
inline constexpr std::string_view kReasonTooCostly =
    "the bundle asks for more password derivation work than any real export (more than "
    "1,000,000 iterations) and was not opened";
inline constexpr std::string_view kReasonNoAuthority =
    "the bundle does not contain the cluster authority; export it again from the web console";
inline constexpr std::string_view kReasonExpiredPrefix = "the certificate expired on ";
inline constexpr std::string_view kReasonNotYetValid = "the certificate is not valid yet";
inline constexpr std::string_view kReasonExpiringPrefix = "the certificate expires on ";

// What the API transport presents in the TLS handshake. Kept as PEM/DER text
// so that no OpenSSL object crosses the module; openssl_objects.h turns it
// into X509*/EVP_PKEY* where needed.
struct TLSIdentity {
  std::vector<std::string> Chain;   // DER; the client certificate alone (no intermediates)
  std::string KeyPEM;               // the private key, PKCS#8 PEM, not encrypted; memory only
  std::optional<Certificate> Leaf;  // the parsed client certificate
};

// Usable and expiring: less than this much time left.
inline constexpr std::chrono::seconds kExpiringSoonWindow = std::chrono::days(14);

struct Bundle {
  std::string ID;                   // CertID of the client certificate; empty when unreadable
  std::string Format;               // "pkcs12" or "pem"
  std::optional<Certificate> Leaf;  // the client certificate
  TLSIdentity TLS;
  std::optional<Certificate> ClusterCA;  // the cluster's authority, when found
  Metadata Meta;                         // filled once read (also for "wrong_console")
  certificates::Status Status = certificates::Status::kUnreadable;
  std::string Reason;  // English; empty for "ok"

  // Recomputes "ok" / "expiring_soon" / "expired" from the client
  // certificate's dates and `now`, and stores it with its reason. The other
  // statuses are final and returned unchanged.
  certificates::Status Evaluate(TimePoint now);

  // End of the client certificate's validity; TimePoint{} when there is none.
  TimePoint NotAfter() const;
};

}  // namespace tarvolin::certificates
