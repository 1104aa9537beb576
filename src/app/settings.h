// The operator's console preferences kept across runs in "settings.json" in
// the configuration folder: poll interval, telemetry time range and
// interface language. The App reads them once at start, checks and repairs
// them, and saves them on every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarvolin::logs {
class Logger;
}  // namespace tarvolin::logs

namespace tarvolin::app {

inline constexpr std::string_view kSettingsFileName = "settings.json";
// The most that a settings file may hold; it takes under 100 bytes.
inline constexpr uint64_t kMaxSettingsBytes = 64 * 1024;
inline constexpr int kMinRefreshSeconds = 2;
inline constexpr int kMaxRefreshSeconds = 60;
inline constexpr int kDefaultRefreshSeconds = 5;
inline constexpr std::string_view kDefaultHistoryRange = "1h";

// The texts of the App setters' refusals.
inline constexpr std::string_view kErrRefreshRange = "refresh interval must be between 2 and 60 seconds";
inline constexpr std::string_view kErrInvalidRange = "invalid range";
inline constexpr std::string_view kErrUnsupportedLanguage = "unsupported language";

bool IsValidRefresh(int seconds);
// "1h", "6h" or "24h", exactly.
bool IsValidHistoryRange(std::string_view range);

struct Settings {
  int RefreshSeconds = kDefaultRefreshSeconds;      // 2 to 60
  std::string HistoryRange{kDefaultHistoryRange};  // "1h", "6h" or "24h"
  std::string Language;                            // a supported language code

  // Replaces every invalid field by its default (the detected language for
  // Language) and returns the JSON keys of the replaced fields in file
  // order; empty when all were valid.
  std::vector<std::string> Sanitize();

  bool operator==(const Settings&) const = default;
};

// 5 seconds, "1h" and the language of the user's display.
Settings DefaultSettings();

// Reads "settings.json" in `dir` over the defaults and repairs it. Never
// fails: a missing file gives the defaults silently, a damaged or invalid
// one gives defaults or repaired values and a warn record on `logger`. One
// that cannot be read (a folder, a FIFO, no permission, larger than
// kMaxSettingsBytes) counts as damaged. The file is not rewritten.
Settings LoadSettings(const std::filesystem::path& dir, logs::Logger& logger);

// Writes `settings` to "settings.json" in `dir` (created owner-only) through
// a temporary file, so the old file stays whole if anything fails. Safe to
// call from several threads: saves run one at a time.
Result<void> SaveSettings(const std::filesystem::path& dir, const Settings& settings);

}  // namespace tarvolin::app
