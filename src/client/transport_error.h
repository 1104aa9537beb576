// A failure below HTTP (connecting, TLS, waiting for or reading the reply) as
// the transport reports it, and its classification into a failure kind with a
// short cause the operator can read. Used by the client for every call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::client {

struct TransportError {
  // The server's certificate did not verify: another authority, another name,
  // or not valid.
  bool serverUntrusted = false;
  // The cluster refused the console's certificate: a fatal TLS alert, during
  // the handshake (TLS 1.2) or on the first read after it (TLS 1.3), from a
  // server that had proved to be the cluster and had been shown the
  // certificate.
  bool certificateRefused = false;
  // Any other fatal TLS alert the server sent: its description (0 to 255).
  std::optional<int> alert{};
  // The call's deadline passed, or the network reported a timeout.
  bool timedOut = false;
  // The transport's own description, such as
  // `GET "https://localhost:8443/x": dial tcp 127.0.0.1:8443: connect: Connection refused`.
  std::string text;
};

struct TransportClass {
  std::string_view kind;
  std::string cause;
};

// First match wins: an untrusted server, a refusal by the cluster, another
// fatal alert and a timeout (both "unreachable"), and otherwise "unreachable"
// with the short form of the transport's text.
TransportClass classifyTransport(const TransportError& err);

// The name a TLS alert description has in the protocol, such as
// "handshake_failure"; "alert 201" for one it does not define.
std::string AlertName(int description);

// The part after the last ": " of `text` (the text itself when there is no
// such part), prefixed with "connection failed: " when the text is about
// dialling, so that a refused connection reads "connection failed: Connection
// refused".
std::string shortCause(std::string_view text);

}  // namespace tarvolin::client
