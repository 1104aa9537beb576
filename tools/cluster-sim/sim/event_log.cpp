/*
 * Keeps the cluster event journal as a deque that drops its oldest entries past capacity, and
 * serves it in pages. Add pushes each event's time past the one before and builds IDs from the
 * prefix and a counter. Events therefore stay sorted by time, which lets Page binary-search its
 * since cursor.
 */
#include "sim/event_log.h"

#include <algorithm>

namespace tarvolin::sim {

EventLog::EventLog(std::string idPrefix, size_t capacity)
    : idPrefix_(std::move(idPrefix)), capacity_(std::max<size_t>(capacity, 1)) {}

void EventLog::Add(int64_t tsMs, std::string node, std::string severity, std::string code,
                   std::string message) {
  // For example, with a last time of 1000, adding 1000 stores 1001 and then adding 900 stores
  // 1002.
  lastTs_ = std::max(tsMs, lastTs_ + 1);
  events_.push_back(model::ClusterEvent{
      .ID = idPrefix_ + "-" + std::to_string(nextId_++),
      .TsMs = lastTs_,
      .Node = std::move(node),
      .Severity = std::move(severity),
      .Code = std::move(code),
      .Message = std::move(message),
  });
  while (events_.size() > capacity_) events_.pop_front();
}

model::EventsPage EventLog::Page(int64_t sinceMs, int limit) const {
  model::EventsPage page;
  page.NextSinceMs = std::max<int64_t>(sinceMs, 0);
  // A limit of 0 or below is treated as 1.
  const size_t want = static_cast<size_t>(std::max(limit, 1));
  auto first = events_.begin();
  auto last = events_.end();
  if (sinceMs > 0) {
    // Finds the first event with a time strictly after sinceMs.
    first = std::upper_bound(events_.begin(), events_.end(), sinceMs,
                             [](int64_t t, const model::ClusterEvent& e) { return t < e.TsMs; });
    if (static_cast<size_t>(last - first) > want) last = first + static_cast<std::ptrdiff_t>(want);
  } else if (events_.size() > want) {
    first = last - static_cast<std::ptrdiff_t>(want);
  }
  page.Events.assign(first, last);
  if (!page.Events.empty()) page.NextSinceMs = page.Events.back().TsMs;
  return page;
}

}  // namespace tarvolin::sim
