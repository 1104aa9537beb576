#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "logs/logger.h"
#include "platform/protector.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"
#include "vault/store.h"

namespace tarvolin::vault {
namespace {

using namespace std::chrono_literals;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

std::string ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return "missing";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03o", st.st_mode & 0777);
  return buf;
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TimePoint Utc(int y, unsigned m, unsigned d, int h, int min, int s) {
  using namespace std::chrono;
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

Data TwoProfiles(size_t dataSize = 64) {
  std::string bytes(dataSize, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 255);
  return Data{
      .Profiles =
          {
              Entry{.ID = "a1b2c3d4e5f60718",
                    .Source = {.FileName = "ops.p12", .Format = "pkcs12", .Data = bytes,
                               .KeyPEM = "", .CAPEM = "", .Password = "s3cret <&>"},
                    .LastUsed = Utc(2026, 1, 15, 10, 0, 0) + 500ms,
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

void ExpectSame(const Data& got, const Data& want, const std::string& label) {
  EXPECT_EQ(got.LastProfileID, want.LastProfileID) << label;
  ASSERT_EQ(got.Profiles.size(), want.Profiles.size()) << label;
  for (size_t i = 0; i < want.Profiles.size(); ++i) {
    const Entry& g = got.Profiles[i];
    const Entry& w = want.Profiles[i];
    EXPECT_EQ(g.ID, w.ID) << label;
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
  VaultTest()
      : config_(dir_ / "config" / "TarvolinConsole"),
        protector_(platform::UserProtector(dir_ / "keys")),
        log_(*logs::Logger::New(dir_ / "logs", logs::Level::Debug)),
        store_(config_, protector_, log_) {}

  std::string LogText() { return ReadAll(dir_ / "logs" / "console.log"); }

  TempDir dir_;
  std::filesystem::path config_;
  std::shared_ptr<const platform::Protector> protector_;
  std::shared_ptr<logs::Logger> log_;
  Store store_;
};

TEST_F(VaultTest, SaveCreatesTheFolderAndLoadGivesBackEveryField) {
  EXPECT_EQ(store_.Path(), config_ / "profiles.vault");
  const Data data = TwoProfiles();
  ASSERT_TRUE(store_.Save(data).has_value());
  EXPECT_EQ(ModeOf(config_), "700");
  EXPECT_EQ(ModeOf(store_.Path()), "600");
  EXPECT_EQ(Names(config_), std::vector<std::string>{"profiles.vault"});
  // Sealed: neither the password nor the file name shows.
  const std::string raw = ReadAll(store_.Path());
  EXPECT_EQ(raw.find("s3cret"), std::string::npos);
  EXPECT_EQ(raw.find("ops.p12"), std::string::npos);

  ExpectSame(store_.Load(), data, "reloaded");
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
  CentralEuropeanTime tz;
  Data data = TwoProfiles(2);
  ASSERT_TRUE(store_.Save(data).has_value());
  Result<std::string> plain = protector_->Open(ReadAll(store_.Path()));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->find('\n'), std::string::npos);
  EXPECT_EQ(plain->find(": "), std::string::npos);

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
  for (const Case& c : cases) {
    Result<std::string> sealed = protector_->Seal(c.json);
    ASSERT_TRUE(sealed.has_value()) << c.name;
    std::filesystem::create_directories(config_);
    WriteAll(store_.Path(), *sealed);
    const Data data = store_.Load();
    EXPECT_EQ(data.Profiles.size(), c.wantProfiles) << c.name;
    EXPECT_EQ(data.LastProfileID, c.wantLast) << c.name;
    if (c.wantProfiles == 1) {
      EXPECT_EQ(data.Profiles[0].LastUsed, Utc(2026, 1, 15, 10, 0, 0)) << c.name;
      EXPECT_EQ(data.Profiles[0].Source.Data, std::string("\0\1", 2)) << c.name;
      EXPECT_FALSE(data.Profiles[0].RejectedByCluster) << c.name;
    }
  }
  EXPECT_EQ(LogText(), "");
}

TEST_F(VaultTest, DamagedContentStartsEmptyWithAWarningNamingOnlyThePath) {
  const char* damaged[] = {
      "not json",
      R"({"profiles":{}})",
      R"({"profiles":[{"id":"p","source":{"file_name":"a","format":"pem","data":"%%"}}]})",
      (R"({"profiles":[{"id":"p","source":{"file_name":"a","format":"pem","data":""},)"
       R"("last_used":"yesterday"}]})"),
      R"({"profiles":[],"last_profile_id":7})",
  };
  std::filesystem::create_directories(config_);
  for (const char* json : damaged) {
    WriteAll(store_.Path(), *protector_->Seal(json));
    const Data data = store_.Load();
    EXPECT_TRUE(data.Profiles.empty()) << json;
    EXPECT_EQ(data.LastProfileID, "") << json;
  }
  const std::string log = LogText();
  const std::string want = "level=warn msg=\"vault content damaged, starting empty\" path=" +
                           store_.Path().string() + "\n";
  size_t count = 0;
  for (size_t at = log.find(want); at != std::string::npos; at = log.find(want, at + 1)) ++count;
  EXPECT_EQ(count, std::size(damaged)) << log;
  EXPECT_EQ(log.find("error="), std::string::npos) << log;
}

TEST_F(VaultTest, VaultOfAnotherUserStartsEmptyAndIsReplacedByTheNextSave) {
  ASSERT_TRUE(store_.Save(TwoProfiles()).has_value());
  struct Case {
    const char* name;
    std::filesystem::path keys;
  };
  const Case cases[] = {
      {"another key", dir_ / "other-user-keys"},
      {"no key at all", dir_ / "no-keys"},
  };
  // The other user's key exists before the vault is read.
  ASSERT_TRUE(platform::UserProtector(dir_ / "other-user-keys")->Seal("x").has_value());

  for (const Case& c : cases) {
    Store foreign(config_, platform::UserProtector(c.keys), log_);
    const Data data = foreign.Load();
    EXPECT_TRUE(data.Profiles.empty()) << c.name;
    const std::string want = "level=warn msg=\"vault cannot be opened for this user, starting "
                             "empty\" path=" + store_.Path().string() + " error=\"" +
                             std::string(platform::kProtectorOpenFailed) + "\"\n";
    EXPECT_NE(LogText().find(want), std::string::npos) << c.name << "\n" << LogText();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-keys"));  // opening makes no key

  Store other(config_, platform::UserProtector(dir_ / "other-user-keys"), log_);
  Data fresh;
  fresh.LastProfileID = "mine";
  ASSERT_TRUE(other.Save(fresh).has_value());
  EXPECT_EQ(other.Load().LastProfileID, "mine");
  EXPECT_TRUE(store_.Load().Profiles.empty());
}

TEST_F(VaultTest, FailedSaveLeavesTheOldVaultByteForByteAndNoTemporaryFile) {
  ASSERT_TRUE(store_.Save(TwoProfiles()).has_value());
  const std::string before = ReadAll(store_.Path());

  // Sealing fails: the key folder is a file.
  WriteAll(dir_ / "not-a-folder", "x");
  Store cannotSeal(config_, platform::UserProtector(dir_ / "not-a-folder"), log_);
  Result<void> sealed = cannotSeal.Save(TwoProfiles());
  ASSERT_FALSE(sealed.has_value());
  EXPECT_EQ(sealed.error().message().rfind(platform::kProtectorSealFailed, 0), 0u)
      << sealed.error().message();

  // Writing fails part-way: a child process may write only 4 KiB per file.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool failed = !store_.Save(TwoProfiles(64 * 1024)).has_value();
    ::_exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in the child did not fail";

  EXPECT_EQ(ReadAll(store_.Path()), before);
  EXPECT_EQ(Names(config_), std::vector<std::string>{"profiles.vault"});
  ExpectSame(store_.Load(), TwoProfiles(), "after failures");
}

TEST_F(VaultTest, AProcessKilledWhileSavingLeavesTheOldOrTheNewVault) {
  Data oldData = TwoProfiles(16);
  oldData.LastProfileID = "old";
  Data newData = TwoProfiles(8 * 1024);
  newData.LastProfileID = "new";
  ASSERT_TRUE(store_.Save(oldData).has_value());

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) {
        (void)store_.Save(newData);
        (void)store_.Save(oldData);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    const Data got = store_.Load();
    const std::string label = "round " + std::to_string(round) + " seed " + std::to_string(seed);
    ASSERT_TRUE(got.LastProfileID == "old" || got.LastProfileID == "new") << label;
    ExpectSame(got, got.LastProfileID == "old" ? oldData : newData, label);
  }
  EXPECT_EQ(LogText(), "");
  // A kill between writing and renaming may leave a temporary file, never
  // anything else.
  for (const std::string& name : Names(config_)) {
    if (name == "profiles.vault") continue;
    EXPECT_TRUE(name.starts_with(".profiles-") && name.ends_with(".tmp")) << name;
  }
}

// ---- The protector ----

TEST(ProtectorTest, SealsWithAnOwnerOnlyKeyMadeOnFirstUse) {
  TempDir dir;
  auto p = platform::UserProtector(dir / "data" / "TarvolinConsole");
  const std::string plain = R"({"password":"s3cret"})";
  Result<std::string> a = p->Seal(plain);
  Result<std::string> b = p->Seal(plain);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);  // a fresh nonce each time
  EXPECT_EQ(a->find("s3cret"), std::string::npos);
  EXPECT_EQ(*p->Open(*a), plain);
  EXPECT_EQ(*platform::UserProtector(dir / "data" / "TarvolinConsole")->Open(*b), plain);

  EXPECT_EQ(ModeOf(dir / "data"), "700");
  EXPECT_EQ(ModeOf(dir / "data" / "TarvolinConsole"), "700");
  EXPECT_EQ(ModeOf(dir / "data" / "TarvolinConsole" / "vault.key"), "600");
  EXPECT_EQ(std::filesystem::file_size(dir / "data" / "TarvolinConsole" / "vault.key"), 32u);
  EXPECT_EQ(Names(dir / "data" / "TarvolinConsole"), std::vector<std::string>{"vault.key"});
}

TEST(ProtectorTest, AnyAlteredByteFailsToOpen) {
  TempDir dir;
  auto p = platform::UserProtector(dir.path());
  const std::string sealed = *p->Seal("profile list");
  struct Case {
    const char* name;
    std::string input;
  };
  auto flip = [&](size_t at) {
    std::string s = sealed;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  const Case cases[] = {
      {"magic", flip(0)},
      {"version", flip(4)},
      {"nonce", flip(5)},
      {"ciphertext", flip(17)},
      {"tag", flip(sealed.size() - 1)},
      {"truncated", sealed.substr(0, sealed.size() - 1)},
      {"header only", sealed.substr(0, 5)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> opened = p->Open(c.input);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().message(), platform::kProtectorOpenFailed) << c.name;
  }
}

TEST(ProtectorTest, ADamagedKeyIsNeitherUsedNorReplaced) {
  TempDir dir;
  auto p = platform::UserProtector(dir.path());
  const std::string sealed = *p->Seal("x");
  WriteAll(dir / "vault.key", std::string(31, 'k'));
  EXPECT_FALSE(p->Open(sealed).has_value());
  Result<std::string> again = p->Seal("x");
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().message().find("damaged"), std::string::npos);
  EXPECT_EQ(ReadAll(dir / "vault.key"), std::string(31, 'k'));
}

TEST(ProtectorTest, ConcurrentFirstSealsAgreeOnOneKey) {
  TempDir dir;
  std::vector<std::string> sealed(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sealed.size(); ++i) {
    threads.emplace_back([&, i] {
      sealed[i] = platform::UserProtector(dir.path())->Seal("v" + std::to_string(i)).value_or("");
    });
  }
  for (std::thread& t : threads) t.join();
  auto p = platform::UserProtector(dir.path());
  for (size_t i = 0; i < sealed.size(); ++i) {
    Result<std::string> opened = p->Open(sealed[i]);
    ASSERT_TRUE(opened.has_value()) << i;
    EXPECT_EQ(*opened, "v" + std::to_string(i));
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"vault.key"});
}

}  // namespace
}  // namespace tarvolin::vault
