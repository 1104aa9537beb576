// What a session asks of its cluster: one method per endpoint. Client is the
// real one (HTTPS with mutual TLS); tests of the session give it a fake. All
// methods are safe from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "model/actions.h"
#include "model/cluster_settings.h"
#include "model/distribution.h"
#include "model/events.h"
#include "model/history.h"
#include "model/itcharter.h"
#include "model/kerberos.h"
#include "model/node_metrics.h"
#include "model/requests.h"
#include "model/session.h"
#include "model/summary.h"

namespace tarvolin::client {

// The session record and how long the call took (the round trip).
struct TimedSession {
  model::Session Session;
  std::chrono::steady_clock::duration Duration{};
};

enum class MoveDirection { Up, Down };

class Api {
 public:
  virtual ~Api() = default;

  // Closes the idle connections. Later calls open new ones.
  virtual void Close() = 0;

  virtual Result<TimedSession> GetSession(const Context& ctx) const = 0;
  virtual Result<model::Summary> GetSummary(const Context& ctx) const = 0;
  virtual Result<model::EventsPage> GetEvents(const Context& ctx, int64_t sinceMs,
                                              int limit) const = 0;
  virtual Result<model::RequestsPage> GetRequests(const Context& ctx, int64_t afterMs, int max,
                                                  const model::RequestFilters& filters) const = 0;
  virtual Result<model::History> GetHistory(const Context& ctx, std::string_view range) const = 0;
  virtual Result<model::Settings> GetSettings(const Context& ctx) const = 0;
  virtual Result<model::NodeMetricsPage> GetNodeMetrics(const Context& ctx,
                                                        int64_t nodeID) const = 0;
  virtual Result<model::DistributionPage> GetDistribution(const Context& ctx) const = 0;
  // Rule ID 0 creates the rule and returns the new ID; a valid ID updates
  // that rule and returns the same ID.
  virtual Result<int64_t> SaveRule(const Context& ctx, int64_t ruleID,
                                   const model::DistRuleInput& input) const = 0;
  virtual Result<void> DeleteRule(const Context& ctx, int64_t ruleID) const = 0;
  virtual Result<void> MoveRule(const Context& ctx, int64_t ruleID,
                                MoveDirection direction) const = 0;
  virtual Result<model::ApplyResult> ApplyDistribution(const Context& ctx) const = 0;
  virtual Result<model::ITCharterPage> GetITCharter(const Context& ctx) const = 0;
  virtual Result<model::KerberosRecheck> RecheckKerberos(const Context& ctx) const = 0;
  virtual model::ActionOutcome NodeAction(const Context& ctx, int64_t nodeID,
                                          const model::ActionRequest& request) const = 0;
  virtual model::ActionOutcome LeaveADEmergency(const Context& ctx, int64_t nodeID) const = 0;
};

}  // namespace tarvolin::client
