/*
 * Builds the cluster client and runs every call through one path: Do times and logs the call, and
 * doRaw sends it and judges the reply. New checks the options, falls back to a default timeout,
 * connection life and logger, and builds TLS material from the certificate and the cluster
 * authority. doRaw turns each failure into a ClassifiedError labelled with the call's label and
 * the client's target. It checks the request encoding, then the transport result, the 403 status,
 * the envelope, the frame and HTTP status, secret fields and finally the data.
 */
#include "client/client.h"

#include <cstdio>

#include "client/envelope.h"
#include "client/kinds.h"
#include "client/transport.h"

namespace tarvolin::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::string_view kNoAuthority =
    "the certificate bundle does not contain the cluster authority";

// `text` in double quotes with backslash escapes, so that an address holding
// control characters or quotes reads unambiguously in an error text.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        // Other C0 controls and DEL become hex escapes, so byte 0x01 becomes \x01; bytes 0x80 and
        // above are copied unchanged.
        if (c < 0x20 || c == 0x7F) {
          char hex[5];
          // Five chars fit the backslash, "x", two hex digits and the terminator.
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

std::string_view FailureKind(int status, const std::string& code) {
  // A 404 that carries an envelope code counts as a conflict; a 404 without one, like any other
  // status not listed here, is a server error.
  if (status == 409 || (status == 404 && !code.empty())) return kKindConflict;
  if (status == 400) return kKindBadResponse;
  return kKindServerError;
}

}  // namespace

Result<std::shared_ptr<Client>> Client::New(Options options) {
  // The authority is checked before the address, so a client with neither reports the missing
  // authority.
  if (!options.ClusterCA) return Fail(std::string(kNoAuthority));
  if (options.Address.empty() || options.Port < 1 || options.Port > 65535) {
    return Fail("invalid cluster address " + Quote(options.Address) + ":" +
                std::to_string(options.Port));
  }
  // A zero or negative timeout takes the default; the same value then serves as the connect
  // timeout and the per-call limit.
  const milliseconds timeout =
      options.Timeout > milliseconds::zero() ? options.Timeout : kDefaultTimeout;
  std::shared_ptr<logs::Logger> log =
      options.Logger ? std::move(options.Logger) : logs::Logger::Discard();

  auto material = TlsMaterialOf(options.Certificate, *options.ClusterCA);
  // When TLS material cannot be built from the certificate and the authority, the error is the
  // same kNoAuthority text.
  if (!material) return Fail(std::string(kNoAuthority));
  TransportOptions transport{.address = options.Address,
                             .port = options.Port,
                             .connectTimeout = timeout,
                             .connectionLife = options.ConnectionLife > std::chrono::seconds::zero()
                                                   ? options.ConnectionLife
                                                   : kDefaultConnectionLife,
                             .tls = std::move(*material)};
  return std::shared_ptr<Client>(new Client(std::make_unique<Transport>(std::move(transport)),
                                            std::move(options.Target), std::move(log), timeout));
}

Client::Client(std::unique_ptr<Transport> transport, std::string target,
               std::shared_ptr<logs::Logger> log, milliseconds timeout)
    : http_(std::move(transport)),
      target_(std::move(target)),
      log_(std::move(log)),
      timeout_(timeout) {}

Client::~Client() = default;

const std::string& Client::base() const { return http_->base(); }

void Client::Close() { http_->CloseIdle(); }

Error Client::refusal(std::string_view what, std::string cause) const {
  return Classified(kKindBadResponse, what, target_, std::move(cause), 0);
}

Result<void> Client::Do(const Context& ctx, const Call& call) const {
  // The timing covers the whole of doRaw: encoding, sending and judging the reply.
  const auto start = steady_clock::now();
  Result<void> result = doRaw(ctx, call);
  const int64_t durationMs =
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();

  std::string outcome(kOutcomeOK);
  if (!result) {
    const std::optional<ClassifiedError> c = AsClassified(result.error());
    // An error that is not classified is logged as bad_response; a classified one shows its kind,
    // followed by ":" and the code when the cluster gave one.
    outcome = c ? c->Kind : std::string(kKindBadResponse);
    if (c && !c->Code.empty()) outcome += ":" + c->Code;
  }
  // Quiet calls log at debug level whatever their result; the others log at info on success and at
  // warn on failure.
  if (call.quiet) {
    log_->Debug("call", "method", call.method, "route", call.path, "target", target_, "duration_ms",
                durationMs, "outcome", outcome);
  } else if (result) {
    log_->Info("call", "method", call.method, "route", call.path, "target", target_, "duration_ms",
               durationMs, "outcome", outcome);
  } else {
    log_->Warn("call", "method", call.method, "route", call.path, "target", target_, "duration_ms",
               durationMs, "outcome", outcome, "error", result.error());
  }
  return result;
}

Result<void> Client::doRaw(const Context& ctx, const Call& call) const {
  const auto fail = [&](std::string_view kind, std::string_view cause, int status) {
    return Fail(Classified(kind, call.label, target_, std::string(cause), status));
  };

  std::string body;
  if (call.request != nullptr) {
    try {
      body = call.request->dump();
    } catch (const nlohmann::json::exception&) {
      // Text that is not UTF-8 cannot be written as JSON.
      return fail(kKindBadResponse, kCauseCannotEncode, 0);
    }
  }

  const Context callCtx =
      ctx.WithTimeout(call.limit > milliseconds::zero() ? call.limit : timeout_);
  const HttpRequest request{.method = call.method,
                            .path = call.path,
                            .body = call.request != nullptr ? &body : nullptr,
                            .deadline = *callCtx.deadline()};
  Exchange ex = http_->Send(callCtx, request);
  if (ex.invalidRequest) return fail(kKindBadResponse, kCauseInvalidRequest, 0);

  const HttpReply& reply = ex.reply;
  const int status = reply.status;
  // Size is checked before the transport error, so an oversized reply is reported as too large
  // even when the transport also failed.
  if (reply.tooLarge) return fail(kKindBadResponse, kCauseTooLarge, status);
  if (ex.error) {
    const TransportClass tc = classifyTransport(*ex.error);
    return fail(tc.kind, tc.cause, status);
  }
  // A 403 fails before the body is read.
  if (status == 403) return fail(kKindNotEntitled, kCauseNotEntitled, status);

  // The envelope, from the one-pass reader of the large replies or from a
  // document tree; `dom` is there only for the latter.
  std::optional<Envelope> dom;
  std::optional<BodyReader::Found> env;
  if (call.body != nullptr) {
    env = call.body->Read(reply.body);
  } else if (dom = Envelope::Parse(reply.body); dom) {
    env = BodyReader::Found{.frame = dom->Frame()};
  }
  if (!env) {
    // Without a readable envelope, 5xx is a server error and 404 means there is no console API;
    // every other status is reported as unreadable.
    if (status >= 500) return fail(kKindServerError, ServerErrorCause(status), status);
    if (status == 404) return fail(kKindBadResponse, kCauseNoConsoleAPI, status);
    return fail(kKindBadResponse, kCauseUnreadable, status);
  }

  const model::ReplyFrame& frame = env->frame;
  // A success flag with a status of 400 or more still fails, and so does a failure flag with
  // status 200.
  if (!frame.success || status >= 400) {
    ClassifiedError c;
    c.Kind = std::string(FailureKind(status, frame.code));
    c.What = std::string(call.label);
    c.Target = target_;
    c.Code = frame.code;
    // An empty cluster message falls back to the text for the HTTP status.
    c.Cause = frame.message.empty() ? HTTPStatusCause(status) : frame.message;
    c.Status = status;
    // Extra data of a failure is a courtesy of the cluster: unreadable data
    // leaves the caller's record as it was.
    if (call.failureData && dom && dom->data() != nullptr) (void)call.failureData(*dom->data());
    return Fail(Error(std::move(c)));
  }

  // A call that wants neither a record nor a reader succeeds without any look at "data".
  if (!call.result && call.body == nullptr) return {};
  // The secret check runs before any decoding, using the tree when there is one and otherwise what
  // the reader found.
  const bool secret = dom ? dom->data() != nullptr && HoldsSecretField(*dom->data()) : env->secret;
  if (secret) return fail(kKindBadResponse, kCauseSecretField, status);
  if (frame.data == model::ReplyData::kAbsent) return fail(kKindBadResponse, kCauseUnexpectedFormat, status);
  // Absent data is a format error, but null data is a success that leaves the caller's record
  // unchanged.
  if (frame.data == model::ReplyData::kNull) return {};
  const Result<void> stored = dom ? call.result(*dom->data()) : call.body->Store();
  // A record that does not decode becomes a bad response with the unexpected-format cause.
  if (!stored) return fail(kKindBadResponse, kCauseUnexpectedFormat, status);
  return {};
}

}  // namespace tarvolin::client
