// The notification that the application sends to the user interface for every
// change worth showing: new data of a source, a new shell, a node action's
// progress, a toast. Delivered on whichever thread caused it; the controller
// answers by taking a Snapshot and pushing patches.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/types.h"
#include "model/requests.h"

namespace tarvolin::app {

// Event kinds.
inline constexpr std::string_view kEventShell = "shell";
inline constexpr std::string_view kEventSummary = "summary";
inline constexpr std::string_view kEventEvents = "events";
inline constexpr std::string_view kEventRequests = "requests";
inline constexpr std::string_view kEventHistory = "history";
inline constexpr std::string_view kEventSettings = "settings";
inline constexpr std::string_view kEventNodeMetrics = "node_metrics";
inline constexpr std::string_view kEventDistribution = "distribution";
inline constexpr std::string_view kEventITCharter = "itcharter";
inline constexpr std::string_view kEventAction = "action";
inline constexpr std::string_view kEventToast = "toast";

// The toast of a locked profile.
inline constexpr std::string_view kToastLevelError = "error";
inline constexpr std::string_view kToastProfileLocked = "toast.profile_locked";

struct Event {
  std::string Kind;  // one of the kinds above
  // "requests" only: the lines a successful poll added, empty when it added
  // none. Absent after a failed poll or a change of filters or pause: the
  // view then redraws the whole table.
  std::optional<std::vector<model::RequestLine>> NewLines;
  std::optional<actions::Update> Action;  // "action" only
  std::string Level;                      // "toast" only
  std::string Key;                        // "toast" only: translation key
  std::vector<std::string> Args;          // "toast" only: name, value, name, value, ...
};

// The application's notification sink. Called without any application lock
// held, so it may call back into the App.
using NotifyFunc = std::function<void(const Event&)>;

}  // namespace tarvolin::app
