// The console's only road to the cluster: HTTPS with mutual TLS to the API
// service at the address of the access certificate, trusting nothing but the
// cluster's own authority. Each call unwraps the reply envelope and turns every
// failure into a ClassifiedError; each call is logged once. One Client serves
// all pollers and commands of a session, from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "client/api.h"
#include "client/body_reader.h"
#include "base/error.h"
#include "certificates/bundle.h"
#include "certificates/certificate.h"
#include "logs/logger.h"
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

class Transport;

// Finds the ClassifiedError inside an error returned by the client.
using ::tarvolin::AsClassified;

// The default time limit of one call.
inline constexpr std::chrono::milliseconds kDefaultTimeout{4000};
// The limit of the slow operations: applying the distribution, Kerberos check.
inline constexpr std::chrono::milliseconds kSlowTimeout{90000};
// How long a connection is reused, counted from its handshake. The cluster
// judges the certificate only in the handshake: a connection kept alive for
// ever would carry a revoked certificate on for ever, so every connection
// makes way for a new handshake after this long, in use or not.
inline constexpr std::chrono::seconds kDefaultConnectionLife{30};

struct Options {
  std::string Address;                                 // ServerAddress of the certificate metadata
  int Port = 0;                                        // ServerPort of the metadata, 1 to 65535
  certificates::TLSIdentity Certificate;               // the TLS identity of the bundle
  std::optional<certificates::Certificate> ClusterCA;  // the bundle's authority; required
  std::string Target;                    // label used in messages and logs: "address:port"
  std::shared_ptr<logs::Logger> Logger;  // optional: a discarding logger when absent
  std::chrono::milliseconds Timeout{0};  // default limit of one call; 0 or less means 4 s
  std::chrono::seconds ConnectionLife{0};  // reuse of a connection; 0 or less means 30 s
};

// Reads the "data" member of a reply into a record of the caller's.
using DataReader = std::function<Result<void>(const nlohmann::json& data)>;

// One call as Do and doRaw take it.
struct Call {
  std::string_view method{};                // "GET", "POST", "PUT", "DELETE"
  std::string path{};                       // with its query
  const nlohmann::json* request = nullptr;  // body record; nullptr for none
  DataReader result{};                      // reads the data of a success; empty: not wanted
  BodyReader* body = nullptr;               // or reads the whole body of a large reply in one pass
  DataReader failureData{};                 // reads the data of a failure; its errors are ignored
  std::string_view label{};            // What of any error, such as "refresh of the cluster state"
  bool quiet = false;                  // periodic polls: logged at debug level
  std::chrono::milliseconds limit{0};  // per-call time limit; 0 for the client's
};

class Client final : public Api {
 public:
  // Fails, sending nothing, when the authority is missing or the address or
  // port cannot be dialled.
  static Result<std::shared_ptr<Client>> New(Options options);

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& Target() const { return target_; }
  // "https://localhost:<port>": every request URL names localhost while the
  // bytes go to the real address.
  const std::string& base() const;

  // Closes the idle pooled connections. Later calls open new ones.
  void Close() override;

  // doRaw, then one "call" record in the log. The error is returned as is.
  Result<void> Do(const Context& ctx, const Call& call) const;
  // One request under the earlier of the caller's deadline and the call's
  // limit; every failure is a ClassifiedError of this client's target.
  Result<void> doRaw(const Context& ctx, const Call& call) const;

  // ---- Endpoint operations ------------------------------------------------
  Result<TimedSession> GetSession(const Context& ctx) const override;
  Result<model::Summary> GetSummary(const Context& ctx) const override;
  Result<model::EventsPage> GetEvents(const Context& ctx, int64_t sinceMs, int limit) const override;
  Result<model::RequestsPage> GetRequests(const Context& ctx, int64_t afterMs, int max,
                                          const model::RequestFilters& filters) const override;
  Result<model::History> GetHistory(const Context& ctx, std::string_view range) const override;
  Result<model::Settings> GetSettings(const Context& ctx) const override;
  Result<model::NodeMetricsPage> GetNodeMetrics(const Context& ctx, int64_t nodeID) const override;
  Result<model::DistributionPage> GetDistribution(const Context& ctx) const override;
  // Rule ID 0 creates the rule and returns the new ID; a valid ID updates
  // that rule and returns the same ID.
  Result<int64_t> SaveRule(const Context& ctx, int64_t ruleID,
                           const model::DistRuleInput& input) const override;
  Result<void> DeleteRule(const Context& ctx, int64_t ruleID) const override;
  Result<void> MoveRule(const Context& ctx, int64_t ruleID, MoveDirection direction) const override;
  Result<model::ApplyResult> ApplyDistribution(const Context& ctx) const override;
  Result<model::ITCharterPage> GetITCharter(const Context& ctx) const override;
  Result<model::KerberosRecheck> RecheckKerberos(const Context& ctx) const override;
  model::ActionOutcome NodeAction(const Context& ctx, int64_t nodeID,
                                  const model::ActionRequest& request) const override;
  model::ActionOutcome LeaveADEmergency(const Context& ctx, int64_t nodeID) const override;

 private:
  Client(std::unique_ptr<Transport> transport, std::string target,
         std::shared_ptr<logs::Logger> log, std::chrono::milliseconds timeout);

  // An Error of kind "bad_response" for input refused before sending.
  Error refusal(std::string_view what, std::string cause) const;

  // All constant after New.
  std::unique_ptr<Transport> http_;
  const std::string target_;
  const std::shared_ptr<logs::Logger> log_;
  const std::chrono::milliseconds timeout_;
};

}  // namespace tarvolin::client
