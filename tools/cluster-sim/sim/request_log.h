// The simulated request stream: request lines drawn as time passes, kept in a
// ring of fixed size (so memory stays flat however long the simulator runs),
// and read with the "after" cursor, the five filters and truncation of the
// requests endpoint. Not thread-safe: the cluster's mutex guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/requests.h"
#include "sim/rng.h"

namespace tarvolin::sim {

// One request in compact form; the texts come from fixed word tables.
struct StoredRequest {
  int64_t TsMs = 0;
  int64_t Bytes = 0;
  int32_t Node = 0;  // index into the node names given to Query
  int32_t DurationMs = 0;
  uint16_t Client = 0;
  uint16_t User = 0;  // 0: no authenticated user
  uint16_t Site = 0;
  int16_t Status = 0;
  uint8_t Method = 0;
  uint8_t NodeSite = 0;  // site of the node, for the client address
};

// Why a filter set was refused, or nothing when it is usable.
std::optional<std::string> CheckFilters(const model::RequestFilters& filters);

class RequestLog {
 public:
  explicit RequestLog(size_t capacity);

  // Draws one request served by node `node` (on site `site`) at `tsMs`;
  // `anonymous` nodes let users through without authentication.
  static StoredRequest Draw(Rng& rng, int64_t tsMs, int32_t node, int site, bool anonymous);

  // Lines must be added in ascending time.
  void Add(const StoredRequest& line);

  // Every line up to `frontierMs` - 1 has been added: later lines are newer.
  void SetFrontier(int64_t frontierMs) { frontierMs_ = frontierMs; }

  // Matching lines newer than `afterMs` (the last 10 s without a cursor),
  // newest first, at most `max` of them. "truncated" is set when more matched
  // or when lines after the cursor have already left the ring. The filters
  // must have passed CheckFilters.
  model::RequestsPage Query(std::optional<int64_t> afterMs, int max,
                            const model::RequestFilters& filters,
                            const std::vector<std::string>& nodeNames) const;

  model::RequestLine Expand(const StoredRequest& line,
                            const std::vector<std::string>& nodeNames) const;

  size_t size() const { return count_; }
  size_t capacity() const { return ring_.size(); }

 private:
  const StoredRequest& At(size_t newestFirst) const;

  std::vector<StoredRequest> ring_;  // allocated once
  size_t next_ = 0;                  // slot of the next line
  size_t count_ = 0;
  int64_t droppedUpToMs_ = 0;  // time of the newest line that left the ring
  int64_t frontierMs_ = 0;
};

}  // namespace tarvolin::sim
