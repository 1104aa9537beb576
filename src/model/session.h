// The session record: who the access certificate is on the cluster and which
// optional parts of the console API the cluster offers. The session asks
// HasFeature before it starts the poller or command of an optional endpoint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::model {

// Feature names that the console tests with Session::HasFeature.
inline constexpr std::string_view kFeatureActions = "actions";
inline constexpr std::string_view kFeatureEvents = "events";
inline constexpr std::string_view kFeatureRequests = "requests";
inline constexpr std::string_view kFeatureHistory = "history";
inline constexpr std::string_view kFeatureSettings = "settings";
inline constexpr std::string_view kFeatureDistribution = "distribution";
inline constexpr std::string_view kFeatureITCharter = "itcharter";
inline constexpr std::string_view kFeatureNodeMetrics = "node_metrics";
inline constexpr std::string_view kFeatureKerberosRecheck = "kerberos_recheck";

struct ClusterIdent {
  std::string Name{};            // "name"
  std::string Hostname{};        // "hostname"
  std::string PelorinVersion{};  // "pelorin_version": the cluster's management software
  std::string HAProxyVersion{};  // "haproxy_version"

  bool operator==(const ClusterIdent&) const = default;
};

// Reply of the "session" endpoint.
struct Session {
  int APIVersion = 0;                   // "api_version"
  std::string Username{};               // "username"
  std::vector<std::string> Rights{};    // "rights"
  ClusterIdent Cluster{};               // "cluster"
  int64_t ServerTimeMs = 0;             // "server_time_ms": the cluster's clock when it answered
  std::vector<std::string> Features{};  // "features": optional parts of the API on offer

  // True when Features holds exactly `name`.
  bool HasFeature(std::string_view name) const;

  bool operator==(const Session&) const = default;
};

}  // namespace tarvolin::model
