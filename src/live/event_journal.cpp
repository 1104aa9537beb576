/*
 * Merges polled event pages, dropping already held IDs, then re-sorts newest first with a stable
 * tie-break and trims to kMaxEvents. Apply and Clear both end in updateVisible, which builds a new
 * vector for visible_, so snapshots holding the old one do not see the change. ids_ must stay the
 * set of non-empty IDs in events_, so trimmed events give their IDs back.
 */
#include "live/event_journal.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace tarvolin::live {

size_t EventJournal::Apply(const model::EventsPage& page) {
  size_t added = 0;
  for (const model::ClusterEvent& e : page.Events) {
    // Empty IDs bypass the set; insert reporting false means the ID is already held.
    if (!e.ID.empty() && !ids_.insert(e.ID).second) continue;
    events_.push_back(e);
    ++added;
  }
  // The cursor moves forward even when every event was a duplicate, and never moves back.
  since_ = std::max(since_, page.NextSinceMs);
  if (added == 0) return 0;  // still sorted and within the bound

  // Newest first; among equal times the earlier position wins, so events
  // held before stay ahead of the new ones (a stable order by time).
  std::vector<size_t> order(events_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting indices with the index as tie-break gives a stable order: a held event at index 0 and
  // a new one at index 3 with equal TsMs keep that order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (events_[a].TsMs != events_[b].TsMs) return events_[a].TsMs > events_[b].TsMs;
    return a < b;
  });
  const size_t keep = std::min(order.size(), kMaxEvents);
  for (size_t i = keep; i < order.size(); ++i) {
    const std::string& id = events_[order[i]].ID;
    if (!id.empty()) ids_.erase(id);
  }
  std::vector<model::ClusterEvent> sorted;
  sorted.reserve(keep);
  for (size_t i = 0; i < keep; ++i) sorted.push_back(std::move(events_[order[i]]));
  events_ = std::move(sorted);
  updateVisible();
  return added;
}

void EventJournal::updateVisible() {
  auto visible = std::make_shared<std::vector<model::ClusterEvent>>();
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(*visible),
               [&](const model::ClusterEvent& e) { return e.TsMs > clearedBefore_; });
  visible_ = Shared<std::vector<model::ClusterEvent>>(std::move(visible));
}

void EventJournal::Clear() {
  if (events_.empty()) return;
  // front() is the newest event because events_ is kept sorted; max keeps the mark from moving
  // back.
  clearedBefore_ = std::max(clearedBefore_, events_.front().TsMs);
  updateVisible();
}

}  // namespace tarvolin::live
