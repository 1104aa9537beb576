// The vault tests' shared fixture: sample profile lists, their comparison and
// a store over a fresh folder, for vault_test.cpp and its Linux-only part.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logs/logger.h"
#include "platform/protector.h"
#include "support/temp_dir.h"
#include "vault/store.h"

namespace tarvolin::vault::fixture {

using testing::ReadAll;
using testing::TempDir;

// Collects only the entry names directly under dir, sorted so a test can compare them with a fixed
// vector. The error_code overload turns a missing or unreadable folder into an empty list instead
// of an exception.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline TimePoint Utc(int y, unsigned m, unsigned d, int h, int min, int s) {
  using namespace std::chrono;
  // Counts from the civil day through sys_days, then adds the clock fields. For example, Utc(2026,
  // 1, 15, 10, 0, 0) is midnight of that day plus ten hours.
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

inline Data TwoProfiles(size_t dataSize = 64) {
  std::string bytes(dataSize, '\0');
  // Each byte comes from its index. For example, i=0 gives 255 and i=1 gives 292, which wraps to
  // 36 as a char, so the payload holds bytes well outside printable text.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 255);
  // The two entries differ in every field. The first is PKCS#12 with a password holding <, & and
  // >, and a LastUsed with half a second. The second is PEM with key and CA text, a default
  // TimePoint and the rejected flag set. A round trip must keep both kinds, and LastProfileID
  // names the first entry.
  return Data{
      .Profiles =
          {
              Entry{.ID = "a1b2c3d4e5f60718",
                    .Source = {.FileName = "ops.p12", .Format = "pkcs12", .Data = bytes,
                               .KeyPEM = "", .CAPEM = "", .Password = "s3cret <&>"},
                    .LastUsed = Utc(2026, 1, 15, 10, 0, 0) + std::chrono::milliseconds(500),
                    .RejectedByCluster = false},
              Entry{.ID = "ffee000011112222",
                    .Source = {.FileName = "ops.pem", .Format = "pem", .Data = "-----CERT-----",
                               .KeyPEM = "-----KEY-----", .CAPEM = "-----CA-----",
                               .Password = ""},
                    .LastUsed = TimePoint{},
                    .RejectedByCluster = true},
          },
      .LastProfileID = "a1b2c3d4e5f60718"};
}

inline void ExpectSame(const Data& got, const Data& want, const std::string& label) {
  EXPECT_EQ(got.LastProfileID, want.LastProfileID) << label;
  // ASSERT ends the comparison on a size mismatch, so the loop never reads past the end of got.
  ASSERT_EQ(got.Profiles.size(), want.Profiles.size()) << label;
  for (size_t i = 0; i < want.Profiles.size(); ++i) {
    const Entry& g = got.Profiles[i];
    const Entry& w = want.Profiles[i];
    EXPECT_EQ(g.ID, w.ID) << label;
    // Time points compare exactly, so a store that dropped the 500 ms of the first entry would
    // fail here.
    EXPECT_EQ(g.LastUsed, w.LastUsed) << label << " " << w.ID;
    EXPECT_EQ(g.RejectedByCluster, w.RejectedByCluster) << label << " " << w.ID;
    EXPECT_EQ(g.Source.FileName, w.Source.FileName) << label;
    EXPECT_EQ(g.Source.Format, w.Source.Format) << label;
    EXPECT_EQ(g.Source.Data, w.Source.Data) << label;
    EXPECT_EQ(g.Source.KeyPEM, w.Source.KeyPEM) << label;
    EXPECT_EQ(g.Source.CAPEM, w.Source.CAPEM) << label;
    EXPECT_EQ(g.Source.Password, w.Source.Password) << label;
  }
}

// A configuration folder not yet made, a key folder of its own and a log
// that the test reads back.
class VaultTest : public ::testing::Test {
 protected:
  // Members start in declaration order: dir_ exists before config_, protector_ and log_ build
  // paths under it, and store_ comes last because it takes those three.
  VaultTest()
      : config_(dir_ / "config" / "TarvolinConsole"),
        protector_(platform::UserProtector(dir_ / "keys")),
        log_(*logs::Logger::New(dir_ / "logs", logs::Level::Debug)),
        store_(config_, protector_, log_) {}

  // Reads the file the logger writes under the temp folder's logs directory.
  std::string LogText() { return ReadAll(dir_ / "logs" / "console.log"); }

  TempDir dir_;
  // Two levels below the temp folder; the fixture does not create it.
  std::filesystem::path config_;
  std::shared_ptr<const platform::Protector> protector_;
  std::shared_ptr<logs::Logger> log_;
  Store store_;
};

}  // namespace tarvolin::vault::fixture
