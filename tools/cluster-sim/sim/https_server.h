// The HTTPS listener of the simulated service: HTTP/1.1 over TLS with a
// required client certificate, on the caller's address and port (0 picks a
// free one). It hands every request to the routes with the caller's identity
// and carries out the reply's delay and dropped connection. Owns its accept
// task; Stop ends it and waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/stop.h"
#include "sim/faults.h"
#include "sim/routes.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace tarvolin::sim {

struct TlsMaterial {
  std::string CertPEM;  // server certificate for "localhost"
  std::string KeyPEM;
  std::string CAPEM;  // the cluster authority
};

// Idle keep-alive connections are closed after this by default; it also
// bounds how long Stop waits for them.
inline constexpr std::chrono::seconds kDefaultKeepAlive{2};

class HttpsServer {
 public:
  // `routes` and `faults` must outlive the server.
  HttpsServer(Routes& routes, const Faults& faults, bool verbose,
              std::chrono::seconds keepAlive = kDefaultKeepAlive);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Binds and listens; returns the port. Connections queue until Start.
  Result<int> Bind(const std::string& host, int port, const TlsMaterial& tls);
  // Accepts connections on a task of its own; returns once it accepts.
  Result<void> Start();
  // Stops accepting, cuts short the delays of running requests and waits
  // for the accept task. Safe to call more than once.
  void Stop();

  // TLS handshakes completed so far: what keeping connections alive saves.
  uint64_t Handshakes() const { return handshakes_.load(std::memory_order_relaxed); }

 private:
  void Serve(const httplib::Request& req, httplib::Response& res);
  // Waits `d` unless the server stops first; false when it stopped.
  bool Sleep(std::chrono::milliseconds d);

  Routes& routes_;
  const Faults& faults_;
  const bool verbose_;
  const std::chrono::seconds keepAlive_;
  // Before server_: its TLS context counts here until it is gone.
  std::atomic<uint64_t> handshakes_{0};
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  StopSource stopping_;
};

}  // namespace tarvolin::sim
