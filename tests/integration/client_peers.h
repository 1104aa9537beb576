// Real TLS peers for the client's integration test, all on loopback with
// ports picked at run time: an HTTPS server that answers canned replies
// (cpp-httplib), `openssl s_server`, and nginx run as a child process with a
// configuration of its own. Each peer stops and cleans up when destroyed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace tarvolin::testing {

// Certificate files a peer presents and trusts.
struct PeerTLS {
  std::filesystem::path cert;
  std::filesystem::path key;
  std::filesystem::path clientCA;  // empty: no client certificate asked for
};

// What the test server answers on one path.
struct CannedReply {
  int status = 200;
  std::string body{};
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};  // wait before answering
  // When set, only this many bytes of the body are sent before the connection
  // is dropped, although the headers announce the whole body.
  std::optional<size_t> cutAfter{};
};

struct SeenRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // parameters as "k=v" joined by "&", in the order received
  std::string body;
  std::string accept;
  std::string contentType;
  std::string host;
  int remotePort = 0;  // tells connections apart
};

// HTTPS server asking for a client certificate from `tls.clientCA`.
class TestServer {
 public:
  explicit TestServer(const PeerTLS& tls, const std::string& host = "127.0.0.1");
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  bool ok() const { return port_ > 0; }

  // Answers `path` (without query) with `reply` from now on. Paths without a
  // canned reply answer 599.
  void Answer(const std::string& path, CannedReply reply) EXCLUDES(mu_);
  std::vector<SeenRequest> Seen() const EXCLUDES(mu_);
  // Distinct client connections that carried a request.
  size_t Connections() const EXCLUDES(mu_);

 private:
  void Handle(const httplib::Request& req, httplib::Response& res) EXCLUDES(mu_);

  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = -1;
  mutable Mutex mu_;
  std::map<std::string, CannedReply> replies_ GUARDED_BY(mu_);
  std::vector<SeenRequest> seen_ GUARDED_BY(mu_);
  std::atomic<bool> listened_ = false;  // the listening loop has returned
  std::jthread thread_;
};

// A program run in the background with its output in `logPath`; stopped
// with SIGTERM (then SIGKILL) when destroyed.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logPath);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool Running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// `openssl s_server` on 127.0.0.1 and a port it picks. `extraArgs` choose the
// TLS version and the client certificate check.
class OpenSSLServer {
 public:
  OpenSSLServer(const std::filesystem::path& dir, const PeerTLS& tls,
                const std::vector<std::string>& extraArgs);
  int port() const { return port_; }
  const std::string& log() const { return logText_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  int port_ = -1;
  std::string logText_;
};

// nginx in the foreground with its prefix, configuration, pid file and error
// log in `dir`. It requires a client certificate and answers 403 on
// /tarvolin/console/forbidden, 502 on /tarvolin/console/gateway and 404 on
// everything else, with its own HTML pages.
class NginxServer {
 public:
  static std::optional<std::filesystem::path> Binary();

  NginxServer(const std::filesystem::path& dir, const PeerTLS& tls);
  int port() const { return port_; }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  int port_ = -1;
  std::string error_;
};

// A loopback port nobody listens on at the moment of the call.
int FreePort();
// True once something accepts TCP connections on 127.0.0.1:`port`.
bool WaitForListener(int port, std::chrono::milliseconds limit);

}  // namespace tarvolin::testing
