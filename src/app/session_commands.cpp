// The operator's commands that change the cluster or the session's local
// view of it. Each runs on the caller's thread, bounded by its own limit
// under the session's root cancellation, and afterwards kicks the pollers
// whose data it made out of date.

#include <algorithm>
#include <string>

#include "app/event.h"
#include "app/session.h"
#include "client/checks.h"

namespace tarvolin::app {
namespace {

// The log names of the commands' failures.
constexpr std::string_view kLogDistChange = "distribution change";
constexpr std::string_view kLogDistApply = "distribution apply";
constexpr std::string_view kLogKerberos = "kerberos recheck";

}  // namespace

// Derived from the root token, so stop() cancels a running command; the timeout bounds it on its
// own, e.g. 90 s for an apply.
Context Session::commandContext(std::chrono::milliseconds limit) const {
  return Context(root_.get_token()).WithTimeout(limit);
}

// The failure is logged under "distribution change" and returned unchanged. On success the rules
// stay marked pending until an applyDistribution succeeds.
Result<void> Session::distChange(const std::function<Result<void>(const Context&)>& op) {
  if (auto r = op(commandContext(kRuleChangeLimit)); !r) {
    handleErr(kLogDistChange, &r.error());
    return r;
  }
  {
    MutexLock lock(&mu_);
    distPending_ = true;
  }
  // The lock is already released here, since mu_ is never held while other work is started.
  kick(Source::Distribution);
  return {};
}

Result<int64_t> Session::saveRule(int64_t ruleID, const model::DistRuleInput& input) {
  int64_t saved = 0;
  // `op` runs within distChange, before it returns, so the captured locals are still alive.
  // `saved` is set only when the save succeeds, and it is read only when `r` holds no error.
  auto r = distChange([&](const Context& ctx) -> Result<void> {
    auto id = client_->SaveRule(ctx, ruleID, input);
    if (!id) return Fail(id.error());
    saved = *id;
    return {};
  });
  if (!r) return Fail(r.error());
  return saved;
}

Result<void> Session::deleteRule(int64_t ruleID) {
  return distChange([&](const Context& ctx) { return client_->DeleteRule(ctx, ruleID); });
}

Result<void> Session::moveRule(int64_t ruleID, bool up) {
  const auto direction = up ? client::MoveDirection::Up : client::MoveDirection::Down;
  return distChange([&](const Context& ctx) { return client_->MoveRule(ctx, ruleID, direction); });
}

// Does not go through distChange. It has its own 90 s limit, clears the pending mark, and also
// refreshes the summary, which the apply affects.
Result<model::ApplyResult> Session::applyDistribution() {
  auto r = client_->ApplyDistribution(commandContext(kApplyLimit));
  if (!r) {
    handleErr(kLogDistApply, &r.error());
    return r;
  }
  {
    MutexLock lock(&mu_);
    distPending_ = false;
  }
  kick(Source::Distribution);
  kick(Source::Summary);
  return r;
}

Result<model::KerberosRecheck> Session::recheckKerberos() {
  auto r = client_->RecheckKerberos(commandContext(kRecheckLimit));
  if (!r) {
    handleErr(kLogKerberos, &r.error());
    return r;
  }
  // The summary carries the Kerberos state of the balancer and the nodes.
  // Nodes asked to check again report a little later.
  kick(Source::Summary);
  // The follow-up read is armed only when at least one node reports that it was asked. The delay
  // comes from the host's KerberosFollowUp.
  if (std::ranges::any_of(r->Nodes, [](const auto& n) { return n.Requested; })) {
    followUp_.Arm(host_.KerberosFollowUp());
  }
  return r;
}

Result<void> Session::setFilters(std::string_view node, std::string_view client,
                                 std::string_view user, std::string_view site,
                                 std::string_view status) {
  // The filters are checked before anything changes, so a refusal leaves the stream as it was and
  // kicks nothing.
  if (auto ok = client::ValidateFilters(node, client, user, site, status); !ok) return ok;
  {
    MutexLock lock(&mu_);
    requests_.SetFilters(model::RequestFilters{std::string(node), std::string(client),
                                               std::string(user), std::string(site),
                                               std::string(status)});
  }
  // Emitted after mu_ is released, as the host requires of every Emit.
  host_.Emit(SourceChanged{Source::Requests, std::nullopt});
  kick(Source::Requests);
  return {};
}

void Session::setPaused(bool paused) {
  {
    MutexLock lock(&mu_);
    requests_.SetPaused(paused);
  }
  host_.Emit(SourceChanged{Source::Requests, std::nullopt});
  // Pausing needs no poll. Resuming kicks one at once, so the stream catches up without waiting a
  // whole interval.
  if (!paused) kick(Source::Requests);
}

void Session::clearEvents() {
  {
    MutexLock lock(&mu_);
    // Only the local journal is emptied. No poll is kicked and the cluster is not touched.
    events_.Clear();
  }
  host_.Emit(SourceChanged{Source::Events, std::nullopt});
}

Result<std::string> testProfile(std::shared_ptr<logs::Logger> logger, const Profile& profile) {
  auto c = NewClientFor(profile.Bundle, std::move(logger));
  if (!c) return Fail(c.error());
  auto r = (*c)->GetSession(Context());
  (*c)->Close();
  if (!r) return Fail(r.error());
  // Truncated to whole milliseconds, so a duration of 42.9 ms gives "cluster — user, 42 ms".
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r->Duration).count();
  return r->Session.Cluster.Name + " \u2014 " + r->Session.Username + ", " + std::to_string(ms) +
         " ms";
}

}  // namespace tarvolin::app
