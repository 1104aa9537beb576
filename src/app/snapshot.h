// Everything a view may show, taken by App's Snapshot under the locks in one
// pass. Views draw only from it: a rendering never mixes two refreshes and
// never holds a lock while building HTML. The data of the sources is shared,
// not copied: each is an immutable value that a later poll replaces whole
// and never changes, so taking a snapshot costs reference counts and the
// copy of a few small fields, whatever the size of the cluster.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actions/journal.h"
#include "actions/types.h"
#include "app/node_sort.h"
#include "app/profiles.h"
#include "app/settings.h"
#include "app/sources.h"
#include "base/clock.h"
#include "base/shared_value.h"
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

// The newest records of the action journal as its last read found them.
struct JournalTail {
  std::vector<actions::Record> Records;  // newest first
  std::optional<Error> Err;              // why the read stopped early
  bool Read = false;                     // a read has ended
};

struct Snapshot {
  using Duration = TimePoint::duration;

  // Always filled.
  TimePoint Now;       // ages and freshness are judged against it
  Duration Interval{};  // the refresh setting
  app::Settings Settings;
  std::string Version;
  std::string View;
  std::string Search;
  app::NodeSort NodeSort;  // of the node table
  bool Locked = true;  // no profile is usable
  std::vector<ProfileView> Profiles;  // list (vault) order
  std::optional<ProfileView> Active;  // absent without a session
  // The vault found at start that could not be read, and where it is kept.
  std::optional<vault::UnreadableVault> UnreadableVault;

  // Filled only with a session.
  bool Connected = false;  // the identity was read and its last read succeeded
  Shared<model::Session> Session;
  std::optional<Error> SessionErr;
  Duration RTT{};
  // The features the cluster offers; empty until its identity is read.
  Shared<std::set<std::string, std::less<>>> Features;

  Shared<model::Summary> Summary;
  bool HasSummary = false;
  live::Freshness SummaryFresh;
  Duration SummaryAge{};
  std::optional<Error> SummaryErr;  // else the identity's error
  TimePoint LastSync;

  Shared<model::History> History;
  bool HasHistory = false;
  live::Freshness HistoryFresh;
  std::optional<Error> HistoryErr;

  // Node ID -> load percentages.
  Shared<std::map<int64_t, std::vector<double>>> Trends;

  live::RequestStream Requests;
  live::Freshness RequestsFresh;
  std::optional<Error> RequestsErr;

  // Visible events, newest first.
  Shared<std::vector<model::ClusterEvent>> Events;
  live::Freshness EventsFresh;
  std::optional<Error> EventsErr;

  Shared<model::Settings> ClusterSettings;
  bool HasSettings = false;
  live::Freshness SettingsFresh;
  std::optional<Error> SettingsErr;

  int64_t OpenNode = 0;  // always filled; 0 when no dialog is open
  Shared<model::NodeMetricsPage> NodeMetrics;
  bool HasNodeMetrics = false;
  live::Freshness NodeMetricsFresh;  // empty when not filled
  std::optional<Error> NodeMetricsErr;
  Shared<std::vector<live::Sample>> OpenNodeLB;     // five values per sample
  Shared<std::vector<live::Sample>> OpenNodeProxy;  // eight values per sample

  Shared<model::DistributionPage> Distribution;
  bool HasDistribution = false;
  live::Freshness DistributionFresh;
  std::optional<Error> DistributionErr;
  bool DistPending = false;

  Shared<model::ITCharterPage> ITCharter;
  bool HasITCharter = false;
  live::Freshness ITCharterFresh;
  std::optional<Error> ITCharterErr;

  std::map<int64_t, actions::Phase> Busy;        // nodes whose action is not idle
  // When each source last succeeded; empty before its first success.
  std::array<std::optional<TimePoint>, kSourceCount> LastRefresh;

  // The action journal: read in the background once its view is shown and
  // again after every action; not read yet until then.
  Shared<JournalTail> Journal;
  std::string JournalPath;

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

  const std::optional<TimePoint>& LastRefreshOf(Source source) const {
    return LastRefresh[static_cast<size_t>(source)];
  }
};

}  // namespace tarvolin::app
