// The failure kinds of a cluster call (model/api_errors.h) under the client's
// short names, and the fixed English causes the client writes into a
// ClassifiedError. Callers act on the kinds; the texts appear in
// the error text the operator reads, so they are kept here, in one place.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "model/api_errors.h"

namespace tarvolin::client {

inline constexpr std::string_view kKindUnreachable = model::Name(model::FailureKind::kUnreachable);
inline constexpr std::string_view kKindServerUntrusted =
    model::Name(model::FailureKind::kServerUntrusted);
inline constexpr std::string_view kKindClientRejected =
    model::Name(model::FailureKind::kClientRejected);
inline constexpr std::string_view kKindNotEntitled = model::Name(model::FailureKind::kNotEntitled);
inline constexpr std::string_view kKindConflict = model::Name(model::FailureKind::kConflict);
inline constexpr std::string_view kKindBadResponse = model::Name(model::FailureKind::kBadResponse);
inline constexpr std::string_view kKindServerError = model::Name(model::FailureKind::kServerError);

// The outcome a successful call is logged with; never the kind of an error.
inline constexpr std::string_view kOutcomeOK = "ok";

inline constexpr std::string_view kCauseCannotEncode = "cannot encode request";
inline constexpr std::string_view kCauseInvalidRequest = "invalid request";
inline constexpr std::string_view kCauseTooLarge = "response larger than 8 MB";
inline constexpr std::string_view kCauseNotEntitled =
    "this certificate is not entitled to the Tarvolin console on this server";
inline constexpr std::string_view kCauseNoConsoleAPI =
    "this cluster does not provide the Tarvolin console API";
inline constexpr std::string_view kCauseUnreadable = "unreadable answer from the cluster";
inline constexpr std::string_view kCauseSecretField =
    "the cluster sent a secret field (apikey); refused";
inline constexpr std::string_view kCauseUnexpectedFormat = "unexpected data format";
inline constexpr std::string_view kCauseServerUntrusted =
    "the server certificate is not issued by this cluster's authority";
inline constexpr std::string_view kCauseClientRejected =
    "the cluster refused this certificate (revoked, expired, or replaced)";
inline constexpr std::string_view kCauseTimeout = "no answer before the timeout";

// "server error (HTTP 502)".
std::string ServerErrorCause(int status);
// "HTTP 404".
std::string HTTPStatusCause(int status);
// A fatal TLS alert that is no refusal by the cluster: `the server sent the
// TLS alert "handshake_failure" before this certificate was checked by the
// cluster`.
std::string AlertCause(std::string_view alertName);

// A ClassifiedError wrapped in an Error; the code is left empty.
Error Classified(std::string_view kind, std::string_view what, std::string_view target,
                 std::string cause, int status);

}  // namespace tarvolin::client
