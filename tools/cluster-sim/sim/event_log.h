// The simulated cluster's event journal: a bounded list of events in strictly
// increasing time, read in pages with a "since" cursor. Not thread-safe: the
// cluster's mutex guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "model/events.h"

namespace tarvolin::sim {

class EventLog {
 public:
  // `idPrefix` makes IDs unique across runs of the simulator.
  EventLog(std::string idPrefix, size_t capacity);

  // Appends an event. Its time is moved forward when needed so that no two
  // events share a time; a "since" cursor therefore never splits a group.
  void Add(int64_t tsMs, std::string node, std::string severity, std::string code,
           std::string message);

  // With `sinceMs` > 0: the oldest `limit` events after it. Otherwise the
  // newest `limit` events. Either way in ascending time; the cursor is the
  // time of the last event sent, or `sinceMs` when none was.
  model::EventsPage Page(int64_t sinceMs, int limit) const;

  size_t size() const { return events_.size(); }

 private:
  const std::string idPrefix_;
  const size_t capacity_;
  std::deque<model::ClusterEvent> events_;
  uint64_t nextId_ = 1;
  int64_t lastTs_ = 0;
};

}  // namespace tarvolin::sim
