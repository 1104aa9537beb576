// The live stream of proxied request lines: each page's lines in front of
// those held before, at most 5000, under the operator's filters, with a
// pause. The session feeds it each poll and sends Cursor back as the next
// "after_ms"; the requests view shows the lines and warns while Sampled is
// set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "live/observation.h"
#include "model/requests.h"

namespace tarvolin::live {

class RequestStream {
 public:
  static constexpr size_t kMaxLines = 5000;

  // Puts up to 5000 of the page's lines in front of those held and returns
  // them; the oldest held lines fall off beyond 5000. Marks the stream
  // Sampled only when lines were skipped: the cluster truncated the page, or
  // the page alone brought more than 5000. While paused nothing changes.
  std::vector<model::RequestLine> Apply(const model::RequestsPage& page);

  // New filters start the stream afresh: no lines, no cursor, not sampled.
  void SetFilters(model::RequestFilters filters);

  // Leaving the pause drops the cursor, so that the stream restarts at the
  // present instead of asking for the lines of the pause.
  void SetPaused(bool paused);

  // The latest page's lines first, each page in the order it came.
  const std::vector<model::RequestLine>& Lines() const { return *lines_; }
  // The "after_ms" of the next poll; 0 leaves it to the cluster.
  int64_t Cursor() const { return cursor_; }
  bool Paused() const { return paused_; }
  const model::RequestFilters& Filters() const { return filters_; }
  // Some lines were skipped since the filters last changed.
  bool Sampled() const { return sampled_; }

  // Freshness of the stream; written by the session.
  Observation<> Obs;

 private:
  // Never null; replaced whole, never changed, so that copies of the stream
  // (every snapshot takes one) share it.
  Shared<std::vector<model::RequestLine>> lines_;
  int64_t cursor_ = 0;
  bool paused_ = false;
  model::RequestFilters filters_;
  bool sampled_ = false;
};

}  // namespace tarvolin::live
