/*
 * Turns a transport error into the kind and cause the operator reads. classifyTransport checks the
 * flags in a fixed order: a failed server verification outweighs a refused certificate, which
 * outweighs any other alert, then a timeout; only otherwise is the text shortened. AlertName finds
 * an alert's name by binary search, and shortCause keeps what follows a text's last ": ".
 */
#include "client/transport_error.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "client/kinds.h"

namespace tarvolin::client {
namespace {

// The alert descriptions of TLS 1.2 and 1.3, in the order of their numbers.
constexpr std::pair<int, std::string_view> kAlertNames[] = {
    {0, "close_notify"},
    {10, "unexpected_message"},
    {20, "bad_record_mac"},
    {21, "decryption_failed"},
    {22, "record_overflow"},
    {30, "decompression_failure"},
    {40, "handshake_failure"},
    {41, "no_certificate"},
    {42, "bad_certificate"},
    {43, "unsupported_certificate"},
    {44, "certificate_revoked"},
    {45, "certificate_expired"},
    {46, "certificate_unknown"},
    {47, "illegal_parameter"},
    {48, "unknown_ca"},
    {49, "access_denied"},
    {50, "decode_error"},
    {51, "decrypt_error"},
    {60, "export_restriction"},
    {70, "protocol_version"},
    {71, "insufficient_security"},
    {80, "internal_error"},
    {86, "inappropriate_fallback"},
    {90, "user_canceled"},
    {100, "no_renegotiation"},
    {109, "missing_extension"},
    {110, "unsupported_extension"},
    {111, "certificate_unobtainable"},
    {112, "unrecognized_name"},
    {113, "bad_certificate_status_response"},
    {114, "bad_certificate_hash_value"},
    {115, "unknown_psk_identity"},
    {116, "certificate_required"},
    {120, "no_application_protocol"},
};

}  // namespace

TransportClass classifyTransport(const TransportError& err) {
  if (err.serverUntrusted) return {kKindServerUntrusted, std::string(kCauseServerUntrusted)};
  if (err.certificateRefused) return {kKindClientRejected, std::string(kCauseClientRejected)};
  // The alert's number becomes its name, e.g. 40 gives "handshake_failure"; the kind stays
  // unreachable.
  if (err.alert) return {kKindUnreachable, AlertCause(AlertName(*err.alert))};
  if (err.timedOut) return {kKindUnreachable, std::string(kCauseTimeout)};
  return {kKindUnreachable, shortCause(err.text)};
}

std::string AlertName(int description) {
  // lower_bound needs kAlertNames kept in ascending order of number; a number not in it, such as
  // 200, gives "alert 200".
  const auto* it = std::lower_bound(std::begin(kAlertNames), std::end(kAlertNames), description,
                                    [](const auto& entry, int d) { return entry.first < d; });
  if (it != std::end(kAlertNames) && it->first == description) return std::string(it->second);
  return "alert " + std::to_string(description);
}

std::string shortCause(std::string_view text) {
  const size_t sep = text.rfind(": ");
  // With no separator, or one at the very end, the whole text is kept rather than an empty cause.
  if (sep == std::string_view::npos || sep + 2 == text.size()) return std::string(text);
  const std::string_view tail = text.substr(sep + 2);
  if (text.find("dial tcp") != std::string_view::npos) {
    return "connection failed: " + std::string(tail);
  }
  return std::string(tail);
}

}  // namespace tarvolin::client
