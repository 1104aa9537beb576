// One self-contained copy of everything a view may show, taken by App's
// Snapshot under the locks in one pass. Views draw only from it: a rendering
// never mixes two refreshes and never holds a lock while building HTML. The
// copy shares nothing that a later poll changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actions/types.h"
#include "app/profiles.h"
#include "app/settings.h"
#include "base/clock.h"
#include "base/error.h"
#include "live/observation.h"
#include "live/request_stream.h"
#include "live/sample_series.h"
#include "model/cluster_settings.h"
#include "model/distribution.h"
#include "model/events.h"
#include "model/history.h"
#include "model/itcharter.h"
#include "model/node_metrics.h"
#include "model/session.h"
#include "model/summary.h"
#include "vault/store.h"

namespace tarvolin::app {

// Freshness periods of the sources that do not follow the refresh setting.
inline constexpr std::chrono::seconds kHistoryFreshPeriod{60};
inline constexpr std::chrono::seconds kRequestsFreshPeriod{2};
inline constexpr std::chrono::seconds kSettingsFreshPeriod{60};
inline constexpr std::chrono::seconds kNodeMetricsFreshPeriod{15};
inline constexpr std::chrono::seconds kDistributionFreshPeriod{30};
inline constexpr std::chrono::seconds kITCharterFreshPeriod{30};

struct Snapshot {
  using Duration = TimePoint::duration;

  // Always filled.
  TimePoint Now;       // ages and freshness are judged against it
  Duration Interval{};  // the refresh setting
  app::Settings Settings;
  std::string Version;
  std::string View;
  std::string Search;
  bool Locked = true;  // no profile is usable
  std::vector<ProfileView> Profiles;  // list (vault) order
  std::optional<ProfileView> Active;  // absent without a session
  // The vault found at start that could not be read, and where it is kept.
  std::optional<vault::UnreadableVault> UnreadableVault;

  // Filled only with a session.
  bool Connected = false;  // the identity was read and its last read succeeded
  model::Session Session;
  std::optional<Error> SessionErr;
  Duration RTT{};
  std::set<std::string, std::less<>> Features;

  model::Summary Summary;
  bool HasSummary = false;
  live::Freshness SummaryFresh;
  Duration SummaryAge{};
  std::optional<Error> SummaryErr;  // else the identity's error
  TimePoint LastSync;

  model::History History;
  bool HasHistory = false;
  live::Freshness HistoryFresh;
  std::optional<Error> HistoryErr;

  std::map<int64_t, std::vector<double>> Trends;  // node ID -> load percentages

  live::RequestStream Requests;
  live::Freshness RequestsFresh;
  std::optional<Error> RequestsErr;

  std::vector<model::ClusterEvent> Events;  // visible events, newest first
  live::Freshness EventsFresh;
  std::optional<Error> EventsErr;

  model::Settings ClusterSettings;
  bool HasSettings = false;
  live::Freshness SettingsFresh;
  std::optional<Error> SettingsErr;

  int64_t OpenNode = 0;  // always filled; 0 when no dialog is open
  model::NodeMetricsPage NodeMetrics;
  bool HasNodeMetrics = false;
  live::Freshness NodeMetricsFresh;  // empty when not filled
  std::optional<Error> NodeMetricsErr;
  std::vector<live::Sample> OpenNodeLB;     // five values per sample
  std::vector<live::Sample> OpenNodeProxy;  // eight values per sample

  model::DistributionPage Distribution;
  bool HasDistribution = false;
  live::Freshness DistributionFresh;
  std::optional<Error> DistributionErr;
  bool DistPending = false;

  model::ITCharterPage ITCharter;
  bool HasITCharter = false;
  live::Freshness ITCharterFresh;
  std::optional<Error> ITCharterErr;

  std::map<int64_t, actions::Phase> Busy;        // nodes whose action is not idle
  std::map<std::string, TimePoint, std::less<>> LastRefresh;  // view -> last success

  // Always filled.
  std::string LogDir;
  std::string ConfigDir;

  // Whether the connected cluster supports `view`: a view that needs a
  // feature is available once connected only when the feature is offered;
  // every view is available before the identity is known.
  bool Available(std::string_view view) const;

  // Whether `view` appears at all: "itcharter" only when the feature is
  // offered and the load balancer reports the IT charter; others always.
  bool Shown(std::string_view view) const;
};

// The feature that a view needs, or empty when it needs none.
std::string_view ViewFeature(std::string_view view);

}  // namespace tarvolin::app
