// The cluster's event journal as the "events" endpoint returns it, one page
// at a time with the cursor of the next call. The event journal series keeps
// the events between polls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::model {

struct ClusterEvent {
  std::string ID{};        // "id": unique per event
  int64_t TsMs = 0;        // "ts_ms"
  std::string Node{};      // "node"
  std::string Severity{};  // "severity": "info", "warning", "critical", "system", ...
  std::string Code{};      // "code"
  std::string Message{};   // "message"

  bool operator==(const ClusterEvent&) const = default;
};

// Reply of the "events" endpoint.
struct EventsPage {
  std::vector<ClusterEvent> Events{};  // "events"
  int64_t NextSinceMs = 0;             // "next_since_ms": passed as "since_ms" next time

  bool operator==(const EventsPage&) const = default;
};

}  // namespace tarvolin::model
