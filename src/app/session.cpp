#include "app/session.h"

#include <utility>

#include "app/app.h"
#include "app/event.h"
#include "client/kinds.h"

namespace tarvolin::app {
namespace {

TimePoint FromMs(int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); }

size_t Index(PollerID id) { return static_cast<size_t>(id); }

Event Notice(std::string_view kind) {
  Event e;
  e.Kind = std::string(kind);
  return e;
}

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

Result<std::shared_ptr<Session>> Session::newSession(App* app, const Profile& profile) {
  auto c = NewClientFor(profile.Bundle, app->Logger(), app->connectionLife());
  if (!c) return Fail(c.error());
  std::shared_ptr<Session> s(new Session(app, profile, TargetOf(profile.Bundle.Meta), *c));
  s->actions_ = std::make_unique<actions::Manager>(
      s.get(), &app->ActionLog(), app->Logger(),
      actions::Identity{profile.Entry.ID, s->target_, profile.Bundle.Meta.Username,
                        app->windowsUser()});
  s->actions_->SetClock(app->now_);
  // The manager is closed by stop, before the session ends.
  s->actions_->SetOnUpdate([raw = s.get()](const actions::Update& update) {
    Event e = Notice(kEventAction);
    e.Action = update;
    raw->app_->emit(e);
    if (update.Outcome != actions::Outcome::None) raw->app_->emit(Notice(kEventSummary));
  });
  return s;
}

Session::Session(App* app, const Profile& profile, std::string target,
                 std::shared_ptr<client::Client> client)
    : app_(app),
      profileID_(profile.Entry.ID),
      profileSerial_(profile.Serial),
      bundle_(profile.Bundle),
      target_(std::move(target)),
      client_(std::move(client)),
      followUp_([this] { kick(PollerID::Summary); }) {
  // A dialog already open when the session starts is the one whose metrics
  // it fetches.
  const int64_t open = app->OpenNode();
  MutexLock lock(&mu_);
  nodeMetricsID_ = open;
}

Session::~Session() { stop(); }

void Session::start() {
  struct PollerSetup {
    PollerID id;
    Poller::PeriodFunc period;
    void (Session::*poll)(const Context&);
  };
  const auto every = [](std::chrono::milliseconds d) { return [d] { return d; }; };
  const auto refresh = [this] { return interval(); };
  const std::array<PollerSetup, kPollerCount> setups = {{
      {PollerID::Summary, refresh, &Session::pollSummary},
      {PollerID::Events, refresh, &Session::pollEvents},
      {PollerID::Requests, every(kRequestsPeriod), &Session::pollRequests},
      {PollerID::History, every(kHistoryPeriod), &Session::pollHistory},
      {PollerID::Settings, every(kSettingsPeriod), &Session::pollSettings},
      {PollerID::NodeMetrics, every(kNodeMetricsPeriod), &Session::pollNodeMetrics},
      {PollerID::NodeSweep, every(kNodeSweepPeriod), &Session::pollNodeSweep},
      {PollerID::Distribution, every(kDistributionPeriod), &Session::pollDistribution},
      {PollerID::ITCharter, every(kITCharterPeriod), &Session::pollITCharter},
  }};
  // The pollers are installed under the mutex before any of them can take
  // it, so that no kick of a first poll finds its target missing. Every
  // poller is stopped by stop(), before the session ends: `this` outlives
  // the tasks.
  MutexLock lock(&mu_);
  if (stopped_ || pollers_[0] != nullptr) return;
  const StopToken token = root_.get_token();
  for (const PollerSetup& setup : setups) {
    pollers_[Index(setup.id)] = Poller::StartPoller(
        token, setup.period, [this, poll = setup.poll](const Context& ctx) { (this->*poll)(ctx); });
  }
}

void Session::stop() {
  std::array<std::unique_ptr<Poller>, kPollerCount> pollers;
  {
    MutexLock lock(&mu_);
    stopped_ = true;
    pollers = std::move(pollers_);
  }
  root_.request_stop();
  if (actions_) actions_->Close();
  for (auto& p : pollers) {
    if (p) p->Stop();
  }
  followUp_.Stop();
  client_->Close();
}

std::chrono::milliseconds Session::interval() const {
  return std::chrono::seconds(app_->Settings().RefreshSeconds);
}

void Session::kick(PollerID id) {
  MutexLock lock(&mu_);
  if (const auto& p = pollers_[Index(id)]) p->Kick();
}

void Session::kickAll() {
  for (size_t i = 0; i < kPollerCount; ++i) kick(static_cast<PollerID>(i));
}

bool Session::hasFeature(std::string_view name) const {
  MutexLock lock(&mu_);
  return info_.HasValue && info_.Value.HasFeature(name);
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
    previous = std::exchange(it->second, kind);
  }
  if (kind != previous) {
    if (err != nullptr) {
      app_->Logger()->Warn("refresh failing", "view", source, "error", *err);
    } else if (!previous.empty()) {
      app_->Logger()->Info("refresh recovered", "view", source);
    }
  }
  if (classified && classified->Kind == client::kKindClientRejected) {
    app_->lockProfile(this, true, classified->Cause);
  }
}

Result<void> Session::ensureInfo(const Context& ctx) {
  {
    MutexLock lock(&mu_);
    if (info_.HasValue && !info_.LastAttemptErr) return {};
  }
  auto r = client_->GetSession(ctx);
  if (!r && ctx.Cancelled()) return Fail(r.error());
  const TimePoint now = app_->now();
  {
    MutexLock lock(&mu_);
    if (!r) {
      info_.Fail(r.error(), now);
    } else {
      info_.Succeed(r->Session, FromMs(r->Session.ServerTimeMs), now);
      rtt_ = r->Duration;
    }
  }
  if (!r) return Fail(r.error());
  const auto rttMs = std::chrono::duration_cast<std::chrono::milliseconds>(r->Duration).count();
  app_->Logger()->Info("connected to the cluster", "cluster", r->Session.Cluster.Name, "user",
                       r->Session.Username, "rtt_ms", rttMs, "features", r->Session.Features);
  app_->emit(Notice(kEventShell));
  kick(PollerID::History);
  kick(PollerID::Settings);
  kick(PollerID::Distribution);
  kick(PollerID::ITCharter);
  return {};
}

void Session::pollSummary(const Context& ctx) {
  const auto [status, reason] = app_->evaluateProfile(*this);
  if (!certificates::Usable(status)) {
    app_->lockProfile(this, false, reason);
    return;
  }
  if (auto r = ensureInfo(ctx); !r) {
    if (ctx.Cancelled()) return;
    {
      MutexLock lock(&mu_);
      summary_.Fail(r.error(), app_->now());
    }
    handleErr(kSourceSummary, &r.error());
    app_->emit(Notice(kEventSummary));
    return;
  }
  (void)FetchSummary(ctx);
}

Result<model::Summary> Session::FetchSummary(const Context& ctx) {
  const auto start = std::chrono::steady_clock::now();
  auto r = client_->GetSummary(ctx);
  if (!r && ctx.Cancelled()) return r;
  const auto rtt = std::chrono::steady_clock::now() - start;
  const TimePoint end = app_->now();
  {
    MutexLock lock(&mu_);
    if (!r) {
      summary_.Fail(r.error(), end);
    } else {
      summary_.Succeed(*r, FromMs(r->ObservedAtMs), end);
      rtt_ = rtt;
      lastRefresh_.insert_or_assign("topology", end);
      for (const model::Node& node : r->Nodes) {
        std::optional<double> load;
        if (node.Agent) load = node.Agent->LoadPct;
        if (load) trends_[node.ID].Add(end, *load);
        auto series = lbLive_.try_emplace(node.ID, kLBLiveWindow).first;
        series->second.Add(end, {node.BytesInRate, node.BytesOutRate, node.RequestsRate,
                                 live::I64F(node.SessionsCurrent), load});
      }
    }
  }
  handleErr(kSourceSummary, r ? nullptr : &r.error());
  app_->emit(Notice(kEventSummary));
  return r;
}

std::pair<model::Summary, bool> Session::summaryForAction() const {
  MutexLock lock(&mu_);
  // Session mutex first, then the application mutex (inside interval()).
  const bool fresh = summary_.Freshness(app_->now(), interval()) == live::kFresh;
  return {summary_.Value, fresh};
}

model::ActionOutcome Session::LeaveADEmergency(const Context& ctx, int64_t nodeID) {
  model::ActionOutcome out = client_->LeaveADEmergency(ctx, nodeID);
  if (!out.Result) handleErr(kSourceAction, &out.Result.error());
  return out;
}

model::ActionOutcome Session::NodeAction(const Context& ctx, int64_t nodeID,
                                         const model::ActionRequest& request) {
  model::ActionOutcome out = client_->NodeAction(ctx, nodeID, request);
  if (!out.Result) handleErr(kSourceAction, &out.Result.error());
  return out;
}

}  // namespace tarvolin::app
