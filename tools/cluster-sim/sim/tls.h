// The TLS side of the simulated service: the server context (its certificate
// for "localhost", the cluster authority as the only client trust, TLS 1.2 or
// later, a client certificate required), the refusal of certificates the
// faults name (the handshake ends with an alert), a count of completed
// handshakes, and the caller's identity read from the metadata extension of
// its certificate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <openssl/ssl.h>

#include "base/error.h"
#include "sim/faults.h"
#include "sim/routes.h"

namespace tarvolin::sim {

// Sets up `ctx`. `faults` and `handshakes` (counts every completed
// handshake; may be null) must outlive every connection made with it.
Result<void> ConfigureServerTLS(SSL_CTX* ctx, const std::string& certPEM, const std::string& keyPEM,
                                const std::string& caPEM, const Faults* faults,
                                std::atomic<uint64_t>* handshakes = nullptr);

// What the TLS verification keys on for a certificate.
PeerCert PeerCertOf(X509* cert);

// The caller of a connection: username and rights from the metadata of its
// certificate; without metadata, the common name and no rights.
Peer PeerOf(const SSL* ssl);

}  // namespace tarvolin::sim
