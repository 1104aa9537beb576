/*
 * Starts TLS peers on loopback for the client tests and stops them when they go out of scope.
 * TestServer runs a cpp-httplib SSLServer on a background thread, records each request under a
 * mutex and answers from a path-keyed table of canned replies. OpenSSLServer and NginxServer
 * launch an external program through ChildProcess, which sends the program's output to a log file
 * and signals and reaps it on destruction. OpenSSLServer reads its port from the program's log,
 * while NginxServer takes one from FreePort beforehand and confirms it with WaitForListener. A
 * port of -1 marks a peer that did not start.
 */
#include "integration/client_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/temp_dir.h"

// The process environment, passed unchanged to posix_spawnp so children see the same variables as
// the test.
extern char** environ;

namespace tarvolin::testing {

using namespace std::chrono_literals;

// ---- TestServer -----------------------------------------------------------

TestServer::TestServer(const PeerTLS& tls, const std::string& host) {
  // An empty client CA path passes null, so the server then asks for no client certificate.
  server_ = std::make_unique<httplib::SSLServer>(
      tls.cert.c_str(), tls.key.c_str(), tls.clientCA.empty() ? nullptr : tls.clientCA.c_str());
  // An invalid server, for example one with an unreadable certificate or key, leaves port_ at -1,
  // which ok() reports as failure.
  if (!server_->is_valid()) return;
  // The high keep-alive count lets one TLS connection carry many requests, which the reuse tests
  // count by remote port.
  server_->set_keep_alive_max_count(1000);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // Binding before listening makes the kernel-chosen port known before the constructor returns;
  // zero or less means binding failed.
  port_ = server_->bind_to_any_port(host);
  if (port_ <= 0) return;
  // listened_ is set only after listen_after_bind returns, so the destructor can tell a loop that
  // never started from one that has already ended.
  thread_ = std::jthread([this] {
    server_->listen_after_bind();
    listened_ = true;
  });
  // Waits up to 10 s, in 1 ms steps, for the loop to run; a server that never comes up gets port
  // -1.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  if (!server_->is_running()) port_ = -1;
}

TestServer::~TestServer() {
  // Without a thread the server never listened, so there is nothing to stop or join.
  if (!thread_.joinable()) return;
  // stop() does nothing before the listening loop has started: stopping
  // sooner would leave the loop, and this join, waiting forever.
  while (!server_->is_running() && !listened_) std::this_thread::sleep_for(1ms);
  // stop() makes listen_after_bind return, and the join waits for that before server_ is
  // destroyed.
  server_->stop();
  thread_.join();
}

void TestServer::Answer(const std::string& path, CannedReply reply) {
  MutexLock lock(&mu_);
  replies_[path] = std::move(reply);
}

std::vector<SeenRequest> TestServer::Seen() const {
  MutexLock lock(&mu_);
  return seen_;
}

// Counts distinct client ports over all recorded requests; five requests on one kept-alive
// connection give 1.
size_t TestServer::Connections() const {
  MutexLock lock(&mu_);
  std::set<int> ports;
  for (const SeenRequest& r : seen_) ports.insert(r.remotePort);
  return ports.size();
}

void TestServer::Handle(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seen{.method = req.method,
                   .path = req.path,
                   .query = "",
                   .body = req.body,
                   .accept = req.get_header_value("Accept"),
                   .contentType = req.get_header_value("Content-Type"),
                   .host = req.get_header_value("Host"),
                   .remotePort = req.remote_port};
  // The raw target keeps the order of the query as the client wrote it.
  if (size_t q = req.target.find('?'); q != std::string::npos)
    seen.query = req.target.substr(q + 1);
  // Used when no canned reply matches the path; 599 lets tests spot an unconfigured path.
  CannedReply reply{.status = 599, .body = "no canned reply", .contentType = "text/plain"};
  {
    MutexLock lock(&mu_);
    seen_.push_back(std::move(seen));
    // The matching reply is copied under the lock, so Answer may replace it while this request is
    // still being served.
    if (auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
  }
  // The delay runs outside the lock, so a slow reply does not hold up other requests, Seen or
  // Answer.
  if (reply.delay > 0ms) std::this_thread::sleep_for(reply.delay);
  res.status = reply.status;
  if (reply.cutAfter) {
    // The body moves into a shared pointer because the content provider runs after Handle returns.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    const size_t cut = *reply.cutAfter;
    // The headers announce the full body size while the provider writes only cut bytes and returns
    // false, ending the response early: a 400-byte body cut at 200 delivers 200 bytes after
    // headers promising 400.
    res.set_content_provider(body->size(), reply.contentType,
                             [body, cut](size_t, size_t, httplib::DataSink& sink) {
                               sink.write(body->data(), cut);
                               return false;  // drops the connection
                             });
    return;
  }
  res.set_content(reply.body, reply.contentType.c_str());
}

// ---- ChildProcess -----------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& logPath) {
  // These pointers refer into argv's strings and are needed only for the spawn call; the vector
  // must end with a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, output goes to the truncated log file, and stderr is
  // duplicated from stdout so both streams land in one file.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]; on failure pid_ stays -1, started() is false and the
  // destructor does nothing.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  // Once reaped, the pid is marked so neither Running nor the destructor touches it again.
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGTERM);
  // Polls 100 times at 20 ms, about 2 s, returning as soon as the child is reaped; after that
  // SIGKILL and a blocking wait leave no zombie.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// ---- OpenSSLServer ------------------------------------------------------------

OpenSSLServer::OpenSSLServer(const std::filesystem::path& dir, const PeerTLS& tls,
                             const std::vector<std::string>& extraArgs) {
  const std::filesystem::path logPath = dir / "s_server.log";
  // Port 0 lets s_server choose a port, read back from its log below; -www answers with a status
  // page and -naccept 20 ends the server after twenty connections.
  std::vector<std::string> argv = {"openssl", "s_server",        "-accept", "127.0.0.1:0",
                                   "-cert",   tls.cert.string(), "-key",    tls.key.string(),
                                   "-www",    "-naccept",        "20"};
  // With a client CA the server demands a client certificate and aborts the handshake when it does
  // not verify.
  if (!tls.clientCA.empty()) {
    argv.insert(argv.end(),
                {"-CAfile", tls.clientCA.string(), "-Verify", "1", "-verify_return_error"});
  }
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  child_ = std::make_unique<ChildProcess>(argv, logPath);
  // s_server writes "ACCEPT 127.0.0.1:<port>" once it listens.
  for (int i = 0; i < 500 && child_->Running(); ++i) {
    // Polls the log up to 500 times at 10 ms, about 5 s, stopping early once the child has exited;
    // the last text read stays in logText_ for failure messages.
    logText_ = ReadAll(logPath);
    if (size_t at = logText_.find("ACCEPT 127.0.0.1:"); at != std::string::npos) {
      const size_t end = logText_.find('\n', at);
      if (end != std::string::npos) {
        port_ = std::stoi(logText_.substr(at + 17, end - at - 17));
        return;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
}

// ---- NginxServer ----------------------------------------------------------------

std::optional<std::filesystem::path> NginxServer::Binary() {
  // Only these fixed locations are tried, not PATH; the first executable one wins.
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
    if (access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

NginxServer::NginxServer(const std::filesystem::path& dir, const PeerTLS& tls) {
  const std::optional<std::filesystem::path> binary = Binary();
  if (!binary) return;
  // nginx needs a fixed port in its configuration, so one is chosen first and confirmed by
  // WaitForListener after the start.
  const int port = FreePort();
  const std::string d = dir.string();
  // One worker with master_process off, and the pid file, error log and every temporary path
  // inside dir, keep nginx in a single process writing only to the test directory.
  const std::string conf =
      "worker_processes 1;\n"
      "master_process off;\n"
      "pid " +
      d +
      "/nginx.pid;\n"
      "error_log " +
      d +
      "/error.log;\n"
      "events { worker_connections 64; }\n"
      "http {\n"
      "  access_log off;\n"
      "  client_body_temp_path " +
      d +
      "/body;\n"
      "  proxy_temp_path " +
      d +
      "/proxy;\n"
      "  fastcgi_temp_path " +
      d +
      "/fastcgi;\n"
      "  uwsgi_temp_path " +
      d +
      "/uwsgi;\n"
      "  scgi_temp_path " +
      d +
      "/scgi;\n"
      "  server {\n"
      "    listen 127.0.0.1:" +
      std::to_string(port) +
      " ssl;\n"
      "    ssl_certificate " +
      tls.cert.string() +
      ";\n"
      "    ssl_certificate_key " +
      tls.key.string() +
      ";\n"
      "    ssl_client_certificate " +
      tls.clientCA.string() +
      ";\n"
      "    ssl_verify_client on;\n"
      "    location = /tarvolin/console/forbidden { return 403; }\n"
      "    location = /tarvolin/console/gateway { return 502; }\n"
      "    location / { return 404; }\n"
      "  }\n"
      "}\n";
  WriteAll(dir / "nginx.conf", conf);
  // -p sets the prefix to dir and "daemon off;" keeps nginx in the foreground, so the child is
  // nginx itself and ChildProcess's signals reach it.
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{binary->string(), "-p", d, "-c", d + "/nginx.conf", "-g",
                               "daemon off;"},
      dir / "nginx.out");
  if (WaitForListener(port, 10s)) {
    port_ = port;
  } else {
    // On failure both nginx's console output and its error log go into error_ for the assertion
    // message.
    error_ = ReadAll(dir / "nginx.out") + ReadAll(dir / "error.log");
  }
}

// ---- Ports ----------------------------------------------------------------------------

int FreePort() {
  // Binding to port 0 makes the kernel assign a loopback port, read back with getsockname; the
  // socket never listens and is closed at once, and -1 is returned when bind or getsockname fails.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool WaitForListener(int port, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Each try uses a fresh socket, closed right after connect; success means something accepts on
    // the port, otherwise the loop retries every 20 ms until limit passes.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace tarvolin::testing
