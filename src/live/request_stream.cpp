#include "live/request_stream.h"

#include <algorithm>

namespace tarvolin::live {

std::vector<model::RequestLine> RequestStream::Apply(const model::RequestsPage& page) {
  if (paused_) return {};
  if (page.Truncated) sampled_ = true;
  cursor_ = std::max(cursor_, page.NextAfterMs);
  if (page.Lines.empty()) return {};

  const size_t take = std::min(page.Lines.size(), kMaxLines);
  if (page.Lines.size() > kMaxLines) sampled_ = true;
  std::vector<model::RequestLine> taken(page.Lines.begin(), page.Lines.begin() + static_cast<ptrdiff_t>(take));

  // Held lines falling off the far end is the bound at work, not skipping:
  // every one of them was shown before it went.
  // The held list is shared with snapshots, so the new one is built beside
  // it and replaces it whole.
  const size_t keepOld = std::min(lines_->size(), kMaxLines - take);
  auto lines = std::make_shared<std::vector<model::RequestLine>>();
  lines->reserve(take + keepOld);
  lines->insert(lines->end(), taken.begin(), taken.end());
  lines->insert(lines->end(), lines_->begin(), lines_->begin() + static_cast<ptrdiff_t>(keepOld));
  lines_ = Shared<std::vector<model::RequestLine>>(std::move(lines));
  return taken;
}

void RequestStream::SetFilters(model::RequestFilters filters) {
  filters_ = std::move(filters);
  lines_ = {};
  cursor_ = 0;
  sampled_ = false;
}

void RequestStream::SetPaused(bool paused) {
  if (paused_ && !paused) cursor_ = 0;
  paused_ = paused;
}

}  // namespace tarvolin::live
