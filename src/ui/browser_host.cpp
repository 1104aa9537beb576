#include "ui/browser_host.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "base/mutex.h"
#include "ui/browser_page.h"
#include "ui/dispatcher.h"
#include "ui/push_log.h"
#include "ui/random_token.h"
#include "ui/request_guard.h"
#include "ui/script_json.h"
#include "ui/upload_store.h"
#include "web/page_assets.h"

namespace tarvolin::ui {
namespace {

// Each open event stream holds one worker; the rest serve calls and loads.
constexpr int kWorkers = 16;
// The largest body: a whole upload, or the same files dropped on the page,
// which reach "dropCertificate" as Base64 (4 bytes for every 3).
constexpr std::size_t kMaxBody =
    (UploadStore::kMaxFiles * UploadStore::kMaxFileBytes + 2) / 3 * 4 + (64 << 10);
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// How long a call's reply waits for its pushes to be written to the open
// event streams; a stalled stream must not hold the page's calls forever.
constexpr auto kReplyWait = std::chrono::seconds(5);

void SendText(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text), "text/plain; charset=utf-8");
}

std::optional<std::uint64_t> LastEventId(const httplib::Request& req) {
  if (!req.has_header("Last-Event-ID")) return std::nullopt;
  const std::string text = req.get_header_value("Last-Event-ID");
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// Browser mode's Host: pushes become events, SetHTML tells the pages to load
// the document afresh, picking takes the latest upload. It stays with the
// Bridge after serving ended; the closed log and store then drop everything.
class BrowserHost final : public Host {
 public:
  BrowserHost(std::shared_ptr<PushLog> pushes, std::shared_ptr<UploadStore> uploads)
      : pushes_(std::move(pushes)), uploads_(std::move(uploads)) {}

  // Each page asks for the document again, so it gets one rendered for it.
  void SetHTML(std::string) override { pushes_->Append("reload", "null"); }

  void Eval(std::string) override {}

  void Push(std::string_view entryPoint, std::string json) override {
    if (IsEntryPointName(entryPoint)) pushes_->Append(entryPoint, json);
  }

  std::string PickFile(std::string_view) override { return uploads_->TakePending(); }

  // The browser cannot open a folder of the serving machine: the page is
  // told where the folder is instead.
  void OpenFolder(const std::filesystem::path& folder) override {
    nlohmann::json toast = {{"level", "info"}, {"text", folder.string()}};
    if (tarvolin::Result<std::string> json = EncodeScriptJSON(toast)) Push("__toast", *json);
  }

 private:
  const std::shared_ptr<PushLog> pushes_;
  const std::shared_ptr<UploadStore> uploads_;
};

// Set once by whichever comes first: a stop request or the listener ending.
class Ending {
 public:
  void Set() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    set_ = true;
    cv_.SignalAll();
  }
  void Wait() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    while (!set_) cv_.Wait();
  }

 private:
  Mutex mu_;
  CondVar cv_{&mu_};
  bool set_ GUARDED_BY(mu_) = false;
};

void AddRoutes(httplib::Server& server, Bridge& bridge, Dispatcher& dispatcher,
               const std::shared_ptr<PushLog>& pushes,
               const std::shared_ptr<UploadStore>& uploads) {
  const std::string policy = BrowserPagePolicy(web::AppJS());
  server.Get("/", [&bridge, &dispatcher, pushes, policy](const httplib::Request&,
                                                         httplib::Response& res) {
    std::optional<tarvolin::Result<std::string>> document;
    const bool ran = dispatcher.Run([&] {
      // Events made from here on reach this page through its event stream.
      pushes->MarkDocument();
      document = bridge.RenderDocument();
    });
    if (!ran) return SendText(res, 503, "browser mode has ended");
    if (!*document) return SendText(res, 500, "internal error");
    res.set_header("Content-Security-Policy", policy);
    res.set_content(WithBrowserScript(std::move(**document)), "text/html; charset=utf-8");
  });

  server.Get("/events", [pushes](const httplib::Request& req, httplib::Response& res) {
    const std::uint64_t stream = pushes->OpenStream(LastEventId(req));
    res.set_chunked_content_provider(
        "text/event-stream",
        [pushes, stream](std::size_t, httplib::DataSink& sink) {
          std::optional<PushLog::Batch> batch =
              pushes->Next(stream, std::chrono::steady_clock::now() + kKeepAliveEvery);
          if (!batch) {
            sink.done();
            return true;
          }
          if (!sink.write(batch->text.data(), batch->text.size())) return false;
          pushes->Delivered(stream, batch->upTo);
          return true;
        },
        [pushes, stream](bool) { pushes->CloseStream(stream); });
  });

  server.Post(R"(/call/([A-Za-z][A-Za-z0-9_]{0,63}))",
              [&bridge, &dispatcher, pushes](const httplib::Request& req, httplib::Response& res) {
                const std::string name = req.matches[1];
                const nlohmann::json args = nlohmann::json::parse(req.body, nullptr, false);
                if (args.is_discarded() || !args.is_array()) {
                  return SendText(res, 400, "invalid arguments");
                }
                CallReply reply;
                std::uint64_t seq = 0;
                const bool ran = dispatcher.Run([&] {
                  reply = bridge.Call(name, args);
                  seq = pushes->LastSeq();
                });
                if (!ran) return SendText(res, 503, "browser mode has ended");
                // The page has the call's own pushes before its reply.
                pushes->WaitDelivered(seq, std::chrono::steady_clock::now() + kReplyWait);
                switch (reply.kind) {
                  case CallReply::Kind::kUnknown:
                    return SendText(res, 404, "unknown function " + name);
                  case CallReply::Kind::kRejected:
                    return SendText(res, 400,
                                    reply.failure.empty() ? "invalid arguments" : reply.failure);
                  case CallReply::Kind::kResult:
                    break;
                }
                tarvolin::Result<std::string> body = EncodeScriptJSON(reply.result);
                if (!body) return SendText(res, 500, "internal error");
                // The id of the last event the call pushed, for a page that
                // wants to see it before acting on the reply.
                res.set_header("Tarvolin-Event-Id", std::to_string(seq));
                res.set_content(std::move(*body), "application/json");
              });

  server.Post("/upload", [uploads](const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data()) return SendText(res, 400, "upload: no files");
    std::vector<UploadStore::File> files;
    for (const auto& [field, part] : req.files) {
      if (!part.filename.empty()) files.push_back({part.filename, part.content});
    }
    tarvolin::Result<std::filesystem::path> saved = uploads->Save(files);
    if (!saved) return SendText(res, 400, saved.error().message());
    nlohmann::json reply = {{"ok", true}, {"file", saved->filename().string()}};
    res.set_content(reply.dump(), "application/json");
  });
}

}  // namespace

tarvolin::Result<void> ServeBrowser(Bridge& bridge, const ServeOptions& options,
                                    StopToken stop) {
  const std::shared_ptr<logs::Logger> log = options.log ? options.log : logs::Logger::Discard();
  tarvolin::Result<std::string> token = RandomHex(16);
  if (!token) return Fail(token.error().Wrap("serve"));
  tarvolin::Result<std::unique_ptr<UploadStore>> store = UploadStore::Create();
  if (!store) return Fail(store.error());
  const std::shared_ptr<UploadStore> uploads = std::move(*store);
  const auto pushes = std::make_shared<PushLog>();

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_payload_max_length(kMaxBody);
  // An idle kept-alive connection holds its worker until this runs out, and
  // stopping waits for every worker; loopback connections are cheap to redo.
  server.set_keep_alive_timeout(1);
  // Small writes go out at once (see the simulator's server): a call's reply
  // and each pushed event would otherwise wait for a delayed acknowledgement.
  server.set_tcp_nodelay(true);
  const std::string& host = options.address.host;
  int port = options.address.port;
  if (port == 0) {
    port = server.bind_to_any_port(host);
  } else if (!server.bind_to_port(host, port)) {
    port = -1;
  }
  if (port <= 0) {
    uploads->Close();
    return Fail("serve: cannot listen on " + Authority(host, options.address.port));
  }
  const RequestGuard guard(*token, Authority(host, static_cast<std::uint16_t>(port)));

  server.set_pre_routing_handler([&guard](const httplib::Request& req, httplib::Response& res) {
    std::string origin;
    const bool hasOrigin = req.has_header("Origin");
    if (hasOrigin) origin = req.get_header_value("Origin");
    if (guard.Allows(req.get_param_value("token"), req.get_header_value("Host"),
                     hasOrigin ? std::optional<std::string_view>(origin) : std::nullopt)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    SendText(res, 403, "forbidden");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
  });

  Dispatcher dispatcher;
  AddRoutes(server, bridge, dispatcher, pushes, uploads);
  auto attached = std::make_shared<BrowserHost>(pushes, uploads);
  dispatcher.Run([&] {
    bridge.SetHost(attached);
    if (options.start) options.start();
  });

  const std::string url = "http://" + guard.authority() + "/?token=" + *token;
  if (options.announce) {
    options.announce(url);
  } else {
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
  }
  log->Info("browser mode serving", "address", guard.authority());

  Ending ending;
  std::atomic<bool> listenerDone = false;
  StopCallback onStop(stop, [&ending] { ending.Set(); });
  std::jthread listener([&] {
    server.listen_after_bind();
    listenerDone = true;
    ending.Set();
  });
  ending.Wait();

  // Event streams end first, so the server's workers can finish.
  pushes->Close();
  // stop() only acts once listening has begun.
  while (!listenerDone) {
    if (server.is_running()) {
      server.stop();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  listener.join();
  dispatcher.Close();
  uploads->Close();
  log->Info("browser mode stopped");
  if (!stop.stop_requested()) return Fail("serve: the server stopped on its own");
  return {};
}

}  // namespace tarvolin::ui
