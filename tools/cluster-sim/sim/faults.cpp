/*
 * Holds the fault settings of the simulated service behind one mutex. It keeps the features
 * offered, a bounded list of route faults that Take uses up, a switch that refuses everything, and
 * bounded sets of revoked certificate IDs and users that Refuses checks during the handshake.
 * Every method holds the lock for its whole body. Getters return copies, so a reader never sees a
 * change that is only half applied.
 */
#include "sim/faults.h"

#include <algorithm>

namespace tarvolin::sim {

const std::vector<std::string>& AllFeatures() {
  static const std::vector<std::string> kAll = {
      "actions", "events", "requests", "history", "settings",
      "distribution", "itcharter", "node_metrics", "kerberos_recheck"};
  return kAll;
}

const std::vector<std::string>& RouteNames() {
  static const std::vector<std::string> kRoutes = {
      "session", "summary", "events", "requests", "history", "settings", "node_metrics",
      "distribution", "rule_create", "rule_update", "rule_delete", "rule_move",
      "distribution_apply", "itcharter", "kerberos_recheck", "node_action",
      "leave_ad_emergency"};
  return kRoutes;
}

std::vector<std::string> Faults::Features() const {
  MutexLock lock(&mu_);
  // With no features set, this returns a copy of the full AllFeatures list.
  return features_.value_or(AllFeatures());
}

void Faults::SetFeatures(std::vector<std::string> features) {
  MutexLock lock(&mu_);
  features_ = std::move(features);
}

bool Faults::Offers(std::string_view feature) const {
  MutexLock lock(&mu_);
  // When no features are set, every feature counts as offered, which matches what Features
  // returns.
  if (!features_) return true;
  return std::find(features_->begin(), features_->end(), feature) != features_->end();
}

void Faults::Add(RouteFault fault) {
  MutexLock lock(&mu_);
  faults_.push_back(std::move(fault));
  // Each call adds only one fault, so erasing the front once keeps the size at kMaxFaults; the
  // oldest fault is the one dropped.
  if (faults_.size() > kMaxFaults) faults_.erase(faults_.begin());
}

void Faults::Clear() {
  MutexLock lock(&mu_);
  faults_.clear();
}

std::vector<RouteFault> Faults::List() const {
  MutexLock lock(&mu_);
  return faults_;
}

std::optional<RouteFault> Faults::Take(std::string_view route) {
  MutexLock lock(&mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // Faults are tried in the order they were added, so a "*" fault added earlier wins over a
    // fault for this route added later.
    if (it->Route != "*" && it->Route != route) continue;
    RouteFault taken = *it;
    // The copy is made before the count drops, so the caller sees the fault as it was before this
    // use. Times 0 never runs out, and Times 1 erases the fault on this use. The function returns
    // straight after the erase, so the invalidated iterator is never used again.
    if (it->Times > 0 && --it->Times == 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

void Faults::SetRefuseAll(bool refuse) {
  MutexLock lock(&mu_);
  refuseAll_ = refuse;
}

bool Faults::RefuseAll() const {
  MutexLock lock(&mu_);
  return refuseAll_;
}

void Faults::RevokeCert(std::string certID) {
  MutexLock lock(&mu_);
  // Once kMaxRevoked entries are held, further revocations are ignored without an error; the set
  // absorbs duplicates.
  if (revokedCerts_.size() < kMaxRevoked) revokedCerts_.insert(std::move(certID));
}

void Faults::RevokeUser(std::string user) {
  MutexLock lock(&mu_);
  if (revokedUsers_.size() < kMaxRevoked) revokedUsers_.insert(std::move(user));
}

void Faults::ClearRevoked() {
  MutexLock lock(&mu_);
  revokedCerts_.clear();
  revokedUsers_.clear();
}

std::vector<std::string> Faults::RevokedCerts() const {
  MutexLock lock(&mu_);
  return {revokedCerts_.begin(), revokedCerts_.end()};
}

std::vector<std::string> Faults::RevokedUsers() const {
  MutexLock lock(&mu_);
  return {revokedUsers_.begin(), revokedUsers_.end()};
}

bool Faults::Refuses(const PeerCert& peer) const {
  MutexLock lock(&mu_);
  if (refuseAll_) return true;
  if (revokedUsers_.contains(peer.Username)) return true;
  return std::any_of(revokedCerts_.begin(), revokedCerts_.end(), [&](const std::string& id) {
    // A stored ID matches any peer ID it is a prefix of. An empty stored ID would match every
    // certificate, so it is skipped.
    return !id.empty() && peer.CertID.starts_with(id);
  });
}

}  // namespace tarvolin::sim
