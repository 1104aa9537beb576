/*
 * Wraps an httplib TLS server. Bind sets up the TLS context with the faults and a handshake
 * counter, installs limits and one catch-all handler per method, then binds. Start runs the accept
 * loop on a thread of its own and waits until the loop reports it is running. Stop wakes pending
 * delays, stops the server and joins the thread. Serve turns each request into an ApiRequest, lets
 * the routes answer, then applies the reply's delay and any dropped-connection fault before
 * writing.
 */
#include "sim/https_server.h"


#include <cstdio>

#include <httplib.h>

#include "platform/socket_close.h"
#include "sim/text.h"
#include "sim/tls.h"

namespace tarvolin::sim {
namespace {

constexpr size_t kMaxPath = 512;
// Request bodies are capped at 1 MiB.
constexpr size_t kMaxBody = 1 << 20;
constexpr size_t kWorkers = 16;
constexpr auto kStartWait = std::chrono::seconds(5);

}  // namespace

HttpsServer::HttpsServer(Routes& routes, const Faults& faults, bool verbose,
                         std::chrono::seconds keepAlive)
    : routes_(routes), faults_(faults), verbose_(verbose), keepAlive_(keepAlive) {}

HttpsServer::~HttpsServer() { Stop(); }

Result<int> HttpsServer::Bind(const std::string& host, int port, const TlsMaterial& tls) {
  Result<void> setup;
  // httplib calls this context callback while the constructor runs, so `setup` already holds its
  // result when the next line checks it.
  server_ = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    setup = ConfigureServerTLS(&ctx, tls.CertPEM, tls.KeyPEM, tls.CAPEM, &faults_, &handshakes_);
    return setup.has_value();
  });
  if (!setup) return Fail(setup.error());
  if (!server_->is_valid()) return Fail("cannot create the TLS server");

  // Replaces httplib's default task queue with a pool of kWorkers threads.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_->set_keep_alive_timeout(static_cast<time_t>(keepAlive_.count()));
  // A reply goes out as several small writes (headers, then body). With
  // Nagle's algorithm the body waits for the acknowledgement of the headers,
  // which the client delays by up to 40 ms: every other poll took that long.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(100);
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  server_->set_payload_max_length(kMaxBody);
  // Overlong paths never reach the router.
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // Paths of up to kMaxPath bytes go on to the router; longer ones are answered with 414 here.
    if (req.path.size() <= kMaxPath) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 414;
    res.set_content("path too long\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  auto serve = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
  // The "/.*" pattern sends every path to Serve, so the routes decide which paths exist.
  server_->Get("/.*", serve);
  server_->Post("/.*", serve);
  server_->Put("/.*", serve);
  server_->Delete("/.*", serve);
  server_->Patch("/.*", serve);
  if (verbose_) {
    server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
  }

  // Port 0 lets the system pick a free port; the port actually bound is returned so the caller
  // learns it.
  if (port == 0) {
    const int bound = server_->bind_to_any_port(host);
    if (bound <= 0) return Fail(Cat("cannot listen on ", host));
    return bound;
  }
  if (!server_->bind_to_port(host, port)) return Fail(Cat("cannot listen on ", host, ":", port));
  return port;
}

Result<void> HttpsServer::Start() {
  if (!server_) return Fail("the server is not bound");
  // listen_after_bind blocks on this thread until the server is stopped.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  // Polls every 2 ms for up to kStartWait. On timeout the thread stays joinable, so Stop can still
  // end and join it.
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) return Fail("the server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

void HttpsServer::Stop() {
  // The stop is requested first so that Sleep calls already running return false; their requests
  // then end with 503 instead of holding up the join.
  stopping_.request_stop();
  if (server_) server_->stop();
  // The joinable check makes a second Stop a no-op at this step.
  if (thread_.joinable()) thread_.join();
}

bool HttpsServer::Sleep(std::chrono::milliseconds d) {
  return SleepUntil(stopping_.get_token(), std::chrono::steady_clock::now() + d);
}

void HttpsServer::Serve(const httplib::Request& req, httplib::Response& res) {
  ApiRequest request{.Method = req.method, .Path = req.path, .Query = {}, .Body = req.body,
                     .From = PeerOf(req.ssl)};
  for (const auto& [key, value] : req.params) request.Query.emplace(key, value);
  ApiReply reply = routes_.Handle(request);
  // A zero delay skips the sleep entirely.
  if (reply.Delay.count() > 0 && !Sleep(reply.Delay)) {
    res.status = 503;
    res.set_content("stopping\n", "text/plain");
    return;
  }
  res.status = reply.Status;
  switch (reply.DropConnection) {
    case Drop::kBeforeReply:
      // The reply that follows cannot be written: the client sees the
      // connection close without an answer.
      if (req.ssl != nullptr) platform::ShutdownSocket(SSL_get_fd(req.ssl));
      return;
    case Drop::kMidBody: {
      // Padding to at least two bytes makes half the body non-empty, so some body bytes go out
      // before the cut.
      if (reply.Body.size() < 2) reply.Body.append(2, ' ');
      auto body = std::make_shared<const std::string>(std::move(reply.Body));
      // Owned by the provider, which httplib keeps until the reply ends.
      res.set_content_provider(body->size(), reply.ContentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call writes half the body. The next call arrives with
                                 // a non-zero offset and returns false, which ends the reply
                                 // before its declared length.
                                 if (offset != 0) return false;
                                 return sink.write(body->data(), body->size() / 2);
                               });
      return;
    }
    case Drop::kNone:
      break;
  }
  res.set_content(reply.Body, reply.ContentType);
}

}  // namespace tarvolin::sim
