// The cluster events seen during a session, accumulated across polls of the
// "events" endpoint: newest first, at most 1000, each event ID held once.
// The session feeds it under its mutex and sends Since back as the next
// cursor; the events view shows Visible, and its clear button calls Clear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/shared_value.h"
#include "live/observation.h"
#include "model/events.h"

namespace tarvolin::live {

class EventJournal {
 public:
  static constexpr size_t kMaxEvents = 1000;

  // Adds the page's events not held yet (events without ID are always
  // added), moves the cursor forward, keeps the newest 1000 and returns how
  // many events were added, counting any dropped again at once.
  size_t Apply(const model::EventsPage& page);

  // The events newer than ClearedBefore, newest first; never null. Shared:
  // replaced whole on every change, never changed.
  const Shared<std::vector<model::ClusterEvent>>& Visible() const { return visible_; }

  // Hides every event held so far; nothing is deleted, so an event newer
  // than the newest one held shows again.
  void Clear();

  // Newest first.
  const std::vector<model::ClusterEvent>& Events() const { return events_; }
  // The "since_ms" of the next poll.
  int64_t Since() const { return since_; }
  // Events at or before this time (ms since the epoch) are hidden.
  int64_t ClearedBefore() const { return clearedBefore_; }

  // Freshness of the journal; written by the session.
  Observation<> Obs;

 private:
  std::vector<model::ClusterEvent> events_;
  int64_t since_ = 0;
  int64_t clearedBefore_ = 0;
  std::unordered_set<std::string> ids_;  // the non-empty IDs of events_
  Shared<std::vector<model::ClusterEvent>> visible_;

  void updateVisible();
};

}  // namespace tarvolin::live
