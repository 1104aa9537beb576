/*
 * Builds the picture the user interface reads. App::Snapshot copies the application's own state
 * under the application mutex, lets go of it, and then has the active session add its part through
 * fillSnapshot under the session's mutex and then the manager's. Each observation is copied
 * together with its freshness, judged at the snapshot's Now over a period that depends on the
 * source and the refresh interval. Available and Shown decide from the copied features and summary
 * which views can be offered.
 */
#include "app/snapshot.h"

#include <array>
#include <utility>

#include "app/app.h"
#include "app/session.h"

namespace tarvolin::app {
namespace {

// Copies the value, the has-value flag, the freshness at `now` over `period`, and the error of the
// last attempt, so every source reports in the same shape.
template <class T>
void CopyObservation(const live::Observation<T>& obs, TimePoint now, Snapshot::Duration period,
                     Shared<T>& value, bool& has, live::Freshness& fresh, std::optional<Error>& err) {
  value = obs.Value;
  has = obs.HasValue;
  fresh = obs.Freshness(now, period);
  err = obs.LastAttemptErr;
}

}  // namespace

bool Snapshot::Available(std::string_view view) const {
  const std::string_view feature = ViewFeature(view);
  // A view that needs no feature is always available. Before the connection is made, or after it
  // fails, every view counts as available, because the features are not known then.
  if (feature.empty() || !Connected) return true;
  return Features->contains(feature);
}

bool Snapshot::Shown(std::string_view view) const {
  if (view == "itcharter") {
    // The IT charter view needs both the feature and the balancer's flag in the summary. Every
    // other view is always shown.
    return Features->contains(model::kFeatureITCharter) && Summary->LoadBalancer.ITCharter;
  }
  return true;
}

app::Snapshot App::Snapshot() const {
  snapshotsTaken_.fetch_add(1, std::memory_order_relaxed);
  app::Snapshot s;
  std::shared_ptr<Session> sess;
  {
    MutexLock lock(&mu_);
    s.Now = now();
    // Locked starts true and is cleared by any usable profile, so an empty profile list reads as
    // locked.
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
    s.NodeSort = nodeSort_;
    s.OpenNode = openNode_;
    s.LogDir = dirs_.Logs.string();
    s.ConfigDir = dirs_.Config.string();
    s.UnreadableVault = store_.Unreadable();
    s.Interval = std::chrono::seconds(settings_.RefreshSeconds);
    s.Journal = journal_;
    s.JournalPath = actionLog_->Path().string();
    sess = sess_;
  }
  // The session is filled only after the application mutex is released, because the lock order
  // takes the session's mu_ before the application mutex.
  if (sess) sess->fillSnapshot(s);
  return s;
}

void Session::fillSnapshot(Snapshot& s) const {
  MutexLock lock(&mu_);
  const TimePoint now = s.Now;
  const auto fresh = [&](Source source) -> Snapshot::Duration {
    return Period(Info(source).Fresh,
                  std::chrono::duration_cast<std::chrono::milliseconds>(s.Interval));
  };

  // Connected means the identity was read and its last attempt did not fail.
  s.Connected = info_.HasValue && !info_.LastAttemptErr;
  s.Session = info_.Value;
  s.SessionErr = info_.LastAttemptErr;
  s.RTT = rtt_;
  s.Features = features_;

  CopyObservation(summary_, now, fresh(Source::Summary), s.Summary, s.HasSummary, s.SummaryFresh,
                  s.SummaryErr);
  s.SummaryAge = summary_.Age(now);
  // When the identity read fails, the summary shows that error if it has none of its own.
  if (!s.SummaryErr) s.SummaryErr = s.SessionErr;
  // A zero TimePoint stands for "never synced".
  s.LastSync = summary_.HasValue ? summary_.ReceivedAt : TimePoint{};

  CopyObservation(history_, now, fresh(Source::History), s.History, s.HasHistory, s.HistoryFresh,
                  s.HistoryErr);

  s.Trends = trendValues_;

  s.Requests = requests_;
  s.RequestsFresh = requests_.Obs.Freshness(now, fresh(Source::Requests));
  s.RequestsErr = requests_.Obs.LastAttemptErr;

  s.Events = events_.Visible();
  s.EventsFresh = events_.Obs.Freshness(now, fresh(Source::Events));
  s.EventsErr = events_.Obs.LastAttemptErr;

  CopyObservation(settings_, now, fresh(Source::Settings), s.ClusterSettings, s.HasSettings,
                  s.SettingsFresh, s.SettingsErr);
  CopyObservation(distribution_, now, fresh(Source::Distribution), s.Distribution,
                  s.HasDistribution, s.DistributionFresh, s.DistributionErr);
  s.DistPending = distPending_;
  CopyObservation(itCharter_, now, fresh(Source::ITCharter), s.ITCharter, s.HasITCharter,
                  s.ITCharterFresh, s.ITCharterErr);

  // The published copies serve only the node the session is tracking. Otherwise the series are
  // copied now, and a node that has no series leaves the fields empty.
  if (s.OpenNode == nodeMetricsID_) {
    s.OpenNodeLB = openLB_;
    s.OpenNodeProxy = openProxy_;
  } else {
    // The App's open node moved on and the session has not heard yet.
    using Series = std::vector<live::Sample>;
    if (auto it = lbLive_.find(s.OpenNode); it != lbLive_.end()) {
      s.OpenNodeLB = Shared<Series>(std::make_shared<const Series>(it->second.Copy()));
    }
    if (auto it = pxLive_.find(s.OpenNode); it != pxLive_.end()) {
      s.OpenNodeProxy = Shared<Series>(std::make_shared<const Series>(it->second.Copy()));
    }
  }
  // Node metrics are copied only for the tracked node, and only when that node is a real one
  // (above 0).
  if (nodeMetricsID_ > 0 && nodeMetricsID_ == s.OpenNode) {
    CopyObservation(nodeMetrics_, now, fresh(Source::NodeMetrics), s.NodeMetrics, s.HasNodeMetrics,
                    s.NodeMetricsFresh, s.NodeMetricsErr);
  }

  s.LastRefresh = lastRefresh_;

  // Session mutex first, then the manager's.
  s.Busy = actions_->Phases();
}

}  // namespace tarvolin::app
