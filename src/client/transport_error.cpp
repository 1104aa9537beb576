#include "client/transport_error.h"

#include "client/kinds.h"

namespace tarvolin::client {

TransportClass classifyTransport(const TransportError& err) {
  if (err.serverUntrusted) return {kKindServerUntrusted, std::string(kCauseServerUntrusted)};
  if (err.alertReceived) return {kKindClientRejected, std::string(kCauseClientRejected)};
  if (err.timedOut) return {kKindUnreachable, std::string(kCauseTimeout)};
  return {kKindUnreachable, shortCause(err.text)};
}

std::string shortCause(std::string_view text) {
  const size_t sep = text.rfind(": ");
  if (sep == std::string_view::npos || sep + 2 == text.size()) return std::string(text);
  const std::string_view tail = text.substr(sep + 2);
  if (text.find("dial tcp") != std::string_view::npos) {
    return "connection failed: " + std::string(tail);
  }
  return std::string(tail);
}

}  // namespace tarvolin::client
