#include "client/transport.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace tarvolin::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::string_view kCancelled = "call cancelled";
constexpr std::string_view kDeadlinePassed = "deadline passed";

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Dialled(const std::string& address, int port) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// An HTTP method is a token of capital letters; anything else would let the
// caller write into the request line.
bool ValidMethod(std::string_view method) {
  return !method.empty() &&
         std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

struct BodySink {
  CURL* easy = nullptr;
  std::string body;
  bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t len = size * count;
  // A reply of a large cluster is a megabyte or more: taken at its announced
  // length it is written once, not copied through every doubling.
  if (sink->body.empty()) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      sink->body.reserve(std::min(static_cast<size_t>(announced), kMaxReplyBytes + 1));
    }
  }
  const size_t room = kMaxReplyBytes + 1 - sink->body.size();
  sink->body.append(data, std::min(len, room));
  if (sink->body.size() > kMaxReplyBytes) {
    sink->tooLarge = true;
    return 0;  // Ends the transfer: nothing more is read.
  }
  return len;
}

CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  auto* slot = static_cast<Slot*>(user);
  return ConfigureContext(static_cast<SSL_CTX*>(sslContext), *slot->tls, &slot->progress)
             ? CURLE_OK
             : CURLE_SSL_CERTPROBLEM;
}

bool IsVerificationFailure(CURLcode rc) {
  return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_ISSUER_ERROR ||
         rc == CURLE_SSL_INVALIDCERTSTATUS || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

long ClampMs(steady_clock::duration d) {
  const auto ms = std::chrono::ceil<milliseconds>(d).count();
  return static_cast<long>(std::max<decltype(ms)>(ms, 1));
}

class Headers {
 public:
  explicit Headers(bool hasBody) {
    Add("Accept: application/json");
    // Without a body, libcurl would announce a form for a POST or PUT.
    Add(hasBody ? "Content-Type: application/json" : "Content-Type:");
    Add("Expect:");  // no 100-continue round trip for larger bodies
  }
  ~Headers() { curl_slist_free_all(list_); }
  Headers(const Headers&) = delete;
  Headers& operator=(const Headers&) = delete;
  curl_slist* get() const { return list_; }

 private:
  void Add(const char* line) {
    if (curl_slist* next = curl_slist_append(list_, line)) list_ = next;
  }
  curl_slist* list_ = nullptr;
};

}  // namespace

Transport::Transport(TransportOptions options)
    : options_(std::move(options)),
      base_("https://" + std::string(kServerName) + ":" + std::to_string(options_.port)),
      dialled_(Dialled(options_.address, options_.port)) {
  GlobalInit();
  // Every URL names "localhost"; the connection goes to the real address.
  const std::string rule =
      std::string(kServerName) + ":" + std::to_string(options_.port) + ":" + dialled_;
  connectTo_ = curl_slist_append(nullptr, rule.c_str());
}

Transport::~Transport() { curl_slist_free_all(connectTo_); }

namespace {

struct TransferEnd {
  CURLcode rc = CURLE_OK;
  bool cancelled = false;
  bool deadlinePassed = false;
};

// Runs the transfer on the slot's own multi handle until it ends, the caller
// cancels or the deadline passes. Cancelling wakes the wait at once.
TransferEnd Drive(Slot& slot, const Context& ctx, SteadyTime deadline) {
  TransferEnd end;
  curl_multi_add_handle(slot.multi, slot.easy);
  CURLM* multi = slot.multi;
  StopCallback wake(ctx.token(), [multi] { curl_multi_wakeup(multi); });
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      end.rc = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) end.rc = msg->data.result;
      }
      break;
    }
    if (ctx.Cancelled()) {
      end.cancelled = true;
      break;
    }
    const auto now = steady_clock::now();
    if (now >= deadline || ctx.Expired()) {
      end.deadlinePassed = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(ClampMs(deadline - now)), nullptr);
  }
  // Removing an unfinished transfer closes its connection.
  curl_multi_remove_handle(multi, slot.easy);
  return end;
}

}  // namespace

void Transport::Configure(Slot& slot, const HttpRequest& request, const std::string& url,
                          const std::string& method, curl_slist* headers, void* sink,
                          char* errorText) const {
  CURL* easy = slot.easy;
  curl_easy_reset(easy);
  const steady_clock::duration remaining = request.deadline - steady_clock::now();

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo_);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  // Neither proxy variables of the environment nor the system's authorities
  // play any part.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Every new connection makes a full handshake. A server that checks client
  // certificates but set no session ID context answers a resumption attempt
  // with an alert, which would read as a refused certificate.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &slot);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                   static_cast<long>(ConnectionPool::kIdleTimeout.count()));
  // Busy or not, a connection is replaced once it is this old, so that the
  // cluster sees the certificate again in a new handshake.
  curl_easy_setopt(easy, CURLOPT_MAXLIFETIME_CONN,
                   static_cast<long>(options_.connectionLife.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   std::min(ClampMs(remaining), ClampMs(options_.connectTimeout)));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ClampMs(remaining));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, sink);

  static const std::string kEmpty;
  const std::string& body = request.body != nullptr ? *request.body : kEmpty;
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST" || method == "PUT" || request.body != nullptr) {
    // A POST or PUT without a body still says so: "Content-Length: 0".
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  }
  if (method != "GET" && method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

Exchange Transport::Send(const Context& ctx, const HttpRequest& request) {
  Exchange ex;
  const std::string url = base_ + std::string(request.path);
  const std::string method(request.method);
  const auto describe = [&](std::string_view detail) {
    return method + " \"" + url + "\": " + std::string(detail);
  };
  if (!ValidMethod(method)) {
    ex.invalidRequest = true;
    return ex;
  }
  if (ctx.Cancelled()) {
    ex.error = TransportError{.text = describe(kCancelled)};
    return ex;
  }
  if (steady_clock::now() >= request.deadline || ctx.Expired()) {
    ex.error = TransportError{.timedOut = true, .text = describe(kDeadlinePassed)};
    return ex;
  }

  std::unique_ptr<Slot> slot = pool_.Take();
  if (slot == nullptr) {
    ex.error = TransportError{.text = describe("cannot create a connection handle")};
    return ex;
  }
  slot->tls = &options_.tls;
  slot->progress.StartCall();
  BodySink sink{.easy = slot->easy, .body = {}, .tooLarge = false};
  char errorText[CURL_ERROR_SIZE] = {};
  Headers headers(request.body != nullptr);
  Configure(*slot, request, url, method, headers.get(), &sink, errorText);

  const TransferEnd end = Drive(*slot, ctx, request.deadline);

  long status = 0;
  curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &status);
  long osErrno = 0;
  curl_easy_getinfo(slot->easy, CURLINFO_OS_ERRNO, &osErrno);
  const bool refused = slot->progress.refused();
  const std::optional<int> alert = slot->progress.alert();
  // The error buffer, header list and sink live on this call's stack.
  curl_easy_setopt(slot->easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(slot->easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(slot->easy, CURLOPT_WRITEDATA, nullptr);
  slot->tls = nullptr;
  pool_.Give(std::move(slot));

  ex.reply.status = static_cast<int>(status);
  ex.reply.tooLarge = sink.tooLarge;
  ex.reply.body = std::move(sink.body);
  if (end.cancelled) {
    ex.error = TransportError{.text = describe(kCancelled)};
    return ex;
  }
  if (end.deadlinePassed) {
    ex.error = TransportError{.timedOut = true, .text = describe(kDeadlinePassed)};
    return ex;
  }
  if (end.rc == CURLE_OK || ex.reply.tooLarge) return ex;
  if (end.rc == CURLE_URL_MALFORMAT) {
    ex.invalidRequest = true;
    return ex;
  }

  // Texts in the form the classification shortens: the last part after
  // ": " is what the operator reads.
  std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(end.rc);
  if (end.rc == CURLE_COULDNT_CONNECT) {
    detail = "dial tcp " + dialled_ + ": connect: " +
             (osErrno != 0 ? std::system_category().message(static_cast<int>(osErrno)) : detail);
  } else if (end.rc == CURLE_COULDNT_RESOLVE_HOST) {
    detail = "dial tcp: lookup " + options_.address + ": no such host";
  }
  ex.error = TransportError{
      .serverUntrusted = IsVerificationFailure(end.rc),
      .certificateRefused = refused,
      .alert = alert,
      .timedOut = end.rc == CURLE_OPERATION_TIMEDOUT || steady_clock::now() >= request.deadline,
      .text = describe(detail)};
  return ex;
}

}  // namespace tarvolin::client
