#include "sim/control_server.h"

#include <chrono>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace tarvolin::sim {
namespace {

// Request bodies are limited to 1 MiB.
constexpr size_t kMaxCommand = 1 << 20;

bool TokenMatches(const httplib::Request& req, const std::string& token) {
  const std::string want = "Bearer " + token;
  const std::string got = req.get_header_value("Authorization");
  // The lengths must match first. CRYPTO_memcmp then compares the whole header in time that does
  // not depend on where the bytes differ.
  return got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

void Reply(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(2) + "\n", "application/json");
}

}  // namespace

Result<std::string> NewToken() {
  unsigned char raw[32];
  // RAND_bytes returns 1 only on success.
  if (RAND_bytes(raw, sizeof raw) != 1) return Fail("no random bytes for the control token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : raw) {
    // Each byte becomes two hex digits, high nibble first, for a 64-character token; for example,
    // byte 167 gives "a7".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

ControlServer::ControlServer(std::string token, Handler handler)
    : token_(std::move(token)), handler_(std::move(handler)) {}

ControlServer::~ControlServer() { Stop(); }

Result<int> ControlServer::Bind() {
  server_ = std::make_unique<httplib::Server>();
  // Two worker threads serve requests.
  server_->new_task_queue = [] { return new httplib::ThreadPool(2); };
  server_->set_payload_max_length(kMaxCommand);
  server_->set_keep_alive_timeout(1);
  // Checked before routing so that nothing of an unauthenticated request is
  // looked at beyond its headers.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (TokenMatches(req, token_)) return httplib::Server::HandlerResponse::Unhandled;
    Reply(res, 401, {{"ok", false}, {"error", "missing or wrong control token"}});
    return httplib::Server::HandlerResponse::Handled;
  });
  server_->Get("/control", [this](const httplib::Request&, httplib::Response& res) {
    auto state = handler_(nullptr);
    if (!state) return Reply(res, 500, {{"ok", false}, {"error", state.error().message()}});
    Reply(res, 200, {{"ok", true}, {"state", *state}});
  });
  server_->Post("/control", [this](const httplib::Request& req, httplib::Response& res) {
    // Parsing runs with exceptions off, so bad JSON yields a discarded value instead of throwing.
    nlohmann::json command = nlohmann::json::parse(req.body, nullptr, false);
    if (command.is_discarded()) return Reply(res, 400, {{"ok", false}, {"error", "the command is not JSON"}});
    auto state = handler_(&command);
    // A refused command is the client's error, 400, while a GET that fails to describe gives 500.
    if (!state) return Reply(res, 400, {{"ok", false}, {"error", state.error().message()}});
    Reply(res, 200, {{"ok", true}, {"state", *state}});
  });
  // A port of 0 asks the system for a free one; a value at or below 0 means binding failed.
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) return Fail("cannot listen for the control endpoint on 127.0.0.1");
  return port;
}

Result<void> ControlServer::Start() {
  if (!server_) return Fail("the control endpoint is not bound");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 2 ms, for up to 5 seconds, until the loop on the thread reports that it is
  // running.
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) return Fail("the control endpoint did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

void ControlServer::Stop() {
  if (server_) server_->stop();
  // Joining only a joinable thread lets Stop run before Start, or run twice, as the destructor
  // does.
  if (thread_.joinable()) thread_.join();
}

}  // namespace tarvolin::sim
