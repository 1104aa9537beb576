// A failure below HTTP (connecting, TLS, waiting for or reading the reply) as
// the transport reports it, and its classification into a failure kind with a
// short cause the operator can read. Used by the client for every call.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin::client {

struct TransportError {
  // The server's certificate did not verify: another authority, another name,
  // or not valid.
  bool serverUntrusted = false;
  // The server sent a fatal TLS alert: during the handshake (TLS 1.2) or on
  // the first read after it (TLS 1.3).
  bool alertReceived = false;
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

// First match wins: an untrusted server, a refusal by alert, a timeout, and
// otherwise "unreachable" with the short form of the transport's text.
TransportClass classifyTransport(const TransportError& err);

// The part after the last ": " of `text` (the text itself when there is no
// such part), prefixed with "connection failed: " when the text is about
// dialling, so that a refused connection reads "connection failed: Connection
// refused".
std::string shortCause(std::string_view text);

}  // namespace tarvolin::client
