// The misbehaviour a test or a demo asks of the simulated service: which
// optional features it offers (to play an older cluster), and per route a
// latency, an error status with or without envelope, an HTML or raw body, an
// oversized reply, a secret field, malformed data or a dropped connection;
// plus the certificates the TLS handshake refuses. Set from the command line,
// the control endpoint and scenario files; read by the routes and the TLS
// verification. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"

namespace tarvolin::sim {

// Every optional feature, in the order the session lists them.
const std::vector<std::string>& AllFeatures();

// Route names that faults address; "*" addresses every route.
const std::vector<std::string>& RouteNames();

enum class Drop {
  kNone,
  kBeforeReply,  // the connection closes before any byte of the reply
  kMidBody,      // the connection closes after the headers and half the body
};

struct RouteFault {
  std::string Route = "*";
  std::chrono::milliseconds Latency{0};
  std::optional<int> Status;  // answer with this status instead of the route's
  bool Envelope = true;       // with Status: a failure envelope ...
  bool ErrorObject = true;    // ... holding an error object (else "error": null)
  std::string Code;
  std::string Message;
  bool HTML = false;                  // an HTML page instead of JSON
  std::optional<std::string> Body;    // this raw body instead of anything else
  std::string ContentType;            // of Body; text/plain when empty
  bool APIKey = false;                // "data" gains an "apikey" field
  bool Malformed = false;             // an integer of "data" becomes fractional
  size_t PadTo = 0;                   // the body is padded with spaces to this size
  Drop DropConnection = Drop::kNone;
  int Times = 0;                      // applies to this many requests; 0: until cleared
};

// What the TLS verification needs to know about a client certificate.
struct PeerCert {
  std::string CertID;    // first 16 hex digits of the SHA-256 of the DER
  std::string Username;  // from the metadata, else the common name
};

inline constexpr size_t kMaxFaults = 256;
inline constexpr size_t kMaxRevoked = 1024;

class Faults {
 public:
  // Features offered now; all of them until set.
  std::vector<std::string> Features() const EXCLUDES(mu_);
  void SetFeatures(std::vector<std::string> features) EXCLUDES(mu_);
  bool Offers(std::string_view feature) const EXCLUDES(mu_);

  // At most kMaxFaults; the oldest go first.
  void Add(RouteFault fault) EXCLUDES(mu_);
  void Clear() EXCLUDES(mu_);
  std::vector<RouteFault> List() const EXCLUDES(mu_);
  // The first fault that applies to `route`, counting one use of it.
  std::optional<RouteFault> Take(std::string_view route) EXCLUDES(mu_);

  void SetRefuseAll(bool refuse) EXCLUDES(mu_);
  bool RefuseAll() const EXCLUDES(mu_);
  // Revokes certificates by ID (a prefix of at least 16 hex digits) or by user.
  void RevokeCert(std::string certID) EXCLUDES(mu_);
  void RevokeUser(std::string user) EXCLUDES(mu_);
  void ClearRevoked() EXCLUDES(mu_);
  std::vector<std::string> RevokedCerts() const EXCLUDES(mu_);
  std::vector<std::string> RevokedUsers() const EXCLUDES(mu_);
  // True when the handshake must refuse this certificate.
  bool Refuses(const PeerCert& peer) const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::optional<std::vector<std::string>> features_ GUARDED_BY(mu_);
  std::vector<RouteFault> faults_ GUARDED_BY(mu_);
  bool refuseAll_ GUARDED_BY(mu_) = false;
  std::set<std::string> revokedCerts_ GUARDED_BY(mu_);
  std::set<std::string> revokedUsers_ GUARDED_BY(mu_);
};

}  // namespace tarvolin::sim
