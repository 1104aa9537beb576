// The data sources that a session polls, and everything the console knows
// about each in one table: the cluster feature it needs, how often it is
// polled, how long its value counts as fresh, its names, and the view that
// shows it. Pollers, freshness, view polling, event routing and logging all
// read this table; nothing else spells these facts out.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/session.h"

namespace tarvolin::app {

// In start and stop order of their pollers. NodeMetrics keeps the open node
// dialog current; NodeSweep feeds the other nodes' proxy series on a task of
// its own, so that however long a sweep of a large cluster takes, the open
// node is fetched at once and on its own period.
enum class Source : uint8_t {
  Summary,
  Events,
  Requests,
  History,
  Settings,
  NodeMetrics,
  NodeSweep,
  Distribution,
  ITCharter,
};
inline constexpr size_t kSourceCount = 9;

// A period that is the operator's refresh setting.
inline constexpr std::chrono::milliseconds kRefreshSetting{0};

// When a source's poller fetches.
enum class Polling : uint8_t {
  kAlways,      // on every period
  kInItsView,   // only while its view is shown; opening the view polls at once
  kFirstThenIn, // the first value in any view, then only in the views of ShowsHistory;
                // opening its view polls at once
  kOpenNode,    // only while a node dialog is open
  kSweep,       // the other nodes, a slice at a time
};

struct SourceInfo {
  Source Id;
  std::string_view Name;     // the event's name: "summary", "node_metrics"
  std::string_view LogName;  // as the log names it: "node metrics"; empty: never logged
  std::string_view Feature;  // the cluster feature it needs; empty: none
  std::chrono::milliseconds Poll;   // kRefreshSetting or a fixed period
  std::chrono::milliseconds Fresh;  // older than twice this is stale
  std::string_view View;     // the view that shows it and whose success time it
                             // records; empty: none of its own
  app::Polling Polling;
  bool Emits;                // each poll tells the user interface
};

using std::chrono::milliseconds;

inline constexpr std::array<SourceInfo, kSourceCount> kSources = {{
    {Source::Summary, "summary", "summary", "", kRefreshSetting, kRefreshSetting, "topology",
     Polling::kAlways, true},
    {Source::Events, "events", "events", model::kFeatureEvents, kRefreshSetting,
     kRefreshSetting, "events", Polling::kAlways, true},
    {Source::Requests, "requests", "requests", model::kFeatureRequests, milliseconds(1000),
     milliseconds(2000), "requests", Polling::kInItsView, true},
    {Source::History, "history", "history", model::kFeatureHistory, milliseconds(60000),
     milliseconds(60000), "telemetry", Polling::kFirstThenIn, true},
    {Source::Settings, "settings", "settings", model::kFeatureSettings, milliseconds(60000),
     milliseconds(60000), "settings", Polling::kInItsView, true},
    {Source::NodeMetrics, "node_metrics", "node metrics", model::kFeatureNodeMetrics,
     milliseconds(15000), milliseconds(15000), "", Polling::kOpenNode, true},
    {Source::NodeSweep, "node_sweep", "", model::kFeatureNodeMetrics, milliseconds(15000),
     milliseconds(15000), "", Polling::kSweep, false},
    {Source::Distribution, "distribution", "distribution", model::kFeatureDistribution,
     milliseconds(30000), milliseconds(30000), "distribution", Polling::kInItsView, true},
    {Source::ITCharter, "itcharter", "itcharter", model::kFeatureITCharter, milliseconds(30000),
     milliseconds(30000), "itcharter", Polling::kInItsView, true},
}};

constexpr const SourceInfo& Info(Source s) { return kSources[static_cast<size_t>(s)]; }

// The table lists every source once, in enumeration order.
static_assert([] {
  for (size_t i = 0; i < kSourceCount; ++i) {
    if (static_cast<size_t>(kSources[i].Id) != i) return false;
  }
  return true;
}());

// A period of the table as a duration, with the refresh setting filled in.
constexpr std::chrono::milliseconds Period(std::chrono::milliseconds period,
                                           std::chrono::milliseconds refresh) {
  return period == kRefreshSetting ? refresh : period;
}

// The views after which the history is fetched again: they draw its charts
// or the load trends seeded from it.
constexpr bool ShowsHistory(std::string_view view) {
  return view == "telemetry" || view == "topology" || view == "nodes";
}

// The feature that `view` needs, or empty when it needs none.
constexpr std::string_view ViewFeature(std::string_view view) {
  for (const SourceInfo& s : kSources) {
    if (!s.View.empty() && s.View == view) return s.Feature;
  }
  return {};
}

}  // namespace tarvolin::app
