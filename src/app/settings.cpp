#include "app/settings.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "i18n/translator.h"
#include "logs/logger.h"
#include "platform/files.h"

namespace tarvolin::app {
namespace {

constexpr std::string_view kTempFileName = "settings.json.tmp";
constexpr std::string_view kKeyRefresh = "refresh_seconds";
constexpr std::string_view kKeyRange = "history_range";
constexpr std::string_view kKeyLanguage = "language";
constexpr std::string_view kMsgUnreadable = "settings file unreadable, using defaults";
constexpr std::string_view kMsgReplaced = "invalid settings replaced by defaults";

// Every save writes the one temporary file name; two saves at once would
// write into each other's file, so they take turns.
Mutex& SaveMutex() {
  static Mutex mu;
  return mu;
}

// Decodes `text` over `base`. Missing keys and nulls keep the base value,
// unknown keys are ignored; a value of the wrong type (a fraction or a text
// for the interval, a number for a text) fails the whole decode.
Result<Settings> Decode(const std::string& text, Settings base) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
  if (doc.is_null()) return base;
  if (!doc.is_object()) return Fail(std::string("settings: a JSON object is required, not ") + doc.type_name());
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (key == kKeyRefresh) {
      if (!value.is_number_integer() ||
          (value.is_number_unsigned() &&
           value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return Fail("settings: refresh_seconds must be a whole number, not " + value.dump());
      }
      const auto seconds = value.get<std::int64_t>();
      // A value beyond int is as invalid as any other outside 2 to 60.
      const bool fits = seconds >= std::numeric_limits<int>::min() && seconds <= std::numeric_limits<int>::max();
      base.RefreshSeconds = fits ? static_cast<int>(seconds) : 0;
    } else if (key == kKeyRange || key == kKeyLanguage) {
      if (!value.is_string()) return Fail("settings: " + key + " must be a text, not " + value.dump());
      (key == kKeyRange ? base.HistoryRange : base.Language) = value.get<std::string>();
    }
  }
  return base;
}

std::string Encode(const Settings& s) {
  nlohmann::ordered_json doc;
  doc[kKeyRefresh] = s.RefreshSeconds;
  doc[kKeyRange] = s.HistoryRange;
  doc[kKeyLanguage] = s.Language;
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool IsValidRefresh(int seconds) { return seconds >= kMinRefreshSeconds && seconds <= kMaxRefreshSeconds; }

bool IsValidHistoryRange(std::string_view range) { return range == "1h" || range == "6h" || range == "24h"; }

std::vector<std::string> Settings::Sanitize() {
  std::vector<std::string> replaced;
  if (!IsValidRefresh(RefreshSeconds)) {
    RefreshSeconds = kDefaultRefreshSeconds;
    replaced.emplace_back(kKeyRefresh);
  }
  if (!IsValidHistoryRange(HistoryRange)) {
    HistoryRange = kDefaultHistoryRange;
    replaced.emplace_back(kKeyRange);
  }
  if (!i18n::IsSupported(Language)) {
    Language = i18n::DetectLanguage();
    replaced.emplace_back(kKeyLanguage);
  }
  return replaced;
}

Settings DefaultSettings() {
  Settings s;
  s.Language = i18n::DetectLanguage();
  return s;
}

Settings LoadSettings(const std::filesystem::path& dir, logs::Logger& logger) {
  Settings settings = DefaultSettings();
  const Result<std::string> text = platform::ReadFile(dir / kSettingsFileName, kMaxSettingsBytes);
  if (text) {
    if (Result<Settings> decoded = Decode(*text, settings)) {
      settings = std::move(*decoded);
    } else {
      logger.Warn(kMsgUnreadable, "error", decoded.error());
    }
  } else if (!text.error().Is(platform::ErrFileNotFound)) {
    // A settings file that is there but cannot be read is as lost as a
    // damaged one, and the operator should learn why the defaults apply.
    logger.Warn(kMsgUnreadable, "error", text.error());
  }
  const std::vector<std::string> replaced = settings.Sanitize();
  if (!replaced.empty() && text) logger.Warn(kMsgReplaced, "fields", replaced);
  return settings;
}

Result<void> SaveSettings(const std::filesystem::path& dir, const Settings& settings) {
  MutexLock lock(&SaveMutex());
  if (Result<void> made = platform::MakeOwnerDirs(dir); !made) return made;
  return platform::ReplaceFile(dir / kSettingsFileName, dir / kTempFileName, Encode(settings));
}

}  // namespace tarvolin::app
