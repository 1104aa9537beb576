// The cluster's read-only settings as the "settings" endpoint returns them,
// grouped in sections. Not to be confused with the console's own settings:
// these belong to the cluster and are only shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvolin::model {

struct SettingParam {
  std::string Key{};       // "key": label key "settings.p." + key
  std::string Value{};     // "value"
  bool Translate = false;  // "translate"; omitted when false; value shown via "settings.v." + value

  bool operator==(const SettingParam&) const = default;
};

struct SettingItem {
  std::string ID{};                    // "id": label key "settings." + id
  std::optional<bool> Enabled{};       // "enabled", or null; omitted when absent; shown as on/off
  std::vector<SettingParam> Params{};  // "params"

  bool operator==(const SettingItem&) const = default;
};

struct SettingsSection {
  std::string ID{};                  // "id": translation key "settings.section." + id
  std::vector<SettingItem> Items{};  // "items"

  bool operator==(const SettingsSection&) const = default;
};

// Reply of the "settings" endpoint.
struct Settings {
  std::vector<SettingsSection> Sections{};  // "sections"

  bool operator==(const Settings&) const = default;
};

}  // namespace tarvolin::model
