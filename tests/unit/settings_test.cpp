/*
 * Tests how settings are loaded, repaired and saved, using real files in temporary folders.
 * LoadSettings reads settings.json from a folder and reports repairs through a logger. Each case
 * compares the Settings it returns with the records written to console.log, which LoggedRecords
 * reads back. SaveSettings is checked for its exact text, owner-only access, failure under a plain
 * file, and whole files under concurrent writers. LANGUAGE is fixed for every test because
 * DetectLanguage supplies the default language in the expected values.
 */
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "i18n/translator.h"
#include "logs/logger.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin::app {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// The display language of these tests, so the detected default is not the
// English fallback where the locale variables decide it (Linux; Windows asks
// the system).
class SettingsTest : public ::testing::Test {
 protected:
  // TearDown passes nullptr to undo the setting made in SetUp.
  void SetUp() override { testing::SetEnv("LANGUAGE", "de_DE"); }
  void TearDown() override { testing::SetEnv("LANGUAGE", nullptr); }
};

// The records in the log file, each without its ts field.
std::vector<std::string> LoggedRecords(const fs::path& logDir) {
  std::vector<std::string> records;
  std::istringstream in(ReadAll(logDir / "console.log"));
  // Keeps what follows the first space. A line without a space gives npos + 1, which is 0, so the
  // whole line is kept.
  for (std::string line; std::getline(in, line);) records.push_back(line.substr(line.find(' ') + 1));
  return records;
}

TEST_F(SettingsTest, LoadsOverDefaultsAndLogsWhatItRepaired) {
  // What a load falls back to: 5 seconds, "1h", and the detected language.
  const Settings defaults{5, "1h", i18n::DetectLanguage()};
  // The error text after "error=" differs between causes, so unreadable records are matched only
  // up to this prefix.
  const std::string unreadable = R"(level=warn msg="settings file unreadable, using defaults" error=)";
  // Repairs replace only the invalid fields, such as a refresh of 1, "12h", "EN" or a value beyond
  // int, and keep the valid ones, such as "fr". A file that does not decode as a whole gives all
  // defaults, even when some of its keys are valid.
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no settings file
    Settings want;
    std::string wantLog;  // the one record expected (a prefix of it), or empty for none
  } cases[] = {
      {"no file", std::nullopt, defaults, ""},
      {"all valid, unknown key ignored",
       R"({"refresh_seconds": 60, "history_range": "24h", "language": "pol", "theme": "dark"})",
       {60, "24h", "pol"}, ""},
      {"only a language", R"({"language": "it"})", {5, "1h", "it"}, ""},
      {"nulls keep defaults", R"({"refresh_seconds": null, "language": null})", defaults, ""},
      {"two invalid fields", R"({"refresh_seconds": 1, "history_range": "12h", "language": "fr"})",
       {5, "1h", "fr"},
       R"(level=warn msg="invalid settings replaced by defaults" fields="[refresh_seconds history_range]")"},
      {"language not exactly a code", R"({"language": "EN"})", defaults,
       "level=warn msg=\"invalid settings replaced by defaults\" fields=[language]"},
      {"interval beyond int", R"({"refresh_seconds": 4294967298})", defaults,
       "level=warn msg=\"invalid settings replaced by defaults\" fields=[refresh_seconds]"},
      {"not json", "not json", defaults, unreadable},
      {"empty file", "", defaults, unreadable},
      {"array", "[1]", defaults, unreadable},
      {"fraction", R"({"refresh_seconds": 5.5})", defaults, unreadable},
      {"text for a number", R"({"refresh_seconds": "10"})", defaults, unreadable},
      {"nothing half-decoded survives", R"({"language": "it", "history_range": 6})", defaults, unreadable},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // A logger in each case's own folder, so the records read back belong to that case alone.
    auto logger = *logs::Logger::New(tmp / "logs");
    if (c.file) WriteAll(tmp / "settings.json", *c.file);
    const Settings got = LoadSettings(tmp.path(), *logger);
    EXPECT_EQ(got, c.want) << c.name << ": got " << got.RefreshSeconds << " " << got.HistoryRange << " "
                           << got.Language;
    const auto records = LoggedRecords(tmp / "logs");
    if (c.wantLog.empty()) {
      // records.front() runs only when the expectation fails, which is when records is not empty.
      EXPECT_TRUE(records.empty()) << c.name << ": " << records.front();
    } else {
      ASSERT_EQ(records.size(), 1u) << c.name;
      EXPECT_TRUE(records[0].starts_with(c.wantLog)) << c.name << ": " << records[0];
      // Every record other than the unreadable one must match exactly, including the quoting of a
      // list with two fields.
      if (c.wantLog != unreadable) {
        EXPECT_EQ(records[0], c.wantLog) << c.name;
      }
    }
    // Loading never writes back, even after it has replaced invalid fields.
    if (c.file) {
      EXPECT_EQ(ReadAll(tmp / "settings.json"), *c.file) << c.name << ": file rewritten";
    }
  }
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeReadIsLoggedLikeADamagedOne) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string wantError;
  } cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
      {"larger than its limit",
       [](const fs::path& p) {
         // Valid JSON followed by kMaxSettingsBytes spaces, so the file exceeds the limit by the
         // length of the JSON. The size alone must make it unreadable, so "it" is not kept.
         WriteAll(p, R"({"language": "it"})" + std::string(kMaxSettingsBytes, ' '));
       },
       "larger than " + std::to_string(kMaxSettingsBytes) + " bytes"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    auto logger = *logs::Logger::New(tmp / "logs");
    c.make(tmp / "settings.json");
    EXPECT_EQ(LoadSettings(tmp.path(), *logger), (Settings{5, "1h", i18n::DetectLanguage()})) << c.name;
    const auto records = LoggedRecords(tmp / "logs");
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_TRUE(records[0].starts_with(
        R"(level=warn msg="settings file unreadable, using defaults" error=)"))
        << c.name << ": " << records[0];
    // Each cause must name itself in the error field of the single record.
    EXPECT_NE(records[0].find(c.wantError), std::string::npos) << c.name << ": " << records[0];
  }
}

TEST_F(SettingsTest, SanitizeReportsReplacedKeysInFileOrder) {
  // All three fields are invalid: a refresh of 0, the uppercase "1H", and "pt", which is not an
  // accepted code.
  Settings s{0, "1H", "pt"};
  EXPECT_EQ(s.Sanitize(), (std::vector<std::string>{"refresh_seconds", "history_range", "language"}));
  EXPECT_EQ(s, (Settings{5, "1h", i18n::DetectLanguage()}));
  // The values Sanitize put in are valid, so a second call has nothing left to replace.
  EXPECT_TRUE(s.Sanitize().empty());
}

TEST_F(SettingsTest, SavesTheExactFileOwnerOnlyAndReadsItBack) {
  TempDir tmp;
  // Neither folder exists yet, so the save must create them with owner-only access.
  const fs::path dir = tmp / "config" / "TarvolinConsole";
  const Settings saved{7, "6h", "fr"};
  ASSERT_TRUE(SaveSettings(dir, saved).has_value());
  EXPECT_EQ(ReadAll(dir / "settings.json"),
            "{\n  \"refresh_seconds\": 7,\n  \"history_range\": \"6h\",\n  \"language\": \"fr\"\n}");
  // No temporary file may remain after a successful save.
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
  EXPECT_EQ(testing::AccessOf(dir), testing::kOwnerOnlyFolder);
  EXPECT_EQ(testing::AccessOf(dir / "settings.json"), testing::kOwnerOnlyFile);

  auto logger = logs::Logger::Discard();
  EXPECT_EQ(LoadSettings(dir, *logger), saved);

  WriteAll(tmp / "plain", "x");
  // The parent is a regular file, so no folder can be made under it and the save returns an error.
  EXPECT_FALSE(SaveSettings(tmp / "plain" / "sub", saved).has_value());
}

TEST_F(SettingsTest, ConcurrentSavesAlwaysLeaveAWholeValidFile) {
  TempDir tmp;
  constexpr int kThreads = 4;
  constexpr int kSaves = 60;
  // One language per writer, so every valid text can be traced to one thread.
  const std::string codes[] = {"en", "pol", "de", "br"};
  std::set<std::string> valid;
  // Eight valid texts: each of the four writers alternates between refresh values 2 and 60.
  for (int t = 0; t < kThreads; ++t) {
    for (int refresh : {2, 60}) {
      valid.insert("{\n  \"refresh_seconds\": " + std::to_string(refresh) + ",\n  \"history_range\": \"" +
                   (t % 2 == 0 ? "1h" : "24h") + "\",\n  \"language\": \"" + codes[t] + "\"\n}");
    }
  }
  // Incremented by several writers at once.
  std::atomic<int> failures = 0;
  std::atomic<bool> done = false;
  // Only the reader appends to torn. The main thread reads it only after the reader has joined at
  // the end of the block.
  std::vector<std::string> torn;
  {
    std::jthread reader([&] {
      while (!done) {
        // Skips until the first save has created the file.
        if (!fs::exists(tmp / "settings.json")) continue;
        std::string text = ReadAll(tmp / "settings.json");
        if (!valid.contains(text)) torn.push_back(text);
      }
    });
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kSaves; ++i) {
          const Settings s{i % 2 == 0 ? 2 : 60, t % 2 == 0 ? "1h" : "24h", codes[t]};
          if (!SaveSettings(tmp.path(), s)) ++failures;
        }
      });
    }
    // The writers are joined before done is set, so the reader keeps checking for the whole time
    // files are being written.
    for (auto& w : writers) w.join();
    done = true;
  }
  EXPECT_EQ(failures, 0);
  // torn.front() runs only when torn is not empty.
  EXPECT_TRUE(torn.empty()) << torn.size() << " torn reads, first: " << torn.front();
  // The final file must also be one writer's complete text.
  EXPECT_TRUE(valid.contains(ReadAll(tmp / "settings.json")));
  EXPECT_FALSE(fs::exists(tmp / "settings.json.tmp"));
}

}  // namespace
}  // namespace tarvolin::app
