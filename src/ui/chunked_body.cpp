/*
 * Decodes a chunked request body one piece at a time. Each Feed call walks a small state machine
 * over the unread input: the size line, the chunk data, the line end after the data, then the
 * trailers. It appends the data to the body and erases exactly the bytes it used. A call may stop
 * at any byte; the next call resumes in the saved phase with the saved counts.
 */
#include "ui/chunked_body.h"

#include <algorithm>
#include <string_view>

namespace tarvolin::ui {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkedBody::State ChunkedBody::Feed(std::string& in, std::string& body) {
  std::size_t used = 0;
  // Every return goes through done, which drops the consumed prefix from `in`. Bytes after the
  // last complete step stay for the next call, and so do any bytes after the body's end.
  const auto done = [&](State state) {
    in.erase(0, used);
    return state;
  };
  for (;;) {
    const std::string_view rest = std::string_view(in).substr(used);
    switch (phase_) {
      case Phase::kSize: {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
          return done(rest.size() > kMaxLine ? State::kBad : State::kMore);
        }
        if (end > kMaxLine) return done(State::kBad);
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Extensions after ";" are allowed and ignored.
        const std::string_view digits = line.substr(0, line.find(';'));
        // Fifteen hex digits give at most 2^60 - 1, so the accumulation below cannot overflow a
        // 64-bit size_t.
        if (digits.empty() || digits.size() > 15) return done(State::kBad);
        std::size_t size = 0;
        for (char c : digits) {
          const int d = HexDigit(c);
          if (d < 0) return done(State::kBad);
          size = size * 16 + static_cast<std::size_t>(d);
        }
        used += end + 1;
        // This compares against what is left of the limit instead of adding to body.size(), so the
        // sum cannot wrap. Example: with maxBody_ 1000 and 900 bytes decoded, the size line "65"
        // (101 bytes) is refused.
        if (size > maxBody_ - body.size()) return done(State::kTooLarge);
        left_ = size;
        phase_ = size == 0 ? Phase::kTrailers : Phase::kData;
        break;
      }
      case Phase::kData: {
        const std::size_t take = std::min(left_, rest.size());
        body.append(rest.substr(0, take));
        used += take;
        left_ -= take;
        if (left_ > 0) return done(State::kMore);
        phase_ = Phase::kDataEnd;
        break;
      }
      case Phase::kDataEnd: {
        if (rest.starts_with("\r\n")) {
          used += 2;
        } else if (rest.starts_with("\n")) {
          used += 1;
        } else if (rest.empty() || rest == "\r") {
          return done(State::kMore);
        } else {
          return done(State::kBad);
        }
        phase_ = Phase::kSize;
        break;
      }
      case Phase::kTrailers: {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
          // trailers_ counts only complete trailer lines. A partial line is added here only to
          // refuse an oversized section early.
          return done(trailers_ + rest.size() > kMaxTrailers ? State::kBad : State::kMore);
        }
        trailers_ += end + 1;
        if (trailers_ > kMaxTrailers) return done(State::kBad);
        std::string_view line = rest.substr(0, end);
        used += end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return done(State::kDone);
        break;
      }
    }
  }
}

}  // namespace tarvolin::ui
