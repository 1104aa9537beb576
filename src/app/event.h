// The notification that the application sends to the user interface for every
// change worth showing: new data of a source, a new shell, a node action's
// progress, a toast. Each carries the snapshot taken right after the change,
// so that the user interface draws from it and never reads the application
// again. Delivered on whichever thread caused it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "actions/types.h"
#include "app/sources.h"
#include "model/requests.h"

namespace tarvolin::app {

struct Snapshot;

// The profiles, the active cluster or its identity changed: the whole page
// is drawn again.
struct ShellChanged {
  bool operator==(const ShellChanged&) const = default;
};

// A poll of the source ended, successfully or not.
struct SourceChanged {
  app::Source Source = app::Source::Summary;
  // Requests only: the lines a successful poll added, empty when it added
  // none. Absent after a failed poll or a change of filters or pause: the
  // view then redraws the whole table.
  std::optional<std::vector<model::RequestLine>> NewLines;
};

// The action journal was read again.
struct JournalChanged {
  bool operator==(const JournalChanged&) const = default;
};

// A node action moved on.
struct ActionChanged {
  actions::Update Update;
};

// A notice for the operator, translated by the user interface.
struct Toast {
  std::string Level;
  std::string Key;                // translation key
  std::vector<std::string> Args;  // name, value, name, value, ...
};

using EventBody = std::variant<ShellChanged, SourceChanged, ActionChanged, JournalChanged, Toast>;

struct Event {
  EventBody Body;
  std::shared_ptr<const Snapshot> Snap;  // never null
};

// The event's name, as logs and tests call it: "shell", a source's name
// ("summary", "node_metrics", ...), "action", "journal" or "toast".
std::string_view EventName(const EventBody& body);

// The toast of a locked profile.
inline constexpr std::string_view kToastLevelError = "error";
inline constexpr std::string_view kToastProfileLocked = "toast.profile_locked";

// The application's notification sink. Called without any application lock
// held, so it may call back into the App.
using NotifyFunc = std::function<void(const Event&)>;

}  // namespace tarvolin::app
