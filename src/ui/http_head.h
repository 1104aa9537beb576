// The head of an HTTP/1.1 request as browser mode's server reads it: found in
// the bytes received so far within limits of size and count (so that a peer
// that never ends its head costs no more than the limit), then parsed
// strictly, and the framing of its body decided before any of it is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarvolin::ui {

struct HeadLimits {
  std::size_t maxLine = 8 << 10;    // the request line
  std::size_t maxBytes = 16 << 10;  // the whole head with its blank line
  std::size_t maxFields = 64;       // header fields
};

enum class HeadScan {
  kMore,           // no end yet, and within the limits
  kComplete,       // the head ends at `HeadFound::size`
  kLineTooLong,    // 414
  kTooLarge,       // 431
  kTooManyFields,  // 431
};

struct HeadFound {
  HeadScan scan;
  std::size_t size = 0;  // kComplete: the bytes of the head, blank line included
};

// Looks for the end of the head at the start of `received` (CRLF or LF line
// ends; blank lines before the request line are skipped, and counted).
HeadFound FindHead(std::string_view received, const HeadLimits& limits);

struct HttpHead {
  std::string method;
  std::string path;   // the target up to "?"
  std::string query;  // after "?", as sent
  bool http10 = false;
  // Names in lower case, values without surrounding blanks, in order.
  std::vector<std::pair<std::string, std::string>> fields;

  // The first field named `lowerName`, if any.
  const std::string* Field(std::string_view lowerName) const;
  // The first query parameter `name`, percent-decoded ("+" is a space).
  std::optional<std::string> Param(std::string_view name) const;
  // Whether the connection stays open after the reply.
  bool KeepAlive() const;
};

// Parses a whole head (as FindHead delimited it). The error's message is
// the reason of a 400 answer.
Result<HttpHead> ParseHead(std::string_view head);

enum class BodyKind {
  kLength,       // `length` bytes follow (0: none)
  kChunked,      // chunks follow (chunked_body.h)
  kUnsupported,  // 501: another transfer coding
  kTooLarge,     // 413: longer than the limit
  kBad,          // 400: a malformed or contradictory length
};

struct BodyFraming {
  BodyKind kind;
  std::size_t length = 0;
};

// How the body after `head` is framed, from its fields alone.
BodyFraming FrameBody(const HttpHead& head, std::size_t maxBody);

}  // namespace tarvolin::ui
