// Kerberos diagnoses that the cluster attaches to the balancer and to nodes,
// and the reply of a Kerberos recheck. The Kerberos view reads them to show
// what is broken and to generate the repair commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin::model {

// Kinds of failure in KerberosIssue::State; any other value is an unknown failure.
inline constexpr std::string_view kKerberosKinitFailed = "kinit_failed";
inline constexpr std::string_view kKerberosSPNNotRegistered = "spn_not_registered";
inline constexpr std::string_view kKerberosSPNOtherAccount = "spn_other_account";

// One Kerberos diagnosis, on the balancer or on a node.
struct KerberosIssue {
  std::string State{};             // "state": kind of failure
  std::string Principal{};         // "principal": principal of the keytab
  std::string SPN{};               // "spn": service principal name of the proxy
  std::string Keytab{};            // "keytab": keytab file
  std::vector<int> KeytabKvnos{};  // "keytab_kvnos": key versions held in the keytab
  int KDCKvno = 0;                 // "kdc_kvno": key version that Active Directory uses
  std::string Account{};           // "account": account used for the test
  std::string MachineAccount{};    // "machine_account"
  std::string Detail{};            // "detail": raw output of the check
  std::string HelperError{};       // "helper_error"; omitted when empty
  int64_t HelperErrorAtMs = 0;     // "helper_error_at_ms"; omitted when zero
  int64_t CheckedAtMs = 0;         // "checked_at_ms"
  int64_t ReportedAtMs = 0;        // "reported_at_ms": when the result reached the balancer

  bool operator==(const KerberosIssue&) const = default;
};

struct KerberosNodeRecheck {
  int64_t ID = 0;          // "id"
  std::string Name{};      // "name"
  bool Requested = false;  // "requested": the node was asked to check again
  std::string Error{};     // "error"; omitted when empty

  bool operator==(const KerberosNodeRecheck&) const = default;
};

// Reply of a Kerberos recheck.
struct KerberosRecheck {
  bool LBChecked = false;                       // "lb_checked": the balancer checked its keytab again
  std::optional<KerberosIssue> LoadBalancer{};  // "load_balancer", or null; omitted when absent
  std::vector<KerberosNodeRecheck> Nodes{};     // "nodes"
  int64_t CheckedAtMs = 0;                      // "checked_at_ms"

  bool operator==(const KerberosRecheck&) const = default;
};

}  // namespace tarvolin::model
