#include "client/tls_progress.h"

#include <cstdint>

namespace tarvolin::client {
namespace {

constexpr int kContentAlert = 21;
constexpr int kContentHandshake = 22;
constexpr uint8_t kLevelFatal = 2;

constexpr uint8_t kClientHello = 1;
constexpr uint8_t kCertificate = 11;
constexpr uint8_t kServerKeyExchange = 12;

uint8_t Byte(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

// A Certificate message (with its header) holding at least one certificate;
// in TLS 1.3 the list follows a request context.
bool CarriesCertificate(std::string_view msg, bool tls13) {
  size_t at = 4;
  if (tls13) {
    if (msg.size() <= at) return false;
    at += 1 + Byte(msg, at);
  }
  if (msg.size() < at + 3) return false;
  return (Byte(msg, at) | Byte(msg, at + 1) | Byte(msg, at + 2)) != 0;
}

}  // namespace

void TlsProgress::Note(const TlsMessage& m) {
  if (m.contentType == kContentAlert) {
    if (m.sent || m.bytes.size() < 2 || Byte(m.bytes, 0) != kLevelFatal) return;
    if (alert_) return;
    alert_ = Byte(m.bytes, 1);
    refused_ = presented_;
    return;
  }
  if (m.contentType != kContentHandshake || m.bytes.empty()) return;
  const uint8_t type = Byte(m.bytes, 0);
  if (m.sent && type == kClientHello) {
    signedKeyExchange_ = false;
    presented_ = false;
  } else if (!m.sent && type == kServerKeyExchange) {
    // OpenSSL checks the signature before the handshake goes on: a bad one
    // ends it before the console sends anything more.
    signedKeyExchange_ = true;
  } else if (m.sent && type == kCertificate) {
    // The console answers with its certificate only after it has checked
    // what the server sent: in TLS 1.3 the server's signature over the
    // handshake and its Finished; in TLS 1.2 the signed key exchange, when
    // the cipher has one. A key exchange without a signature (RSA) proves
    // nothing before the server's Finished, which comes after the refusal.
    presented_ = m.serverVerified && (m.tls13 || signedKeyExchange_) &&
                 CarriesCertificate(m.bytes, m.tls13);
  }
}

void TlsProgress::StartCall() {
  alert_.reset();
  refused_ = false;
}

}  // namespace tarvolin::client
