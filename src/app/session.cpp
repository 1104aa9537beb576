/*
 * Holds one live connection for a profile: per-source Pollers call its poll methods on their own
 * threads, results go into mutex-guarded live values and every change reaches the host as an
 * event. newSession attaches the action manager, start launches the pollers once, and stop
 * cancels, closes actions, joins pollers, stops the follow-up timer and closes the client, in that
 * order. handleErr keeps each source's last error kind so logs change only on transitions.
 */
#include "app/session.h"

#include <utility>

#include "app/event.h"
#include "client/kinds.h"

namespace tarvolin::app {
namespace {

TimePoint FromMs(int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); }

size_t Index(Source source) { return static_cast<size_t>(source); }

// The log name of a node action's failures.
constexpr std::string_view kLogAction = "action";

constexpr std::string_view kKindOK = "ok";
constexpr std::string_view kKindError = "error";

}  // namespace

std::string TargetOf(const certificates::Metadata& meta) {
  return meta.ServerAddress + ":" + std::to_string(meta.ServerPort);
}

Result<std::shared_ptr<client::Client>> NewClientFor(const certificates::Bundle& bundle,
                                                     std::shared_ptr<logs::Logger> logger,
                                                     std::chrono::seconds connectionLife) {
  client::Options opts;
  opts.Address = bundle.Meta.ServerAddress;
  opts.Port = bundle.Meta.ServerPort;
  opts.Certificate = bundle.TLS;
  opts.ClusterCA = bundle.ClusterCA;
  opts.Target = TargetOf(bundle.Meta);
  opts.Logger = std::move(logger);
  opts.ConnectionLife = connectionLife;
  return client::Client::New(std::move(opts));
}

std::shared_ptr<Session> Session::newSession(const Profile& profile, SessionParts parts) {
  std::shared_ptr<Session> s(new Session(profile, parts));
  // The manager is handed s.get(), so it is built only once the session exists; its identity adds
  // the parts' Windows user to the profile's ID, target and certificate user.
  s->actions_ = std::make_unique<actions::Manager>(
      s.get(), parts.ActionLog, parts.Logger,
      actions::Identity{profile.Entry.ID, s->target_, profile.Bundle.Meta.Username,
                        std::move(parts.WindowsUser)});
  s->actions_->SetClock(std::move(parts.Now));
  // The manager is closed by stop, before the session ends. The update's
  // own event redraws the busy markers, also at the end.
  s->actions_->SetOnUpdate(
      [raw = s.get()](const actions::Update& update) { raw->host_.Emit(ActionChanged{update}); });
  return s;
}

// parts is taken by reference so the constructor can move the client out while newSession still
// reads the remaining parts afterwards; a null logger falls back to Discard.
Session::Session(const Profile& profile, SessionParts& parts)
    : host_(*parts.Host),
      log_(parts.Logger ? parts.Logger : logs::Logger::Discard()),
      profileID_(profile.Entry.ID),
      profileSerial_(profile.Serial),
      bundle_(profile.Bundle),
      target_(TargetOf(profile.Bundle.Meta)),
      client_(std::move(parts.Client)),
      followUp_([this] { kick(Source::Summary); }) {
  // A dialog already open when the session starts is the one whose metrics
  // it fetches.
  const int64_t open = host_.CurrentOpenNode();
  MutexLock lock(&mu_);
  nodeMetricsID_ = open;
  publishOpenSeries();
}

Session::~Session() { stop(); }

void Session::start() {
  using PollFunc = void (Session::*)(const Context&);
  // Each source's poll, in the order of the sources.
  static constexpr std::array<PollFunc, kSourceCount> kPolls = {
      &Session::pollSummary,      &Session::pollEvents,       &Session::pollRequests,
      &Session::pollHistory,      &Session::pollSettings,     &Session::pollNodeMetrics,
      &Session::pollNodeSweep,    &Session::pollDistribution, &Session::pollITCharter,
  };
  // The pollers are installed under the mutex before any of them can take
  // it, so that no kick of a first poll finds its target missing. Every
  // poller is stopped by stop(), before the session ends: `this` outlives
  // the tasks.
  MutexLock lock(&mu_);
  // A second start, or a start after stop, returns here; a filled slot 0 marks that start already
  // ran.
  if (stopped_ || pollers_[0] != nullptr) return;
  const StopToken token = root_.get_token();
  for (const SourceInfo& source : kSources) {
    const std::chrono::milliseconds period = source.Poll;
    // The period is recomputed from the source's own poll period and the host's refresh interval
    // before every wait, so a changed interval applies after the next poll; the poll is picked
    // from kPolls by the source's index.
    pollers_[Index(source.Id)] = Poller::StartPoller(
        token, [this, period] { return Period(period, interval()); },
        [this, poll = kPolls[Index(source.Id)]](const Context& ctx) { (this->*poll)(ctx); });
  }
}

void Session::stop() {
  std::array<std::unique_ptr<Poller>, kSourceCount> pollers;
  {
    MutexLock lock(&mu_);
    // With stopped_ set a later start returns early, and moving the pollers out leaves every slot
    // null so concurrent kicks do nothing.
    stopped_ = true;
    pollers = std::move(pollers_);
  }
  // Cancelling the root token reaches every poll context through each poller's parent link before
  // the joins below wait for them.
  root_.request_stop();
  if (actions_) actions_->Close();
  for (auto& p : pollers) {
    if (p) p->Stop();
  }
  followUp_.Stop();
  // The client is closed last, after the pollers that call it have been joined.
  client_->Close();
}

std::chrono::milliseconds Session::interval() const {
  return host_.RefreshInterval();
}

void Session::kick(Source source) {
  MutexLock lock(&mu_);
  if (const auto& p = pollers_[Index(source)]) p->Kick();
}

void Session::kickAll() {
  for (const SourceInfo& source : kSources) kick(source.Id);
}

bool Session::hasFeature(std::string_view name) const {
  MutexLock lock(&mu_);
  return features_->contains(name);
}

void Session::handleErr(std::string_view source, const Error* err) {
  std::string kind(kKindOK);
  std::optional<ClassifiedError> classified;
  if (err != nullptr) {
    classified = AsClassified(*err);
    kind = classified ? classified->Kind : std::string(kKindError);
  }
  std::string previous;
  {
    MutexLock lock(&mu_);
    auto it = lastErrKind_.find(source);
    if (it == lastErrKind_.end()) it = lastErrKind_.emplace(std::string(source), "").first;
    // The kind is "ok" on success, the classified kind for a classified error, else "error";
    // exchange stores it and returns the previous one, empty on a source's first report.
    previous = std::exchange(it->second, kind);
  }
  // Logging only on a change of kind keeps a failing source from logging every poll; e.g. "" to
  // "ok" logs nothing, "ok" to "error" warns, "error" to "error" is silent, "error" to "ok" logs
  // recovery.
  if (kind != previous) {
    if (err != nullptr) {
      log_->Warn("refresh failing", "view", source, "error", *err);
    } else if (!previous.empty()) {
      log_->Info("refresh recovered", "view", source);
    }
  }
  // A client-rejected error locks the profile with its cause on every occurrence, not only on a
  // change of kind.
  if (classified && classified->Kind == client::kKindClientRejected) {
    host_.LockProfile(this, true, classified->Cause);
  }
}

Result<void> Session::ensureInfo(const Context& ctx) {
  {
    MutexLock lock(&mu_);
    if (info_.HasValue && !info_.LastAttemptErr) return {};
  }
  auto r = client_->GetSession(ctx);
  // A failure caused by cancellation returns without recording it in info_, so stopping leaves no
  // failed info behind.
  if (!r && ctx.Cancelled()) return Fail(r.error());
  const TimePoint now = host_.Now();
  {
    MutexLock lock(&mu_);
    if (!r) {
      info_.Fail(r.error(), now);
    } else {
      info_.Succeed(r->Session, FromMs(r->Session.ServerTimeMs), now);
      features_ = Shared<std::set<std::string, std::less<>>>(
          std::make_shared<const std::set<std::string, std::less<>>>(
              r->Session.Features.begin(), r->Session.Features.end()));
      rtt_ = r->Duration;
    }
  }
  // kick takes mu_ itself, so logging, the event and the kicks all follow the locked block.
  if (!r) return Fail(r.error());
  const auto rttMs = std::chrono::duration_cast<std::chrono::milliseconds>(r->Duration).count();
  log_->Info("connected to the cluster", "cluster", r->Session.Cluster.Name, "user",
             r->Session.Username, "rtt_ms", rttMs, "features", r->Session.Features);
  host_.Emit(ShellChanged{});
  // The sources that wait for the identity's features.
  for (const SourceInfo& source : kSources) {
    if (source.Polling == Polling::kInItsView || source.Polling == Polling::kFirstThenIn) {
      kick(source.Id);
    }
  }
  return {};
}

void Session::pollSummary(const Context& ctx) {
  // The certificate is evaluated again on every summary poll; an unusable one locks the profile
  // and skips the network.
  const auto [status, reason] = host_.EvaluateProfile(*this);
  if (!certificates::Usable(status)) {
    host_.LockProfile(this, false, reason);
    return;
  }
  if (auto r = ensureInfo(ctx); !r) {
    if (ctx.Cancelled()) return;
    {
      MutexLock lock(&mu_);
      summary_.Fail(r.error(), host_.Now());
    }
    handleErr(Info(Source::Summary).LogName, &r.error());
    host_.Emit(SourceChanged{Source::Summary, std::nullopt});
    return;
  }
  (void)FetchSummary(ctx);
}

Result<model::Summary> Session::FetchSummary(const Context& ctx) {
  const auto start = std::chrono::steady_clock::now();
  auto r = client_->GetSummary(ctx);
  if (!r && ctx.Cancelled()) return r;
  const auto rtt = std::chrono::steady_clock::now() - start;
  const TimePoint end = host_.Now();
  {
    MutexLock lock(&mu_);
    if (!r) {
      summary_.Fail(r.error(), end);
    } else {
      summary_.Succeed(*r, FromMs(r->ObservedAtMs), end);
      rtt_ = rtt;
      lastRefresh_[static_cast<size_t>(Source::Summary)] = end;
      for (const model::Node& node : r->Nodes) {
        std::optional<double> load;
        if (node.Agent) load = node.Agent->LoadPct;
        // A trend gets a point only when the node's agent reported a load; the live series gets
        // one every poll, with the load possibly empty.
        if (load) trends_[node.ID].Add(end, *load);
        auto series = lbLive_.try_emplace(node.ID, kLBLiveWindow).first;
        series->second.Add(end, {node.BytesInRate, node.BytesOutRate, node.RequestsRate,
                                 live::I64F(node.SessionsCurrent), load});
      }
      updateTrendValues();
      publishOpenSeries();
    }
  }
  handleErr(Info(Source::Summary).LogName, r ? nullptr : &r.error());
  host_.Emit(SourceChanged{Source::Summary, std::nullopt});
  return r;
}

void Session::updateTrendValues() {
  auto values = std::make_shared<std::map<int64_t, std::vector<double>>>();
  for (const auto& [id, trend] : trends_) values->emplace(id, trend.Values());
  trendValues_ = Shared<std::map<int64_t, std::vector<double>>>(std::move(values));
}

std::pair<model::Summary, bool> Session::summaryForAction() const {
  MutexLock lock(&mu_);
  // Session mutex first, then the application mutex (inside interval()).
  const bool fresh = summary_.Freshness(host_.Now(), interval()) == live::kFresh;
  return {*summary_.Value, fresh};
}

model::ActionOutcome Session::LeaveADEmergency(const Context& ctx, int64_t nodeID) {
  model::ActionOutcome out = client_->LeaveADEmergency(ctx, nodeID);
  // Failed actions go through handleErr under the "action" name, so a client rejection there locks
  // the profile as a failed poll does.
  if (!out.Result) handleErr(kLogAction, &out.Result.error());
  return out;
}

model::ActionOutcome Session::NodeAction(const Context& ctx, int64_t nodeID,
                                         const model::ActionRequest& request) {
  model::ActionOutcome out = client_->NodeAction(ctx, nodeID, request);
  if (!out.Result) handleErr(kLogAction, &out.Result.error());
  return out;
}

}  // namespace tarvolin::app
