/*
 * Formats the causes that carry an HTTP status or TLS alert name, and packs kind, what, target,
 * cause and status into a ClassifiedError wrapped in an Error, with its Code left at its default.
 */
#include "client/kinds.h"

namespace tarvolin::client {

std::string ServerErrorCause(int status) {
  return "server error (HTTP " + std::to_string(status) + ")";
}

std::string HTTPStatusCause(int status) { return "HTTP " + std::to_string(status); }

std::string AlertCause(std::string_view alertName) {
  return "the server sent the TLS alert \"" + std::string(alertName) +
         "\" before this certificate was checked by the cluster";
}

Error Classified(std::string_view kind, std::string_view what, std::string_view target,
                 std::string cause, int status) {
  ClassifiedError c;
  c.Kind = std::string(kind);
  c.What = std::string(what);
  c.Target = std::string(target);
  c.Cause = std::move(cause);
  // The status is stored as given; these functions neither check it nor change it.
  c.Status = status;
  return Error(std::move(c));
}

}  // namespace tarvolin::client
