// The vault tests that only Linux can run: the key-file protector of Linux,
// and saves interrupted by a file-size limit or by killing a forked child.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/protector.h"
#include "support/file_access.h"
#include "support/temp_dir.h"
#include "unit/vault_test_fixture.h"
#include "vault/store.h"

namespace tarvolin::vault {
namespace {

using namespace std::chrono_literals;
using fixture::ExpectSame;
using fixture::Names;
using fixture::TwoProfiles;
using fixture::VaultTest;
using testing::AccessOf;
using testing::kOwnerOnlyFile;
using testing::kOwnerOnlyFolder;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// The case whose key folder holds another key opens with a real but wrong key. The case with no
// key folder also reaches a failed open, and must not create a key while doing so.
TEST_F(VaultTest, VaultOfAnotherUserStartsEmptyAndIsKeptAsideFromTheNextSave) {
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
    // Each case gets a fresh folder, so the kept copy and the new vault of one case cannot be
    // mixed up with those of the other.
    TempDir folder;
    const std::filesystem::path config = folder / "config";
    Store mine(config, protector_, log_);
    ASSERT_TRUE(mine.Save(TwoProfiles()).has_value());
    // The sealed bytes are kept so the file moved aside can later be compared with them exactly.
    const std::string sealed = ReadAll(mine.Path());

    Store foreign(config, platform::UserProtector(c.keys), log_);
    EXPECT_TRUE(foreign.Load().Profiles.empty()) << c.name;
    // Only the keyless case can check this, because the other key folder already holds a key from
    // the seal above.
    if (c.keys == dir_ / "no-keys") {
      EXPECT_FALSE(std::filesystem::exists(c.keys)) << "opening makes no key";
    }
    ASSERT_TRUE(foreign.Unreadable().has_value()) << c.name;
    const UnreadableVault& lost = *foreign.Unreadable();
    EXPECT_TRUE(lost.Moved) << c.name;
    EXPECT_EQ(lost.Reason, platform::kProtectorOpenFailed) << c.name;
    EXPECT_EQ(lost.KeptAs.parent_path(), config) << c.name;
    // The kept file sits in the same folder under the vault's name plus ".unreadable-" and a stamp
    // of eight digits, a dash and six digits.
    EXPECT_TRUE(std::regex_match(lost.KeptAs.filename().string(),
                                 std::regex(R"(profiles\.vault\.unreadable-\d{8}-\d{6})")))
        << lost.KeptAs;
    EXPECT_EQ(AccessOf(lost.KeptAs), kOwnerOnlyFile) << c.name;
    EXPECT_EQ(ReadAll(lost.KeptAs), sealed) << c.name << ": kept byte for byte";
    // After the move, nothing is left under the vault's own name.
    EXPECT_FALSE(std::filesystem::exists(mine.Path())) << c.name;
    // The whole log line is matched, including its trailing newline, so field order and quoting
    // are part of what is checked.
    const std::string want = "level=warn msg=\"vault cannot be opened for this user, starting "
                             "empty\" path=" + mine.Path().string() + " error=\"" +
                             std::string(platform::kProtectorOpenFailed) +
                             "\" kept_as=" + lost.KeptAs.string() + "\n";
    EXPECT_NE(LogText().find(want), std::string::npos) << c.name << "\n" << LogText();

    // The next save starts a vault of its own beside the kept one, which
    // the right key still opens.
    Data own;
    own.LastProfileID = "mine";
    ASSERT_TRUE(foreign.Save(own).has_value()) << c.name;
    // The two names are the kept file and the new vault sealed with the foreign protector.
    EXPECT_EQ(Names(config).size(), 2u) << c.name;
    EXPECT_EQ(ReadAll(lost.KeptAs), sealed) << c.name;
    Store restored(config, protector_, log_);
    // Renaming the kept file back over the foreign vault shows that the original key still opens
    // it.
    ASSERT_TRUE(platform::RenameFile(lost.KeptAs, restored.Path()).has_value());
    ExpectSame(restored.Load(), TwoProfiles(), c.name);
  }
}

TEST_F(VaultTest, AnUnreadableVaultThatCannotBeMovedAsideIsNeverWrittenOver) {
  std::filesystem::create_directories(config_);
  WriteAll(store_.Path(), "damaged beyond repair");
  // Nothing can be renamed in a read-only folder.
  ASSERT_EQ(::chmod(config_.c_str(), 0500), 0);
  {
    testing::ModesApply modes;
    EXPECT_TRUE(store_.Load().Profiles.empty());
    ASSERT_TRUE(store_.Unreadable().has_value());
    // Moved false and KeptAs equal to the vault path record that the damaged file stayed where it
    // was.
    EXPECT_FALSE(store_.Unreadable()->Moved);
    EXPECT_EQ(store_.Unreadable()->KeptAs, store_.Path());
    // The save must refuse rather than write over the damaged file, and its message begins with
    // kErrKept.
    Result<void> saved = store_.Save(TwoProfiles());
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message().starts_with(kErrKept)) << saved.error().message();
  }
  EXPECT_EQ(ReadAll(store_.Path()), "damaged beyond repair");
  // Only the original file exists, so the refused save left no temporary file and no kept copy.
  EXPECT_EQ(Names(config_), std::vector<std::string>{"profiles.vault"});
  EXPECT_NE(LogText().find("level=error msg=\"unreadable vault cannot be moved aside; no profile "
                           "is stored until it is\" path=" + store_.Path().string()),
            std::string::npos)
      << LogText();

  // Once the folder lets it, the next save moves the old file aside first.
  ASSERT_EQ(::chmod(config_.c_str(), 0700), 0);
  // With the folder writable again, this save first moves the old file aside and then updates
  // Unreadable with Moved true.
  ASSERT_TRUE(store_.Save(TwoProfiles()).has_value());
  ASSERT_TRUE(store_.Unreadable()->Moved);
  EXPECT_EQ(ReadAll(store_.Unreadable()->KeptAs), "damaged beyond repair");
  EXPECT_NE(LogText().find("level=warn msg=\"unreadable vault moved aside\" path=" +
                           store_.Path().string() + " kept_as=" +
                           store_.Unreadable()->KeptAs.string()),
            std::string::npos)
      << LogText();
  // A fresh Store reading the same folder confirms that the new vault now sits under the vault's
  // name.
  ExpectSame(Store(config_, protector_, log_).Load(), TwoProfiles(), "after the move");
}

TEST_F(VaultTest, FailedSaveLeavesTheOldVaultByteForByteAndNoTemporaryFile) {
  ASSERT_TRUE(store_.Save(TwoProfiles()).has_value());
  const std::string before = ReadAll(store_.Path());

  // Sealing fails: the key folder is a file.
  WriteAll(dir_ / "not-a-folder", "x");
  // The key folder path names a regular file, so sealing fails before any vault file is touched.
  Store cannotSeal(config_, platform::UserProtector(dir_ / "not-a-folder"), log_);
  Result<void> sealed = cannotSeal.Save(TwoProfiles());
  ASSERT_FALSE(sealed.has_value());
  // rfind with position 0 returns 0 only when the message starts with kProtectorSealFailed.
  EXPECT_EQ(sealed.error().message().rfind(platform::kProtectorSealFailed, 0), 0u)
      << sealed.error().message();

  // Writing fails part-way: a child process may write only 4 KiB per file.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child saves a TwoProfiles(64 * 1024) payload under a 4096-byte file-size limit, and the
  // test expects that save to fail.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool failed = !store_.Save(TwoProfiles(64 * 1024)).has_value();
    ::_exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // If WIFEXITED were false, the child died from a signal and its exit code would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in the child did not fail";

  // After both failures the vault is unchanged byte for byte, and the folder holds nothing else.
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

  // The seed is random on each run but appears in every label, so a failing round can be replayed.
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  // Each of the 40 rounds kills the child after a random wait of up to 20 ms, drawn as rng() %
  // 20000 microseconds.
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child alternates saves forever and ends only by SIGKILL, so the kill can land at any
      // step of a save.
      for (;;) {
        (void)store_.Save(newData);
        (void)store_.Save(oldData);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    // The parent's own store_ reads the vault only after the child has been reaped.
    const Data got = store_.Load();
    const std::string label = "round " + std::to_string(round) + " seed " + std::to_string(seed);
    // LastProfileID shows which version survived, and the whole data must then match that version,
    // never a mix of the two.
    ASSERT_TRUE(got.LastProfileID == "old" || got.LastProfileID == "new") << label;
    ExpectSame(got, got.LastProfileID == "old" ? oldData : newData, label);
  }
  // No load in any round may log anything, so no kill left a damaged vault behind.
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
  // Neither folder level exists yet, so the first seal has to create both of them.
  auto p = platform::UserProtector(dir / "data" / "TarvolinConsole");
  const std::string plain = R"({"password":"s3cret"})";
  Result<std::string> a = p->Seal(plain);
  Result<std::string> b = p->Seal(plain);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);  // a fresh nonce each time
  EXPECT_EQ(a->find("s3cret"), std::string::npos);
  EXPECT_EQ(*p->Open(*a), plain);
  // A second protector on the same folder opens b, so the key was stored on disk.
  EXPECT_EQ(*platform::UserProtector(dir / "data" / "TarvolinConsole")->Open(*b), plain);

  EXPECT_EQ(AccessOf(dir / "data"), kOwnerOnlyFolder);
  EXPECT_EQ(AccessOf(dir / "data" / "TarvolinConsole"), kOwnerOnlyFolder);
  EXPECT_EQ(AccessOf(dir / "data" / "TarvolinConsole" / "vault.key"), kOwnerOnlyFile);
  EXPECT_EQ(std::filesystem::file_size(dir / "data" / "TarvolinConsole" / "vault.key"), 32u);
  // Only the key file is in the folder afterwards.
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
  // XOR with 0x01 flips the lowest bit of one byte, the smallest change that can be made at a
  // given offset.
  auto flip = [&](size_t at) {
    std::string s = sealed;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  // Each case alters the region its name gives or shortens the input, and every case must fail.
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
    // Every case gives the same message, so the message does not reveal which check failed.
    EXPECT_EQ(opened.error().message(), platform::kProtectorOpenFailed) << c.name;
  }
}

TEST(ProtectorTest, ADamagedKeyIsNeitherUsedNorReplaced) {
  TempDir dir;
  auto p = platform::UserProtector(dir.path());
  const std::string sealed = *p->Seal("x");
  // The key is replaced by 31 bytes, one fewer than the 32-byte key made on first use.
  WriteAll(dir / "vault.key", std::string(31, 'k'));
  EXPECT_FALSE(p->Open(sealed).has_value());
  // Sealing with the damaged key must fail too, rather than making a new key.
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
    // Each thread builds its own protector on the same empty folder, so all four race to create
    // the key. A failed seal leaves "", which would fail to open below.
    threads.emplace_back([&, i] {
      sealed[i] = platform::UserProtector(dir.path())->Seal("v" + std::to_string(i)).value_or("");
    });
  }
  for (std::thread& t : threads) t.join();
  auto p = platform::UserProtector(dir.path());
  // One protector opens every text, so all four seals used the same key.
  for (size_t i = 0; i < sealed.size(); ++i) {
    Result<std::string> opened = p->Open(sealed[i]);
    ASSERT_TRUE(opened.has_value()) << i;
    EXPECT_EQ(*opened, "v" + std::to_string(i));
  }
  // Exactly one key file remains, with no leftover files from the race.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"vault.key"});
}

}  // namespace
}  // namespace tarvolin::vault
