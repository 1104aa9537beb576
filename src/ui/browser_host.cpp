#include "ui/browser_host.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/mutex.h"
#include "ui/browser_page.h"
#include "ui/dispatcher.h"
#include "ui/http_server.h"
#include "ui/push_log.h"
#include "ui/random_token.h"
#include "ui/request_guard.h"
#include "ui/script_json.h"
#include "ui/dropped_certificate.h"
#include "web/page_assets.h"

namespace tarvolin::ui {
namespace {

// The largest body: certificate files dropped on the page or chosen there,
// which reach "dropCertificate" as Base64 (4 bytes for every 3).
constexpr std::size_t kMaxBody =
    (DroppedCertificate::kMaxFiles * DroppedCertificate::kMaxFileBytes + 2) / 3 * 4 + (64 << 10);
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// How long a call's reply waits for its pushes to be written to the open
// event streams; a stalled stream must not hold the page's calls forever.
constexpr auto kReplyWait = std::chrono::seconds(5);
constexpr std::string_view kCallPrefix = "/call/";

std::optional<std::uint64_t> LastEventId(const HttpHead& head) {
  const std::string* text = head.Field("last-event-id");
  if (text == nullptr) return std::nullopt;
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), id);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return id;
}

// A bound function's name in a call's path: a letter, then up to 63
// letters, digits and underscores.
bool IsCallName(std::string_view name) {
  if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

HttpRoute Route(const HttpHead& head) {
  if (head.method == "GET" && head.path == "/") return HttpRoute::kCall;
  if (head.method == "GET" && head.path == "/events") return HttpRoute::kEvents;
  if (head.method == "POST" && head.path.starts_with(kCallPrefix) &&
      IsCallName(std::string_view(head.path).substr(kCallPrefix.size()))) {
    return HttpRoute::kCall;
  }
  return HttpRoute::kNotFound;
}

// Browser mode's Host: pushes become events, SetHTML tells the pages to load
// the document afresh. The page reads the files the operator chooses itself
// and sends them as a drop, so there is no file to pick here. It stays with
// the Bridge after serving ended; the closed log then drops everything.
class BrowserHost final : public Host {
 public:
  explicit BrowserHost(std::shared_ptr<PushLog> pushes) : pushes_(std::move(pushes)) {}

  // Each page asks for the document again, so it gets one rendered for it.
  void SetHTML(std::string) override { pushes_->Append("reload", "null"); }

  void Eval(std::string) override {}

  void Push(std::string_view entryPoint, std::string json) override {
    if (IsEntryPointName(entryPoint)) pushes_->Append(entryPoint, json);
  }

  std::string PickFile(std::string_view) override { return {}; }

  // The browser cannot open a folder of the serving machine: the page is
  // told where the folder is instead.
  void OpenFolder(const std::filesystem::path& folder) override {
    nlohmann::json toast = {{"level", "info"}, {"text", folder.string()}};
    if (tarvolin::Result<std::string> json = EncodeScriptJSON(toast)) Push("__toast", *json);
  }

 private:
  const std::shared_ptr<PushLog> pushes_;
};

// Set once by whichever comes first: a stop request or the server ending.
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

HttpReply Page(Bridge& bridge, Dispatcher& dispatcher, PushLog& pushes, const std::string& policy) {
  std::optional<tarvolin::Result<std::string>> document;
  const bool ran = dispatcher.Run([&] {
    // Events made from here on reach this page through its event stream.
    pushes.MarkDocument();
    document = bridge.RenderDocument();
  });
  if (!ran) return TextReply(503, "browser mode has ended");
  if (!*document) return TextReply(500, "internal error");
  HttpReply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body = WithBrowserScript(std::move(**document));
  reply.fields = {{"Content-Security-Policy", policy}};
  return reply;
}

HttpReply Call(Bridge& bridge, Dispatcher& dispatcher, PushLog& pushes, const std::string& name,
               const std::string& body) {
  const nlohmann::json args = nlohmann::json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_array()) return TextReply(400, "invalid arguments");
  CallReply reply;
  std::uint64_t seq = 0;
  const bool ran = dispatcher.Run([&] {
    reply = bridge.Call(name, args);
    seq = pushes.LastSeq();
  });
  if (!ran) return TextReply(503, "browser mode has ended");
  // The page has the call's own pushes before its reply.
  pushes.WaitDelivered(seq, std::chrono::steady_clock::now() + kReplyWait);
  switch (reply.kind) {
    case CallReply::Kind::kUnknown:
      return TextReply(404, "unknown function " + name);
    case CallReply::Kind::kRejected:
      return TextReply(400, reply.failure.empty() ? "invalid arguments" : reply.failure);
    case CallReply::Kind::kResult:
      break;
  }
  tarvolin::Result<std::string> json = EncodeScriptJSON(reply.result);
  if (!json) return TextReply(500, "internal error");
  HttpReply out;
  out.contentType = "application/json";
  out.body = std::move(*json);
  // The id of the last event the call pushed, for a page that wants to see
  // it before acting on the reply.
  out.fields = {{"Tarvolin-Event-Id", std::to_string(seq)}};
  return out;
}

void Events(PushLog& pushes, const HttpHead& head, StreamSink& sink) {
  const std::uint64_t stream = pushes.OpenStream(LastEventId(head));
  for (;;) {
    std::optional<PushLog::Batch> batch =
        pushes.Next(stream, std::chrono::steady_clock::now() + kKeepAliveEvery);
    if (!batch || !sink.Write(batch->text)) break;
    pushes.Delivered(stream, batch->upTo);
  }
  pushes.CloseStream(stream);
}

}  // namespace

tarvolin::Result<void> ServeBrowser(Bridge& bridge, const ServeOptions& options,
                                    StopToken stop) {
  const std::shared_ptr<logs::Logger> log = options.log ? options.log : logs::Logger::Discard();
  tarvolin::Result<std::string> token = RandomHex(16);
  if (!token) return Fail(token.error().Wrap("serve"));
  const auto pushes = std::make_shared<PushLog>();
  Dispatcher dispatcher;
  const std::string policy = BrowserPagePolicy(web::AppJS());
  // Set before the server starts, read by its connection thread.
  std::optional<RequestGuard> guard;

  HttpHandlers handlers;
  handlers.admit = [&guard](const HttpHead& head) {
    const std::string* host = head.Field("host");
    const std::string* origin = head.Field("origin");
    return guard->Allows(head.Param("token").value_or(""), host ? *host : "",
                         origin ? std::optional<std::string_view>(*origin) : std::nullopt);
  };
  handlers.route = Route;
  handlers.call = [&](const HttpHead& head, std::string body) {
    if (head.path == "/") return Page(bridge, dispatcher, *pushes, policy);
    return Call(bridge, dispatcher, *pushes, head.path.substr(kCallPrefix.size()), body);
  };
  handlers.events = [&pushes](const HttpHead& head, StreamSink& sink) {
    Events(*pushes, head, sink);
  };
  handlers.fields = {{"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"},
                     {"X-Frame-Options", "DENY"}};
  HttpLimits limits;
  limits.maxBody = kMaxBody;

  const std::string& host = options.address.host;
  tarvolin::Result<std::unique_ptr<HttpServer>> server =
      HttpServer::Listen(host, options.address.port, std::move(handlers), limits);
  if (!server) {
    return Fail("serve: cannot listen on " + Authority(host, options.address.port) + ": " +
                server.error().message());
  }
  guard.emplace(*token, Authority(host, (*server)->port()));

  auto attached = std::make_shared<BrowserHost>(pushes);
  dispatcher.Run([&] {
    bridge.SetHost(attached);
    if (options.start) options.start();
  });

  Ending ending;
  (*server)->Start([&ending] { ending.Set(); });
  const std::string url = "http://" + guard->authority() + "/?token=" + *token;
  if (options.announce) {
    options.announce(url);
  } else {
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
  }
  log->Info("browser mode serving", "address", guard->authority());

  StopCallback onStop(stop, [&ending] { ending.Set(); });
  ending.Wait();

  // Event streams end first, so that their threads can finish.
  pushes->Close();
  (*server)->Stop();
  dispatcher.Close();
  log->Info("browser mode stopped");
  if (!stop.stop_requested()) return Fail("serve: the server stopped on its own");
  return {};
}

}  // namespace tarvolin::ui
