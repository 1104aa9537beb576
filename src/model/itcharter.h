// IT-charter acceptances as the "itcharter" endpoint returns them: the
// charters and the most recent acceptances. The IT charter view shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::model {

struct ITCharterCharter {
  int64_t ID = 0;        // "id"
  std::string Title{};   // "title"
  bool Enabled = false;  // "enabled"
  int64_t Sessions = 0;  // "sessions": acceptances of this charter

  bool operator==(const ITCharterCharter&) const = default;
};

struct ITCharterSession {
  std::string User{};        // "user"
  int64_t CharterID = 0;     // "charter_id"
  int64_t AcceptedAtMs = 0;  // "accepted_at_ms"

  bool operator==(const ITCharterSession&) const = default;
};

// Reply of the "itcharter" endpoint.
struct ITCharterPage {
  bool Enabled = false;                      // "enabled"
  std::vector<ITCharterCharter> Charters{};  // "charters"
  std::vector<ITCharterSession> Sessions{};  // "sessions": most recent acceptances
  int64_t Total = 0;                         // "total": all acceptances
  bool Truncated = false;                    // "truncated": only part of them was sent

  bool operator==(const ITCharterPage&) const = default;
};

}  // namespace tarvolin::model
