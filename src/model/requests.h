// The live stream of proxied requests: one page of request lines from the
// "requests" endpoint, and the filters the operator sets on the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::model {

struct RequestLine {
  int64_t TsMs = 0;        // "ts_ms"
  std::string Node{};      // "node"
  std::string Client{};    // "client"
  std::string User{};      // "user"
  std::string Method{};    // "method"
  std::string Site{};      // "site"
  int Status = 0;          // "status": HTTP status
  int64_t Bytes = 0;       // "bytes"
  int64_t DurationMs = 0;  // "duration_ms": duration

  bool operator==(const RequestLine&) const = default;
};

// Reply of the "requests" endpoint.
struct RequestsPage {
  std::vector<RequestLine> Lines{};  // "lines"
  int64_t NextAfterMs = 0;           // "next_after_ms": cursor for the next call
  bool Truncated = false;            // "truncated": more lines matched than were sent
  int64_t Scanned = 0;               // "scanned": log lines the cluster examined

  bool operator==(const RequestsPage&) const = default;
};

// Filters of the request stream; each is left out of the JSON when empty.
struct RequestFilters {
  std::string Node{};    // "node"
  std::string Client{};  // "client"
  std::string User{};    // "user"
  std::string Site{};    // "site"
  std::string Status{};  // "status": a status such as 404 or a class such as 5xx

  // True when all five filters are empty.
  bool IsZero() const;

  bool operator==(const RequestFilters&) const = default;
};

}  // namespace tarvolin::model
