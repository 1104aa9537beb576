// Changes that operators and the control make to the cluster: node actions,
// leaving Active Directory emergency mode, Kerberos rechecks and overrides.
#include <algorithm>

#include "model/wire_time.h"
#include "sim/text.h"
#include "sim/cluster.h"

namespace tarvolin::sim {
namespace {

using model::ErrorCode;

// Action name that only LeaveADEmergency queues; KnownAction does not accept it, so NodeAction
// cannot queue it.
constexpr char kLeaveAD[] = "leave_ad_emergency";
// Action name that only RecheckKerberos queues, for a node whose Kerberos issue is set to clear on
// a recheck.
constexpr char kKerberosFix[] = "kerberos_fix";
// A node asked to check Kerberos again reports its new result after this.
constexpr int64_t kKerberosRecheckMs = 3000;

// Lists the only actions NodeAction accepts. The two internal action names above are left out on
// purpose.
bool KnownAction(std::string_view a) {
  return a == "drain" || a == "disable" || a == "enable" || a == "out_of_service";
}

}  // namespace

// upper_bound puts the new entry after every entry with the same due time. Two actions both due at
// 13000 therefore complete in the order they were added.
void Cluster::AddPending(Pending p) {
  auto at = std::upper_bound(pending_.begin(), pending_.end(), p.dueMs,
                             [](int64_t due, const Pending& q) { return due < q.dueMs; });
  pending_.insert(at, std::move(p));
}

// Entries due exactly at uptoMs also run, because find_if stops only at the first entry due
// strictly later. They are taken out of pending_ before any of them completes.
void Cluster::RunPending(int64_t uptoMs) {
  // pending_ is in due order; completing one entry never adds another.
  auto firstLater = std::find_if(pending_.begin(), pending_.end(),
                                 [uptoMs](const Pending& p) { return p.dueMs > uptoMs; });
  std::vector<Pending> due(pending_.begin(), firstLater);
  pending_.erase(pending_.begin(), firstLater);
  for (const Pending& p : due) Complete(p);
}

// Only the four node actions set adminReason and go through Commit. out_of_service differs from
// disable only in clearing configuredEnabled, and enable restores both fields.
void Cluster::Complete(const Pending& p) {
  SimNode& n = nodes_[p.node];
  std::string why;
  if (p.action == "drain") {
    n.admin = Admin::Drain;
    why = "set to drain by " + p.user;
  } else if (p.action == "disable") {
    n.admin = Admin::Maint;
    why = "set to maintenance by " + p.user;
  } else if (p.action == "out_of_service") {
    n.configuredEnabled = false;
    n.admin = Admin::Maint;
    why = "taken out of service by " + p.user;
  } else if (p.action == "enable") {
    n.configuredEnabled = true;
    n.admin = Admin::Ready;
    why = "enabled by " + p.user;
  } else if (p.action == kLeaveAD) {
    n.adEmergency = false;
    events_.Add(p.dueMs, n.Name, "info", "ad_emergency [off]",
                Cat(n.Name, " left Active Directory emergency mode (", p.user, ")"));
    return;
  } else if (p.action == kKerberosFix) {
    n.kerberos.reset();
    n.kerberosClearsOnRecheck = false;
    events_.Add(p.dueMs, n.Name, "info", "kerberos [ok]",
                Cat(n.Name, " obtains Kerberos tickets again"));
    return;
  }
  n.adminReason = why;
  Commit(n, p.dueMs, why);
}

// The request's own fields are checked before the lock is taken. Then come node existence,
// balancer availability, busy node, expected state and the last-serving guard, and the first check
// that fails decides the refusal.
ApiResult<model::ActionResult> Cluster::NodeAction(int64_t nodeID, const model::ActionRequest& req,
                                                   std::string_view user) {
  if (!KnownAction(req.Action)) return Refuse(400, ErrorCode::kBadRequest, "unknown action");
  if (req.ExpectedState.empty()) {
    return Refuse(400, ErrorCode::kBadRequest, "expected_state is required");
  }
  MutexLock lock(&mu_);
  Advance();
  const auto idx = FindNode(nodeID);
  if (!idx) return Refuse(404, ErrorCode::kUnknownNode, "no node with this id");
  const int64_t nowMs = NowMs();
  SimNode& n = nodes_[*idx];
  if (!balancerAvailable_) {
    return Refuse(503, ErrorCode::kHAProxyUnavailable, "the load balancer does not answer",
                  NodeRecord(n, nowMs));
  }
  if (Busy(*idx)) {
    return Refuse(409, ErrorCode::kActionInProgress,
                  "an action is already in progress on this node", NodeRecord(n, nowMs));
  }
  // Acts as an optimistic check against the state the caller last saw. For example, a client that
  // sent "up" for a node now draining gets 409 with "the node is drain, not up".
  if (req.ExpectedState != StateName(n.shown)) {
    return Refuse(409, ErrorCode::kStateChanged,
                  Cat("the node is ", StateName(n.shown), ", not ", req.ExpectedState),
                  NodeRecord(n, nowMs));
  }
  // Enable can only add serving capacity, so only the other actions need the caller's explicit
  // consent to stop the cluster.
  if (req.Action != "enable" && LastServing(*idx) && !req.ConfirmClusterStop) {
    return Refuse(409, ErrorCode::kLastServingNode, "this action would leave no node serving",
                  NodeRecord(n, nowMs));
  }
  // Due time is now plus ActionDelay. With the default 3000 ms, a request at 10000 completes at
  // 13000.
  AddPending(Pending{*idx, req.Action, nowMs + config_.ActionDelay.count(), std::string(user)});
  events_.Add(nowMs, n.Name, "system", Cat("admin_action [", req.Action, "]"),
              Cat(req.Action, " of ", n.Name, " requested by ", user));
  // This runs anything already due. Only when ActionDelay is zero does this request complete here,
  // so the returned record usually still shows the state before the action.
  RunPending(nowMs);
  return model::ActionResult{.Action = req.Action,
                             .Applied = true,
                             .Persistent = req.Action == "out_of_service",
                             .Node = NodeRecord(n, nowMs),
                             .ObservedAtMs = nowMs};
}

// Uses the same guards as NodeAction except the expected-state check. In addition, the node must
// be in emergency mode and must not be down.
ApiResult<model::ActionResult> Cluster::LeaveADEmergency(int64_t nodeID, std::string_view user) {
  MutexLock lock(&mu_);
  Advance();
  const auto idx = FindNode(nodeID);
  if (!idx) return Refuse(404, ErrorCode::kUnknownNode, "no node with this id");
  const int64_t nowMs = NowMs();
  SimNode& n = nodes_[*idx];
  if (!balancerAvailable_) {
    return Refuse(503, ErrorCode::kHAProxyUnavailable, "the load balancer does not answer",
                  NodeRecord(n, nowMs));
  }
  if (Busy(*idx)) {
    return Refuse(409, ErrorCode::kActionInProgress,
                  "an action is already in progress on this node", NodeRecord(n, nowMs));
  }
  if (!n.adEmergency) {
    return Refuse(409, ErrorCode::kStateChanged,
                  "the node is not in Active Directory emergency mode", NodeRecord(n, nowMs));
  }
  if (n.health == Health::Down) {
    return Refuse(502, ErrorCode::kNodeUnreachable, "the node does not answer",
                  NodeRecord(n, nowMs));
  }
  // With the default ADLeaveDelay of 8000 ms, a request at 10000 leaves emergency mode at 18000.
  AddPending(Pending{*idx, kLeaveAD, nowMs + config_.ADLeaveDelay.count(), std::string(user)});
  events_.Add(nowMs, n.Name, "system", "admin_action [leave_ad_emergency]",
              Cat("leave of Active Directory emergency mode on ", n.Name, " requested by ", user));
  RunPending(nowMs);
  return model::ActionResult{.Action = kLeaveAD,
                             .Applied = true,
                             .Persistent = false,
                             .Node = NodeRecord(n, nowMs),
                             .ObservedAtMs = nowMs};
}

model::KerberosRecheck Cluster::RecheckKerberos(std::string_view user) {
  MutexLock lock(&mu_);
  Advance();
  const int64_t nowMs = NowMs();
  model::KerberosRecheck r;
  r.CheckedAtMs = nowMs;
  r.LBChecked = balancerAvailable_;
  // The balancer's issue either clears at once, if it was set to clear on a recheck, or stays and
  // only has its check and report times set to now.
  if (balancerAvailable_ && lbKerberos_) {
    if (lbKerberosClearsOnRecheck_) {
      lbKerberos_.reset();
      lbKerberosClearsOnRecheck_ = false;
      events_.Add(nowMs, "lb-1", "info", "kerberos [ok]", "the balancer's keytab works again");
    } else {
      lbKerberos_->CheckedAtMs = nowMs;
      lbKerberos_->ReportedAtMs = nowMs;
    }
  }
  // Copied after the update above, so a cleared issue goes out as empty.
  r.LoadBalancer = lbKerberos_;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    SimNode& n = nodes_[i];
    model::KerberosNodeRecheck nr{.ID = n.ID, .Name = n.Name, .Requested = false, .Error = {}};
    // While the balancer is down, every node gets the same error and no fix is queued.
    if (!balancerAvailable_) {
      nr.Error = "the load balancer does not answer";
    } else if (n.health == Health::Down) {
      nr.Error = "node unreachable";
    } else {
      nr.Requested = true;
      // Repeated rechecks within the 3 s window find the queued fix and do not add a second one.
      const bool queued = std::any_of(pending_.begin(), pending_.end(), [i](const Pending& p) {
        return p.node == i && p.action == kKerberosFix;
      });
      if (n.kerberos && n.kerberosClearsOnRecheck && !queued) {
        AddPending(Pending{i, kKerberosFix, nowMs + kKerberosRecheckMs, std::string(user)});
      }
    }
    r.Nodes.push_back(std::move(nr));
  }
  // An empty node name marks the event as cluster-wide.
  events_.Add(nowMs, "", "system", "kerberos_recheck",
              Cat("Kerberos check requested by ", user));
  return r;
}

// Each optional field of the override is applied independently. Commit runs at the end even when
// every field is empty.
ApiResult<void> Cluster::Override(const NodeOverride& c) {
  MutexLock lock(&mu_);
  Advance();
  const auto idx = FindNode(c.ID);
  if (!idx) return Refuse(404, ErrorCode::kUnknownNode, "no node with this id");
  SimNode& n = nodes_[*idx];
  const int64_t nowMs = NowMs();
  if (c.State) {
    // Setting a state drops the node's queued node actions and leave_ad_emergency, but keeps a
    // queued Kerberos fix. recoverAtMs is zeroed with them.
    std::erase_if(pending_, [&](const Pending& p) { return p.node == *idx && p.action != kKerberosFix; });
    n.recoverAtMs = 0;
    n.configuredEnabled = *c.State != NodeState::OutOfService;
    // For example, Partial maps to admin Ready with health Partial, and OutOfService maps to Maint
    // with configuredEnabled false.
    n.admin = *c.State == NodeState::Draining      ? Admin::Drain
              : *c.State == NodeState::Maintenance ? Admin::Maint
              : *c.State == NodeState::OutOfService ? Admin::Maint
                                                    : Admin::Ready;
    n.health = *c.State == NodeState::Partial ? Health::Partial
               : *c.State == NodeState::Down  ? Health::Down
                                              : Health::Up;
    // A reason is kept only on the side that is not normal. A Down override keeps it as the health
    // reason, and a Ready admin state drops the admin reason.
    n.healthReason = n.health == Health::Up ? std::nullopt : c.Reason;
    n.adminReason = n.admin == Admin::Ready ? std::nullopt : c.Reason;
  }
  // An event is logged only when the flag actually changes.
  if (c.ADEmergency && *c.ADEmergency != n.adEmergency) {
    n.adEmergency = *c.ADEmergency;
    events_.Add(nowMs, n.Name, n.adEmergency ? "critical" : "info",
                n.adEmergency ? "ad_emergency [on]" : "ad_emergency [off]",
                Cat(n.Name, n.adEmergency ? " lets every user through without authentication"
                                          : " authenticates users again"));
  }
  if (c.Kerberos) {
    // An empty string clears the node's Kerberos issue.
    if (c.Kerberos->empty()) {
      n.kerberos.reset();
    } else {
      n.kerberos = MakeIssue(*c.Kerberos, n.Name, nowMs);
      events_.Add(nowMs, n.Name, "warning", Cat("kerberos [", *c.Kerberos, "]"),
                  Cat("browsers get no usable Kerberos ticket for ", n.Name));
    }
  }
  if (c.KerberosClearsOnRecheck) n.kerberosClearsOnRecheck = *c.KerberosClearsOnRecheck;
  if (c.Metrics) n.metrics = *c.Metrics;
  Commit(n, nowMs, c.Reason.value_or("changed by the control"));
  return {};
}

void Cluster::SetBalancerKerberos(const std::string& kind, bool clearsOnRecheck) {
  MutexLock lock(&mu_);
  Advance();
  // An empty kind clears the balancer's issue. The clear-on-recheck flag is stored in either case.
  if (kind.empty()) {
    lbKerberos_.reset();
  } else {
    lbKerberos_ = MakeIssue(kind, "lb-1", NowMs());
  }
  lbKerberosClearsOnRecheck_ = clearsOnRecheck;
}

void Cluster::SetBalancerAvailable(bool available) {
  MutexLock lock(&mu_);
  Advance();
  // Setting the same availability again logs no event.
  if (balancerAvailable_ == available) return;
  balancerAvailable_ = available;
  events_.Add(NowMs(), "lb-1", available ? "info" : "critical",
              available ? "haproxy [up]" : "haproxy [down]",
              available ? "haproxy answers again" : "haproxy does not answer");
}

}  // namespace tarvolin::sim
