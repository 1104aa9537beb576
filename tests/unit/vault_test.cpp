/*
 * Tests the vault store's save and load that run on any platform, using the VaultTest fixture's
 * folder, store, protector and captured log text. Each test either saves through Store or writes
 * content sealed with the fixture's protector, then reads it back through Store or by opening the
 * file directly. The checks cover the plaintext JSON shape, file access modes, how empty and
 * unknown fields are read, and how damaged content is moved aside and logged. Because the
 * protector stays the same, only the content varies between cases.
 */
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "logs/logger.h"
#include "platform/protector.h"
#include "support/file_access.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"
#include "unit/vault_test_fixture.h"
#include "vault/store.h"

namespace tarvolin::vault {
namespace {

using namespace std::chrono_literals;
using fixture::ExpectSame;
using fixture::Names;
using fixture::TwoProfiles;
using fixture::Utc;
using fixture::VaultTest;
using testing::AccessOf;
using testing::kOwnerOnlyFile;
using testing::kOwnerOnlyFolder;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

TEST_F(VaultTest, SaveCreatesTheFolderAndLoadGivesBackEveryField) {
  EXPECT_EQ(store_.Path(), config_ / "profiles.vault");
  const Data data = TwoProfiles();
  ASSERT_TRUE(store_.Save(data).has_value());
  // Save creates the missing config folder with owner-only access.
  EXPECT_EQ(AccessOf(config_), kOwnerOnlyFolder);
  EXPECT_EQ(AccessOf(store_.Path()), kOwnerOnlyFile);
  EXPECT_EQ(Names(config_), std::vector<std::string>{"profiles.vault"});
  // Sealed: neither the password nor the file name shows.
  const std::string raw = ReadAll(store_.Path());
  EXPECT_EQ(raw.find("s3cret"), std::string::npos);
  EXPECT_EQ(raw.find("ops.p12"), std::string::npos);

  ExpectSame(store_.Load(), data, "reloaded");
  // A second Store with no logger reads the same data, so the data lives in the file rather than
  // in store_.
  ExpectSame(Store(config_, protector_, nullptr).Load(), data, "second store");
  EXPECT_EQ(LogText(), "");
}

TEST_F(VaultTest, MissingVaultIsEmptyAndLogsNothing) {
  const Data data = store_.Load();
  EXPECT_TRUE(data.Profiles.empty());
  EXPECT_EQ(data.LastProfileID, "");
  EXPECT_EQ(LogText(), "");
}

using testing::CentralEuropeanTime;

TEST_F(VaultTest, DocumentIsCompactJsonWithLocalTimesAndBase64) {
  // The time zone is fixed for the scope of the test, so local times are written with the +01:00
  // offset.
  CentralEuropeanTime tz;
  Data data = TwoProfiles(2);
  ASSERT_TRUE(store_.Save(data).has_value());
  Result<std::string> plain = protector_->Open(ReadAll(store_.Path()));
  ASSERT_TRUE(plain.has_value());
  // No newline and no ": " separator means the JSON is written compactly.
  EXPECT_EQ(plain->find('\n'), std::string::npos);
  EXPECT_EQ(plain->find(": "), std::string::npos);

  // ordered_json keeps keys in file order, so the written key order can be compared.
  const auto doc = nlohmann::ordered_json::parse(*plain);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"profiles", "last_profile_id"}));
  EXPECT_EQ(doc["last_profile_id"], "a1b2c3d4e5f60718");

  const auto& first = doc["profiles"][0];
  keys.clear();
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "source", "last_used"}));  // no rejected key
  EXPECT_EQ(first["last_used"], "2026-01-15T11:00:00.5+01:00");
  EXPECT_EQ(first["source"]["data"], "/yQ=");  // bytes 0xff 0x24
  EXPECT_EQ(first["source"]["password"], "s3cret <&>");

  const auto& second = doc["profiles"][1];
  // The zero time is written in UTC with Z rather than with the local offset.
  EXPECT_EQ(second["last_used"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(second["rejected_by_cluster"], true);
  EXPECT_EQ(second["source"]["key_pem"], "LS0tLS1LRVktLS0tLQ==");
}

TEST_F(VaultTest, ReadsEveryFormOfAnEmptyListAndIgnoresUnknownKeys) {
  struct Case {
    const char* name;
    const char* json;
    size_t wantProfiles;
    const char* wantLast;
  };
  const Case cases[] = {
      {"null list", R"({"profiles":null,"last_profile_id":""})", 0, ""},
      {"empty list", R"({"profiles":[],"last_profile_id":"x"})", 0, "x"},
      {"missing keys", R"({})", 0, ""},
      {"unknown keys and another offset",
       R"({"version":3,"profiles":[{"id":"p","extra":[1],"source":{"file_name":"a.p12",)"
       R"("format":"pkcs12","data":"AAE="},"last_used":"2026-01-15T05:00:00-05:00"}],)"
       R"("last_profile_id":"p"})",
       1, "p"},
  };
  // Each case is sealed with the fixture's protector and written in place of the vault before the
  // load.
  for (const Case& c : cases) {
    Result<std::string> sealed = protector_->Seal(c.json);
    ASSERT_TRUE(sealed.has_value()) << c.name;
    std::filesystem::create_directories(config_);
    WriteAll(store_.Path(), *sealed);
    const Data data = store_.Load();
    EXPECT_EQ(data.Profiles.size(), c.wantProfiles) << c.name;
    EXPECT_EQ(data.LastProfileID, c.wantLast) << c.name;
    if (c.wantProfiles == 1) {
      // 05:00 at offset -05:00 is 10:00 UTC, so the load keeps the same instant whatever offset
      // was written.
      EXPECT_EQ(data.Profiles[0].LastUsed, Utc(2026, 1, 15, 10, 0, 0)) << c.name;
      // "AAE=" is the base64 form of the two bytes 0x00 and 0x01.
      EXPECT_EQ(data.Profiles[0].Source.Data, std::string("\0\1", 2)) << c.name;
      // A missing rejected_by_cluster key reads as false.
      EXPECT_FALSE(data.Profiles[0].RejectedByCluster) << c.name;
    }
  }
  EXPECT_EQ(LogText(), "");
}

TEST_F(VaultTest, DamagedContentStartsEmptyIsKeptAsideAndLoggedWithoutItsText) {
  // The cases are invalid JSON, profiles as an object, invalid base64 data, an unparsable time and
  // a non-string last_profile_id.
  const char* damaged[] = {
      "not json",
      R"({"profiles":{}})",
      R"({"profiles":[{"id":"p","source":{"file_name":"a","format":"pem","data":"%%"}}]})",
      (R"({"profiles":[{"id":"p","source":{"file_name":"a","format":"pem","data":""},)"
       R"("last_used":"yesterday"}]})"),
      R"({"profiles":[],"last_profile_id":7})",
  };
  std::filesystem::create_directories(config_);
  std::set<std::filesystem::path> kept;
  for (const char* json : damaged) {
    const std::string sealed = *protector_->Seal(json);
    // The vault file is written again each round because the previous load moved the damaged one
    // aside.
    WriteAll(store_.Path(), sealed);
    const Data data = store_.Load();
    EXPECT_TRUE(data.Profiles.empty()) << json;
    EXPECT_EQ(data.LastProfileID, "") << json;
    // Each damaged vault is kept under a name of its own, even within one
    // second, and nothing takes the vault's name.
    ASSERT_TRUE(store_.Unreadable().has_value()) << json;
    EXPECT_EQ(*store_.Unreadable(),
              (UnreadableVault{std::string(kReasonDamaged), store_.Unreadable()->KeptAs, true}))
        << json;
    // A failed insert would mean a kept name had been reused and an earlier copy written over.
    EXPECT_TRUE(kept.insert(store_.Unreadable()->KeptAs).second) << json;
    EXPECT_EQ(ReadAll(store_.Unreadable()->KeptAs), sealed) << json;
    EXPECT_FALSE(std::filesystem::exists(store_.Path())) << json;
    const std::string want = "level=warn msg=\"vault content damaged, starting empty\" path=" +
                             store_.Path().string() + " kept_as=" +
                             store_.Unreadable()->KeptAs.string() + "\n";
    EXPECT_NE(LogText().find(want), std::string::npos) << json << "\n" << LogText();
  }
  // The folder holds exactly the kept copies and no vault file.
  EXPECT_EQ(Names(config_).size(), std::size(damaged));
  // No error field is logged for damaged content.
  EXPECT_EQ(LogText().find("error="), std::string::npos) << LogText();

  // A vault that reads well clears the note.
  ASSERT_TRUE(store_.Save(TwoProfiles()).has_value());
  // A load that finds a readable vault clears Unreadable.
  store_.Load();
  EXPECT_FALSE(store_.Unreadable().has_value());
}

}  // namespace
}  // namespace tarvolin::vault
