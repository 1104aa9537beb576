// The cluster settings view: the load balancer's configuration as the
// cluster describes it, section by section, with the identifiers the console
// has words for translated and every other one shown as the cluster sent it.
// Read-only. RenderView draws it for "settings"; the controller refreshes its
// region with SettingsPatches on "settings" events and navigation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::pages {

// SettingRow::State of an item that reports whether it is enabled.
inline constexpr std::string_view kSettingOn = "on";
inline constexpr std::string_view kSettingOff = "off";

struct SettingRow {
  std::string Label;
  std::string State;  // kSettingOn, kSettingOff, or empty when the item says neither
  std::string Text;   // the parameters, "name value · name value"; may be empty

  bool operator==(const SettingRow&) const = default;
};

struct SettingsSectionVM {
  std::string Title;
  std::vector<SettingRow> Rows;

  bool operator==(const SettingsSectionVM&) const = default;
};

struct SettingsVM {
  Ctx C;
  live::Freshness Fresh = live::kUnknown;  // of the cluster settings
  std::string Err;                           // operator text of the last settings error
  bool HasData = false;                      // the settings were read at least once
  std::vector<SettingsSectionVM> Sections;
  bool Unavailable = false;  // the cluster does not offer the "settings" feature
};

// The translation of `key` when the current language or English has one,
// else `raw`: identifiers the cluster sends and the console has no words for
// are shown as they are rather than as a translation key.
std::string tOr(const Ctx& ctx, std::string_view key, std::string_view raw);

SettingsVM BuildSettings(const Ctx& ctx);

// The view: its page head, then the unavailable notice or the #r-settings
// region.
Result<Trusted> RenderViewSettings(const SettingsVM& vm);
// Inner markup of #r-settings: the error banner, then the loading card or one
// card per section.
Result<Trusted> RenderRSettings(const SettingsVM& vm);

// BuildSettings and RenderViewSettings: the content area for "settings".
Result<Trusted> RenderSettingsContent(const Ctx& ctx);

// The #r-settings patch while the settings view is shown on an unlocked
// console that offers it; no patches otherwise.
Result<std::vector<Patch>> SettingsPatches(std::string_view view, const Ctx& ctx);

}  // namespace tarvolin::pages
