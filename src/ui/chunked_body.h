// A request body in the chunked transfer coding, decoded as it arrives
// within a limit of its decoded size: a chunk that would pass the limit is
// refused from its size line, before any of its data is read. Browser mode's
// server reads bodies with it when a client sends no Content-Length.
#pragma once

#include <cstddef>
#include <string>

namespace tarvolin::ui {

class ChunkedBody {
 public:
  explicit ChunkedBody(std::size_t maxBody) : maxBody_(maxBody) {}

  enum class State {
    kMore,      // give it more bytes
    kDone,      // the body ended; what follows it stays in `in`
    kTooLarge,  // 413
    kBad,       // 400: not the chunked coding, or a line past its limit
  };

  // Takes what it can use from the front of `in` and appends the decoded
  // bytes to `body`.
  State Feed(std::string& in, std::string& body);

  static constexpr std::size_t kMaxLine = 1024;          // a size line with its extensions
  static constexpr std::size_t kMaxTrailers = 8 << 10;  // the trailer section

 private:
  enum class Phase { kSize, kData, kDataEnd, kTrailers };

  const std::size_t maxBody_;
  Phase phase_ = Phase::kSize;
  std::size_t left_ = 0;      // kData: bytes of the current chunk still to come
  std::size_t trailers_ = 0;  // kTrailers: bytes read so far
};

}  // namespace tarvolin::ui
