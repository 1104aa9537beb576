// A hostile peer on the cluster's port that speaks just enough TLS to answer
// with bytes of its own choosing: a bare alert in reply to the ClientHello,
// or a server's first flight followed by an alert once the client has sent
// its own. Used by the client and App tests to show which answers may and may
// not pass for the cluster refusing a certificate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace tarvolin::testing {

// TLS record content types and alert levels, as on the wire.
inline constexpr uint8_t kRecordAlert = 21;
inline constexpr uint8_t kRecordHandshake = 22;
inline constexpr uint8_t kAlertWarning = 1;
inline constexpr uint8_t kAlertFatal = 2;

// One TLS 1.2 record of `type` carrying `body`.
std::string TlsRecord(uint8_t type, std::string_view body);
// An alert record.
std::string TlsAlert(uint8_t level, uint8_t description);
// The first flight of a TLS 1.2 server that picks RSA key exchange
// (TLS_RSA_WITH_AES_128_GCM_SHA256) and presents `certDER`, an RSA
// certificate, asking for the client's certificate: ServerHello, Certificate,
// CertificateRequest, ServerHelloDone. It proves nothing: anyone who ever
// connected to a server holds that server's certificate.
std::string Tls12RsaFlight(std::string_view certDER);

// Accepts one connection at a time on 127.0.0.1 at a port it picks. On each,
// it reads the ClientHello record and answers `reply`; when `afterClient` is
// not empty, it then reads the client's records up to its ChangeCipherSpec
// and answers `afterClient`. Then it half-closes and lets the client read
// what was sent. Every wait is bounded by a few seconds.
class RawTlsPeer {
 public:
  RawTlsPeer(std::string reply, std::string afterClient = {});
  ~RawTlsPeer();
  RawTlsPeer(const RawTlsPeer&) = delete;
  RawTlsPeer& operator=(const RawTlsPeer&) = delete;

  int port() const { return port_; }
  // Connections that reached the last answer of the script: with
  // `afterClient`, those whose client had sent its whole flight.
  int completed() const { return completed_.load(); }

 private:
  void Serve();
  void Answer(int fd);

  const std::string reply_;
  const std::string afterClient_;
  int listenFd_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> completed_ = 0;
  std::jthread thread_;  // Last member: started after the others exist, joined first.
};

}  // namespace tarvolin::testing
