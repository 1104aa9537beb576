#include "app/snapshot.h"

#include <array>
#include <utility>

#include "app/app.h"
#include "app/session.h"

namespace tarvolin::app {
namespace {

// Which feature each view needs; fixed.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kViewSources = {{
    {"telemetry", model::kFeatureHistory},
    {"requests", model::kFeatureRequests},
    {"events", model::kFeatureEvents},
    {"settings", model::kFeatureSettings},
    {"distribution", model::kFeatureDistribution},
    {"itcharter", model::kFeatureITCharter},
}};

template <class T>
void CopyObservation(const live::Observation<T>& obs, TimePoint now, Snapshot::Duration period,
                     T& value, bool& has, live::Freshness& fresh, std::optional<Error>& err) {
  value = obs.Value;
  has = obs.HasValue;
  fresh = obs.Freshness(now, period);
  err = obs.LastAttemptErr;
}

}  // namespace

std::string_view ViewFeature(std::string_view view) {
  for (const auto& [name, feature] : kViewSources) {
    if (name == view) return feature;
  }
  return {};
}

bool Snapshot::Available(std::string_view view) const {
  const std::string_view feature = ViewFeature(view);
  if (feature.empty() || !Connected) return true;
  return Features.contains(feature);
}

bool Snapshot::Shown(std::string_view view) const {
  if (view == "itcharter") {
    return Features.contains(model::kFeatureITCharter) && Summary.LoadBalancer.ITCharter;
  }
  return true;
}

app::Snapshot App::Snapshot() const {
  app::Snapshot s;
  std::shared_ptr<Session> sess;
  {
    MutexLock lock(&mu_);
    s.Now = now();
    s.Locked = true;
    s.Profiles.reserve(profiles_.size());
    for (const Profile& p : profiles_) {
      if (p.Usable()) s.Locked = false;
      s.Profiles.push_back(viewOf(p));
      if (s.Profiles.back().Active) s.Active = s.Profiles.back();
    }
    s.Settings = settings_;
    s.Version = version_;
    s.View = view_;
    s.Search = search_;
    s.OpenNode = openNode_;
    s.LogDir = dirs_.Logs.string();
    s.ConfigDir = dirs_.Config.string();
    s.UnreadableVault = store_.Unreadable();
    s.Interval = std::chrono::seconds(settings_.RefreshSeconds);
    sess = sess_;
  }
  if (sess) sess->fillSnapshot(s);
  return s;
}

void Session::fillSnapshot(Snapshot& s) const {
  MutexLock lock(&mu_);
  const TimePoint now = s.Now;

  s.Connected = info_.HasValue && !info_.LastAttemptErr;
  s.Session = info_.Value;
  s.SessionErr = info_.LastAttemptErr;
  s.RTT = rtt_;
  s.Features.clear();
  if (info_.HasValue) s.Features.insert(info_.Value.Features.begin(), info_.Value.Features.end());

  CopyObservation(summary_, now, s.Interval, s.Summary, s.HasSummary, s.SummaryFresh,
                  s.SummaryErr);
  s.SummaryAge = summary_.Age(now);
  if (!s.SummaryErr) s.SummaryErr = s.SessionErr;
  s.LastSync = summary_.HasValue ? summary_.ReceivedAt : TimePoint{};

  CopyObservation(history_, now, kHistoryFreshPeriod, s.History, s.HasHistory, s.HistoryFresh,
                  s.HistoryErr);

  s.Trends.clear();
  for (const auto& [id, trend] : trends_) s.Trends.emplace(id, trend.Values());

  s.Requests = requests_;
  s.RequestsFresh = requests_.Obs.Freshness(now, kRequestsFreshPeriod);
  s.RequestsErr = requests_.Obs.LastAttemptErr;

  s.Events = events_.Visible();
  s.EventsFresh = events_.Obs.Freshness(now, s.Interval);
  s.EventsErr = events_.Obs.LastAttemptErr;

  CopyObservation(settings_, now, kSettingsFreshPeriod, s.ClusterSettings, s.HasSettings,
                  s.SettingsFresh, s.SettingsErr);
  CopyObservation(distribution_, now, kDistributionFreshPeriod, s.Distribution,
                  s.HasDistribution, s.DistributionFresh, s.DistributionErr);
  s.DistPending = distPending_;
  CopyObservation(itCharter_, now, kITCharterFreshPeriod, s.ITCharter, s.HasITCharter,
                  s.ITCharterFresh, s.ITCharterErr);

  if (auto it = lbLive_.find(s.OpenNode); it != lbLive_.end()) s.OpenNodeLB = it->second.Copy();
  if (auto it = pxLive_.find(s.OpenNode); it != pxLive_.end()) {
    s.OpenNodeProxy = it->second.Copy();
  }
  if (nodeMetricsID_ > 0 && nodeMetricsID_ == s.OpenNode) {
    CopyObservation(nodeMetrics_, now, kNodeMetricsFreshPeriod, s.NodeMetrics, s.HasNodeMetrics,
                    s.NodeMetricsFresh, s.NodeMetricsErr);
  }

  s.LastRefresh = lastRefresh_;

  // Session mutex first, then the manager's.
  for (const model::Node& node : summary_.Value.Nodes) {
    const actions::Phase phase = actions_->Phase(node.ID);
    if (phase != actions::Phase::Idle) s.Busy.emplace(node.ID, phase);
  }
}

}  // namespace tarvolin::app
