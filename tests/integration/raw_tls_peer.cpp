#include "integration/raw_tls_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace tarvolin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kRecordChangeCipherSpec = 20;
constexpr auto kPatience = 5s;  // bound of every wait on one connection

std::string Uint16(size_t v) {
  return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string Uint24(size_t v) { return static_cast<char>((v >> 16) & 0xFF) + Uint16(v); }

std::string Handshake(uint8_t type, std::string_view body) {
  return static_cast<char>(type) + Uint24(body.size()) + std::string(body);
}

// Reads exactly `n` bytes before `deadline`; nothing on EOF, error or time.
std::optional<std::string> ReadExactly(int fd, size_t n, Clock::time_point deadline) {
  std::string out;
  while (out.size() < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) return std::nullopt;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

// The type of the next whole record; nothing when none arrives.
std::optional<uint8_t> ReadRecord(int fd, Clock::time_point deadline) {
  auto header = ReadExactly(fd, 5, deadline);
  if (!header) return std::nullopt;
  const size_t len = (static_cast<uint8_t>((*header)[3]) << 8) | static_cast<uint8_t>((*header)[4]);
  if (!ReadExactly(fd, len, deadline)) return std::nullopt;
  return static_cast<uint8_t>((*header)[0]);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (put <= 0) return false;
    data.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace

std::string TlsRecord(uint8_t type, std::string_view body) {
  return static_cast<char>(type) + std::string("\x03\x03", 2) + Uint16(body.size()) +
         std::string(body);
}

std::string TlsAlert(uint8_t level, uint8_t description) {
  return TlsRecord(kRecordAlert,
                   std::string{static_cast<char>(level), static_cast<char>(description)});
}

std::string Tls12RsaFlight(std::string_view certDER) {
  // ServerHello: TLS 1.2, a random that carries no downgrade mark, no
  // session, TLS_RSA_WITH_AES_128_GCM_SHA256, no compression, and the
  // secure renegotiation extension that OpenSSL clients insist on.
  std::string hello("\x03\x03", 2);
  hello += std::string(32, '\x5a');
  hello += std::string("\x00\x00\x9c\x00", 4);
  const std::string renegotiationInfo("\xff\x01\x00\x01\x00", 5);
  hello += Uint16(renegotiationInfo.size()) + renegotiationInfo;

  const std::string certificate = Uint24(certDER.size() + 3) + Uint24(certDER.size()) +
                                  std::string(certDER);
  // CertificateRequest: RSA or ECDSA signatures, three signature schemes
  // (ecdsa_secp256r1_sha256, rsa_pss_rsae_sha256, rsa_pkcs1_sha256), any
  // authority.
  std::string request("\x02\x01\x40", 3);
  const std::string schemes("\x04\x03\x08\x04\x04\x01", 6);
  request += Uint16(schemes.size()) + schemes + Uint16(0);

  return TlsRecord(kRecordHandshake, Handshake(2, hello) + Handshake(11, certificate) +
                                         Handshake(13, request) + Handshake(14, ""));
}

RawTlsPeer::RawTlsPeer(std::string reply, std::string afterClient)
    : reply_(std::move(reply)), afterClient_(std::move(afterClient)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::jthread([this] { Serve(); });  // joined in the destructor
}

RawTlsPeer::~RawTlsPeer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
}

void RawTlsPeer::Serve() {
  while (!stopping_) {
    pollfd p{.fd = listenFd_, .events = POLLIN, .revents = 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    Answer(fd);
    close(fd);
  }
}

void RawTlsPeer::Answer(int fd) {
  const auto deadline = Clock::now() + kPatience;
  if (ReadRecord(fd, deadline) != kRecordHandshake) return;
  // Counted before the last answer goes out: the client may be done with the
  // connection as soon as it has read it.
  if (afterClient_.empty()) ++completed_;
  if (!WriteAll(fd, reply_)) return;
  if (!afterClient_.empty()) {
    std::optional<uint8_t> type;
    do {
      type = ReadRecord(fd, deadline);
    } while (type && *type != kRecordChangeCipherSpec && *type != kRecordAlert);
    if (type != kRecordChangeCipherSpec) return;
    ++completed_;
    if (!WriteAll(fd, afterClient_)) return;
  }
  // Half-close, then drain: closing with unread data would reset the
  // connection and could destroy the answer before the client reads it.
  shutdown(fd, SHUT_WR);
  const auto drainUntil = std::min(deadline, Clock::now() + 1s);
  while (ReadExactly(fd, 1, drainUntil)) {
  }
}

}  // namespace tarvolin::testing
