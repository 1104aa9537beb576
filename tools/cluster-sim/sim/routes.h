// The console API of the simulated service, without sockets: one request in,
// one reply out. Dispatches every route under "/tarvolin/console/" to the
// cluster, wraps the answer in the reply envelope, checks the caller's right
// to the console, hides the routes of features the cluster does not offer,
// and applies the faults asked for. The HTTPS server feeds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/cluster.h"
#include "sim/faults.h"

namespace tarvolin::sim {

inline constexpr char kAPIPrefix[] = "/tarvolin/console/";
// The right an access certificate needs to use the console API.
inline constexpr char kConsoleRight[] = "HA";

// Who is calling, from the client certificate's metadata.
struct Peer {
  std::string Username;
  std::vector<std::string> Rights;
};

struct ApiRequest {
  std::string Method;
  std::string Path;                          // without the query
  std::map<std::string, std::string> Query;  // decoded; the first of repeated keys
  std::string Body;
  Peer From;
};

struct ApiReply {
  int Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
  std::chrono::milliseconds Delay{0};  // wait this long before answering
  Drop DropConnection = Drop::kNone;
};

// The envelope of every reply.
nlohmann::json SuccessEnvelope(nlohmann::json data);
nlohmann::json FailureEnvelope(const ApiFailure& failure);

class Routes {
 public:
  // Both must outlive the routes. `hostile`: every free text of every reply
  // carries the payloads of hostile.h.
  Routes(Cluster& cluster, Faults& faults, bool hostile = false)
      : cluster_(cluster), faults_(faults), hostile_(hostile) {}

  ApiReply Handle(const ApiRequest& req);

 private:
  struct Outcome;  // the answer of a route before faults
  // `id` is the rule or node ID of the path, when the route has one.
  Outcome Dispatch(const ApiRequest& req, const std::string& route, std::optional<int64_t> id);

  Cluster& cluster_;
  Faults& faults_;
  const bool hostile_;
};

}  // namespace tarvolin::sim
