// The certificate issuer of the simulated cluster: a cluster authority, the
// server certificate of the console service, and operator access certificates
// carrying the connection metadata, exported the way the cluster's web console
// hands them out (PKCS#12 or PEM). Tests make their fixtures with it at run time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace tarvolin::sim {

// Object identifier of the extension whose value is the metadata JSON.
inline constexpr std::string_view kMetadataOID = "1.3.6.1.4.1.55555.1.1";

enum class KeyType {
  kEcP256,  // fast to make; the default
  kRsa2048,
};

// Validity window of a certificate. The offsets count from the moment of
// issue; an absolute time, when set, takes the place of its offset.
// Certificates hold whole seconds, so absolute times are cut to the second.
struct Validity {
  std::chrono::seconds notBefore = -std::chrono::hours(1);
  std::chrono::seconds notAfter = std::chrono::days(365);
  std::optional<TimePoint> notBeforeAt;
  std::optional<TimePoint> notAfterAt;

  static Validity Days(int days);            // from an hour ago for `days` days
  static Validity Expired();                 // ended a day ago
  static Validity NotYetValid();             // starts in a day, lasts a year
  static Validity ExpiringInDays(int days);  // ends `days` days from now
  static Validity Between(TimePoint from, TimePoint to);
};

// What goes into the metadata extension of an access certificate.
enum class MetadataMode {
  kJSON,       // the JSON object of address, port, username and rights
  kMissing,    // no metadata extension at all
  kRaw,        // `rawMetadata` as the extension value, byte for byte
  kOversized,  // valid JSON padded to 4097 bytes
  kMalformed,  // text that is not JSON
};

struct AccessSpec {
  std::string commonName = "tarvolin-operator";
  std::string address = "127.0.0.1";
  std::int64_t port = 8443;  // wide so that 0 and 65536 can be written
  std::string username = "operator";
  std::vector<std::string> rights = {"HA"};  // the key is left out when empty
  Validity validity;
  MetadataMode metadata = MetadataMode::kJSON;
  std::string rawMetadata;  // kRaw only
  // kJSON only: when non-zero, an ignored "padding" key makes the JSON exactly
  // this many bytes long (it needs at least 13 bytes more than the plain JSON).
  std::size_t padTo = 0;
  bool critical = false;  // criticality of the metadata extension
  KeyType keyType = KeyType::kEcP256;
};

struct ServerSpec {
  std::string commonName = "localhost";
  std::vector<std::string> dnsNames = {"localhost"};
  std::vector<std::string> ipAddresses = {"127.0.0.1", "::1"};
  Validity validity;
  KeyType keyType = KeyType::kEcP256;
};

// One issued certificate with its key. Plain values: a test may replace
// `caPEM` (for example by another authority's certificate) before export.
struct Issued {
  std::string certPEM;
  std::string certDER;
  std::string keyPEM;  // PKCS#8, not encrypted
  std::string caPEM;   // certificate of the authority that signed it
};

// A cluster certificate authority: a self-signed CA certificate and its key.
// Copies share the same key; an Authority is immutable and thread-safe.
class Authority {
 public:
  static Result<Authority> Create(std::string_view commonName, KeyType keyType = KeyType::kEcP256,
                                  Validity validity = Validity::Days(3650));
  // Reads <dir>/ca.crt and <dir>/ca.key as written by Save.
  static Result<Authority> Load(const std::filesystem::path& dir);
  // Writes <dir>/ca.crt and <dir>/ca.key (owner-only), creating <dir>.
  Result<void> Save(const std::filesystem::path& dir) const;

  const std::string& CertPEM() const;
  const std::string& CertDER() const;
  const std::string& KeyPEM() const;

  // Server certificate for the console service: "localhost", 127.0.0.1 and
  // ::1 by default, server authentication.
  Result<Issued> IssueServer(const ServerSpec& certReq = {}) const;
  // Operator access certificate: client authentication plus the metadata.
  Result<Issued> IssueAccess(const AccessSpec& certReq = {}) const;

  struct State;  // the certificate and key; defined in issuer.cpp

 private:
  explicit Authority(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// The metadata JSON an AccessSpec produces (kJSON), for tests that compare.
std::string MetadataJSON(const AccessSpec& certReq);

// ---- Export -----------------------------------------------------------------

enum class CAPlacement {
  kSeparate,  // the authority in its own text (file <stem>.ca.crt)
  kAppended,  // the authority after the certificate in the certificate text
  kNone,      // no authority at all
};

struct PemFiles {
  std::string cert;  // certificate (followed by the authority for kAppended)
  std::string key;
  std::string ca;  // kSeparate only
};

PemFiles ExportPEM(const Issued& issued, CAPlacement placement = CAPlacement::kSeparate);
// Writes `certPath`, <stem>.key and, for kSeparate, <stem>.ca.crt, where the
// stem is `certPath` without its extension. Every file is readable by the
// owner only.
Result<void> WritePEM(const Issued& issued, const std::filesystem::path& certPath,
                      CAPlacement placement = CAPlacement::kSeparate);

// Password-based encryption of the key and certificate bags.
enum class Encryption {
  kTripleDES,  // pbeWithSHAAnd3-KeyTripleDES-CBC
  kRC2_40,     // pbeWithSHAAnd40BitRC2-CBC
  kRC2_128,    // pbeWithSHAAnd128BitRC2-CBC
  kAES256,     // PBES2: PBKDF2 with HMAC-SHA-256, AES-256-CBC
};

// Integrity check of the whole bundle.
enum class MacScheme {
  kSHA1,
  kSHA256,
  kSHA512,
  kPBMAC1,  // PBMAC1 with PBKDF2 and HMAC-SHA-256
};

struct PKCS12Options {
  std::string password = "tarvolin";
  Encryption encryption = Encryption::kAES256;
  MacScheme mac = MacScheme::kSHA256;
  bool includeCA = true;                   // add `Issued::caPEM` to the bundle
  std::vector<std::string> extraCertsPEM;  // further certificates, after the authority
  int iterations = 2048;
};

// The bundle as DER bytes.
Result<std::string> ExportPKCS12(const Issued& issued, const PKCS12Options& options = {});

// What a hostile bundle claims: iteration counts written into a bundle made
// with cheap ones, without running a single derivation at a claimed count.
// Unless the MAC's own count is claimed, the MAC is made again (with the
// bundle's digest and 2048 iterations), so a reader that believes the counts
// verifies it and then derives at the claimed counts; one that weighs them
// first refuses the bundle at once. A claimed MAC count leaves a MAC that a
// reader only finds wrong after deriving at that count.
struct ClaimedCost {
  std::optional<int64_t> macIterations;   // the MacData's count; PBMAC1: its PBKDF2's
  std::optional<int64_t> macKeyLength;    // PBMAC1 only: the key length its PBKDF2 derives
  std::optional<int64_t> safeIterations;  // every encrypted safe's
  std::optional<int64_t> keyIterations;   // every shrouded key bag in a plain safe
  int extraEncryptedSafes = 0;            // copies of the encrypted safe, appended
};

// `pfx` (DER, as ExportPKCS12 writes it, with `password`) rewritten to
// claim `cost`. Claims on the safes or keys of a PBMAC1 bundle are refused.
Result<std::string> ClaimCost(std::string_view pfx, const std::string& password,
                              const ClaimedCost& cost);

// Writes `data` to `path` readable and writable by the owner only.
Result<void> WriteFile(const std::filesystem::path& path, std::string_view data);

}  // namespace tarvolin::sim
