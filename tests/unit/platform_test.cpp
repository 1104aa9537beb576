// The platform services that behave the same on every system: address
// literals, private temporary folders, scratch folders, append streams,
// files under non-ASCII names, the environment, the account and the vault
// protector.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "platform/account.h"
#include "platform/append_file.h"
#include "platform/file_step_hook.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ip_address.h"
#include "platform/process.h"
#include "platform/protector.h"
#include "platform/scratch_dir.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin::platform {
namespace {

using testing::AccessOf;
using testing::kOwnerOnlyFile;
using testing::kOwnerOnlyFolder;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;
using V4 = std::array<unsigned char, 4>;
using V6 = std::array<unsigned char, 16>;

TEST(IpAddressTest, ReadsOnlyFourPartDottedDecimalIPv4) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<V4> want;
  };
  const Case cases[] = {
      {"loopback", "127.0.0.1", V4{127, 0, 0, 1}},
      {"zeros", "0.0.0.0", V4{0, 0, 0, 0}},
      {"highest", "255.255.255.255", V4{255, 255, 255, 255}},
      {"part above 255", "256.0.0.1", std::nullopt},
      {"four digits", "1000.1.1.1", std::nullopt},
      {"three parts", "127.0.1", std::nullopt},
      {"two parts", "127.1", std::nullopt},
      {"five parts", "1.2.3.4.5", std::nullopt},
      {"leading zero", "01.2.3.4", std::nullopt},
      {"leading zero last", "1.2.3.04", std::nullopt},
      {"hex part", "0x7f.0.0.1", std::nullopt},
      {"empty part", "1..3.4", std::nullopt},
      {"trailing dot", "1.2.3.4.", std::nullopt},
      {"leading dot", ".1.2.3", std::nullopt},
      {"sign", "1.2.3.+4", std::nullopt},
      {"space before", " 1.2.3.4", std::nullopt},
      {"space after", "1.2.3.4 ", std::nullopt},
      {"embedded null", std::string_view("1.2.3.4\0", 8), std::nullopt},
      {"IPv6", "::1", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // The row name is streamed after each check so a failure says which row broke. The embedded-null
  // row uses a string_view of length 8, so the null is part of the input and must be refused
  // rather than end the text early.
  for (const Case& c : cases) EXPECT_EQ(ParseIPv4(c.text), c.want) << c.name;
}

// IPv6 text holds up to eight groups of one to four hex digits in either case, each stored as two
// bytes with the high byte first. One "::" stands for at least one zero group, and the last four
// bytes may be a dotted IPv4 tail. For example, "1::8" writes two groups, so the gap fills six
// zero groups: 0,1, then twelve zero bytes, then 0,8. Six groups plus IPv4 fill 12+4 bytes, while
// seven groups plus IPv4 would need 18 bytes and is refused.
TEST(IpAddressTest, ReadsTheTextFormsOfIPv6) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<V6> want;
  };
  // Shared by two rows to show that a fully written form with leading zeros decodes to the same
  // bytes as "::1".
  const V6 loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const Case cases[] = {
      {"loopback", "::1", loopback},
      {"loopback written out", "0000:0:0:0:0:0:0:0001", loopback},
      {"unspecified", "::", V6{}},
      {"eight groups", "1:2:3:4:5:6:7:8", V6{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"mixed case", "2001:DB8::a:bC", V6{0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 0xbc}},
      {"gap inside", "1::8", V6{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}},
      {"gap of one group at the end", "1:2:3:4:5:6:7::", V6{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}},
      {"gap of one group at the start", "::2:3:4:5:6:7:8", V6{0, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"mapped IPv4", "::ffff:192.0.2.1", V6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}},
      {"six groups and IPv4", "1:2:3:4:5:6:1.2.3.4", V6{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4}},
      {"gap before IPv4", "1::1.2.3.4", V6{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"gap for no group at the end", "1:2:3:4:5:6:7:8::", std::nullopt},
      {"gap for no group at the start", "::1:2:3:4:5:6:7:8", std::nullopt},
      {"gap for no group before IPv4", "::1:2:3:4:5:6:1.2.3.4", std::nullopt},
      {"seven groups", "1:2:3:4:5:6:7", std::nullopt},
      {"nine groups", "1:2:3:4:5:6:7:8:9", std::nullopt},
      {"seven groups and IPv4", "1:2:3:4:5:6:7:1.2.3.4", std::nullopt},
      {"two gaps", "1::2::3", std::nullopt},
      {"three colons", ":::", std::nullopt},
      {"three colons inside", "1:::2", std::nullopt},
      {"single leading colon", ":1::", std::nullopt},
      {"single trailing colon", "1::2:", std::nullopt},
      {"five hex digits", "12345::", std::nullopt},
      {"five digits with zeros", "00000::1", std::nullopt},
      {"not hex", "g::1", std::nullopt},
      {"zone", "::1%eth0", std::nullopt},
      {"brackets", "[::1]", std::nullopt},
      {"prefix length", "::1/128", std::nullopt},
      {"short IPv4 tail", "::1.2.3", std::nullopt},
      {"IPv4 tail with leading zero", "::01.2.3.4", std::nullopt},
      {"hex in IPv4 tail", "::1a.2.3.4", std::nullopt},
      {"group after IPv4 tail", "::1.2.3.4:5", std::nullopt},
      {"IPv4 alone", "1.2.3.4", std::nullopt},
      {"space", " ::1", std::nullopt},
      {"embedded null", std::string_view("::1\0", 4), std::nullopt},
      {"empty", "", std::nullopt},
  };
  // A "::" that would stand for no group, such as one after eight written groups, is refused, as
  // are zones, brackets and prefix lengths.
  for (const Case& c : cases) EXPECT_EQ(ParseIPv6(c.text), c.want) << c.name;
}

// Two calls with the same prefix must give two different folders directly inside the system
// temporary folder, each empty, owner-only, and named by the prefix plus more than five further
// characters. The prefix carries non-ASCII UTF-8 bytes, so naming is checked beyond ASCII.
TEST(PrivateTempDirTest, EachCallMakesANewOwnerOnlyFolderUnderTheTemporaryFolder) {
  const std::string prefix = "tarvolin-zo\xc3\xab-";
  Result<std::filesystem::path> a = MakePrivateTempDir(prefix);
  Result<std::filesystem::path> b = MakePrivateTempDir(prefix);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_NE(*a, *b);
  for (const std::filesystem::path& dir : {*a, *b}) {
    EXPECT_EQ(AccessOf(dir), kOwnerOnlyFolder) << PathToUtf8(dir);
    EXPECT_TRUE(PathToUtf8(dir.filename()).starts_with(prefix)) << PathToUtf8(dir);
    EXPECT_GT(PathToUtf8(dir.filename()).size(), prefix.size() + 5) << "a random part follows";
    // Both sides get an empty last element and are normalized, so a trailing separator on one path
    // alone does not make the same folder compare unequal.
    EXPECT_EQ((dir.parent_path() / "").lexically_normal(),
              (std::filesystem::temp_directory_path() / "").lexically_normal());
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // A plain remove is enough because the folder was just shown to be empty.
    std::filesystem::remove(dir);
  }
}

// The folder sits directly in RuntimeFolder() and is owner-only, and so is each file Write
// creates. Write never replaces an existing name and refuses names that are empty, dot entries or
// that reach another folder. The folder is gone once the ScratchDir is destroyed at the end of the
// inner block.
TEST(ScratchDirTest, HoldsOwnerOnlyFilesUnderTheRuntimeFolderUntilItGoes) {
  std::filesystem::path folder;
  {
    Result<std::unique_ptr<ScratchDir>> dir = ScratchDir::Create("tarvolin-test-");
    ASSERT_TRUE(dir) << dir.error().message();
    // The path is copied out so the folder's existence can still be checked after the ScratchDir
    // is destroyed.
    folder = (*dir)->path();
    EXPECT_EQ((folder.parent_path() / "").lexically_normal(),
              (RuntimeFolder() / "").lexically_normal());
    EXPECT_EQ(AccessOf(folder), kOwnerOnlyFolder);
    Result<std::filesystem::path> key = (*dir)->Write(PathFromUtf8("zo\xc3\xab.key"), "secret");
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(AccessOf(*key), kOwnerOnlyFile);
    EXPECT_EQ(ReadAll(*key), "secret");
    EXPECT_FALSE((*dir)->Write(PathFromUtf8("zo\xc3\xab.key"), "other")) << "never replaced";
    EXPECT_EQ(ReadAll(*key), "secret");
    // Each of these names is either no file name at all or leads outside the folder. For example,
    // "../x.key" would land in the runtime folder and "sub/x.key" in a subfolder, so Write must
    // fail on every one.
    for (const char* name : {"", ".", "..", "../x.key", "sub/x.key"}) {
      EXPECT_FALSE((*dir)->Write(name, "x")) << name;
    }
  }
  // Destroying the ScratchDir removed the folder together with the key file still inside it.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// RemoveScratchDirs takes every live folder, here one holding a file and one empty, while their
// ScratchDir objects live on. Later Writes on those objects fail, yet Create still works.
TEST(ScratchDirTest, RemovingThemAllTakesEveryLiveFolderAndStopsTheirWrites) {
  Result<std::unique_ptr<ScratchDir>> a = ScratchDir::Create("tarvolin-test-");
  Result<std::unique_ptr<ScratchDir>> b = ScratchDir::Create("tarvolin-test-");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->Write("a.p12", "bundle"));
  RemoveScratchDirs();
  for (const auto* dir : {&*a, &*b}) {
    EXPECT_FALSE(std::filesystem::exists((*dir)->path()));
    EXPECT_FALSE((*dir)->Write("late.key", "x")) << "nothing is written after the removal";
    // This checks that the failed Write did not bring the folder back.
    EXPECT_FALSE(std::filesystem::exists((*dir)->path()));
  }
  Result<std::unique_ptr<ScratchDir>> c = ScratchDir::Create("tarvolin-test-");
  ASSERT_TRUE(c) << "new folders can still be made";
  EXPECT_TRUE(std::filesystem::exists((*c)->path()));
}

// The file is owner-only from creation, and every write lands at the current end, even from two
// streams on one file or after a seek. Reopening keeps what is there, and a missing parent folder
// gives an error naming the path.
TEST(AppendStreamTest, CreatesAnOwnerOnlyFileAndAlwaysWritesAtItsEnd) {
  TempDir tmp;
  const std::filesystem::path path = tmp / "console.log";
  std::FILE* first = OpenAppendStream(path).value_or(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AccessOf(path), kOwnerOnlyFile);
  std::FILE* second = OpenAppendStream(path).value_or(nullptr);
  ASSERT_NE(second, nullptr);
  // Each write is flushed before the other stream writes, so the bytes reach the file in the order
  // one, two; left in stdio buffers they could arrive in another order.
  std::fputs("one\n", first);
  std::fflush(first);
  std::fputs("two\n", second);
  std::fflush(second);
  // Even after a seek to the start, a write goes to the end.
  std::fseek(first, 0, SEEK_SET);
  std::fputs("three\n", first);
  // fclose flushes "three", which must land after "two" despite the seek to the start.
  EXPECT_EQ(std::fclose(first), 0);
  EXPECT_EQ(std::fclose(second), 0);
  EXPECT_EQ(ReadAll(path), "one\ntwo\nthree\n");

  // Reopening keeps what is there.
  std::FILE* again = OpenAppendStream(path).value_or(nullptr);
  ASSERT_NE(again, nullptr);
  std::fputs("four\n", again);
  EXPECT_EQ(std::fclose(again), 0);
  EXPECT_EQ(ReadAll(path), "one\ntwo\nthree\nfour\n");

  // The parent folder "missing" does not exist, so the open fails and the message starts with
  // "open " and that folder's path.
  Result<std::FILE*> missing = OpenAppendStream(tmp / "missing" / "console.log");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with("open " + PathToUtf8(tmp / "missing")))
      << missing.error().message();
}

// Ten bytes with limit 10 are read; limit 9 fails with "larger than 9 bytes", and a folder fails
// as "not a regular file". Only an absent path counts as ErrFileNotFound, so callers can tell "no
// file yet" from a file they must not read.
TEST(FilesTest, ReadFileTakesARegularFileUpToItsLimit) {
  TempDir tmp;
  const std::filesystem::path file = tmp / "ten";
  WriteAll(file, "0123456789");
  EXPECT_EQ(ReadFile(file, 10).value_or("failed"), "0123456789");
  struct Case {
    const char* name;
    std::filesystem::path path;
    uint64_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"one byte too many", file, 9, "read " + PathToUtf8(file) + ": larger than 9 bytes"},
      {"a folder", tmp.path(), 100, "read " + PathToUtf8(tmp.path()) + ": not a regular file"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = ReadFile(c.path, c.limit);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_FALSE(got.error().Is(ErrFileNotFound)) << c.name;
  }
  Result<std::string> missing = ReadFile(tmp / "missing", 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrFileNotFound)) << missing.error().message();
}

TEST(FilesTest, EveryFileServiceTakesNonAsciiNamesAndNamesThemInErrors) {
  TempDir tmp;
  // Both new levels, the non-ASCII folder and "sub", are made by one call and must both end up
  // owner-only. A second call on the existing folder must succeed.
  const std::filesystem::path dir = tmp.path() / PathFromUtf8("Zo\xc3\xab \xe6\x9d\xb1\xe4\xba\xac") / "sub";
  ASSERT_TRUE(MakeOwnerDirs(dir).has_value());
  EXPECT_EQ(AccessOf(dir), kOwnerOnlyFolder);
  EXPECT_EQ(AccessOf(dir.parent_path()), kOwnerOnlyFolder);
  EXPECT_TRUE(MakeOwnerDirs(dir).has_value()) << "an existing folder is fine";

  const std::filesystem::path file = dir / PathFromUtf8("r\xc3\xa9glages.json");
  // ReplaceFile writes through the temporary name r.tmp before taking the target name. The second,
  // longer content checks that an existing target is replaced whole.
  ASSERT_TRUE(ReplaceFile(file, dir / "r.tmp", "one").has_value());
  ASSERT_TRUE(ReplaceFile(file, dir / "r.tmp", "two, longer").has_value());
  EXPECT_EQ(*ReadFile(file, 100), "two, longer");
  EXPECT_EQ(AccessOf(file), kOwnerOnlyFile);

  const std::filesystem::path journal = dir / PathFromUtf8("journal-\xc3\xab.jsonl");
  // The first call creates the journal and the second adds to its end.
  ASSERT_TRUE(AppendToFile(journal, "a\n").has_value());
  ASSERT_TRUE(AppendToFile(journal, "b\n").has_value());
  EXPECT_EQ(*ReadFile(journal, 100), "a\nb\n");
  EXPECT_EQ(AccessOf(journal), kOwnerOnlyFile);

  const std::filesystem::path moved = dir / PathFromUtf8("d\xc3\xa9plac\xc3\xa9.json");
  ASSERT_TRUE(RenameFile(journal, moved).has_value());
  // The journal was moved to "moved" first, so this rename lands on an existing target and
  // replaces it; "moved" then holds the settings text.
  ASSERT_TRUE(RenameFile(file, moved).has_value()) << "replaces the target";
  EXPECT_EQ(*ReadFile(moved, 100), "two, longer");
  ASSERT_TRUE(RemoveFile(moved).has_value());
  EXPECT_EQ(AccessOf(moved), "missing");

  struct Case {
    const char* name;
    Error error;
    std::string wantStart;
  };
  const std::string where = PathToUtf8(moved);
  // Each message starts with the failing operation, the path and ": ", and a reason follows. A
  // missing file fails at "open", while a folder opens but fails at "read". With "moved" now
  // removed, moved/x.tmp has no parent folder, so ReplaceFile fails opening its temporary file and
  // names that path.
  const Case cases[] = {
      {"read a missing file", ReadFile(moved, 100).error(), "open " + where + ": "},
      {"read a folder", ReadFile(dir, 100).error(), "read " + PathToUtf8(dir) + ": "},
      {"rename a missing file", RenameFile(moved, file).error(), "rename " + where + ": "},
      {"remove a missing file", RemoveFile(moved).error(), "remove " + where + ": "},
      {"replace through a missing folder", ReplaceFile(file, moved / "x.tmp", "x").error(),
       "open " + PathToUtf8(moved / "x.tmp") + ": "},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.error.message().starts_with(c.wantStart)) << c.name << ": " << c.error.message();
    EXPECT_GT(c.error.message().size(), c.wantStart.size()) << c.name << ": the reason follows";
  }
  // The file is recreated so MakeOwnerDirs meets a regular file where a folder is needed; the
  // error starts with "mkdir " and the file's path.
  ASSERT_TRUE(ReplaceFile(file, dir / "r.tmp", "x").has_value());
  Result<void> overFile = MakeOwnerDirs(file / "sub");
  ASSERT_FALSE(overFile.has_value());
  EXPECT_TRUE(overFile.error().message().starts_with("mkdir " + PathToUtf8(file)))
      << overFile.error().message();
}

// RecordStep is handed over as a plain function address and cannot capture, so it keeps each
// "StepName filename" record in this global.
std::vector<std::string> g_steps;

void RecordStep(FileStep step, const std::filesystem::path& path) {
  g_steps.push_back(std::string(FileStepName(step)) + " " + PathToUtf8(path.filename()));
}

// ReplaceFile creates, writes and syncs the temporary file, renames it onto the target, then syncs
// folder d. AppendToFile, RenameFile and RemoveFile each report one before and one after step.
// Rename steps carry the target's name: f for the replace, k for moving j.
TEST(FilesTest, FileWritesPassEveryStepInOrder) {
  TempDir tmp;
  const std::filesystem::path dir = tmp / "d";
  ASSERT_TRUE(MakeOwnerDirs(dir).has_value());
  g_steps.clear();
  SetFileStepHook(&RecordStep);
  // The && chain stops at the first failing service, leaving a shorter record.
  const bool wrote = ReplaceFile(dir / "f", dir / "f.tmp", "x").has_value() &&
                     AppendToFile(dir / "j", "x").has_value() &&
                     RenameFile(dir / "j", dir / "k").has_value() && RemoveFile(dir / "k").has_value();
  // The hook is cleared before the assertion, so a failed write cannot leave RecordStep installed
  // for later tests.
  SetFileStepHook(nullptr);
  ASSERT_TRUE(wrote);
  EXPECT_EQ(g_steps, (std::vector<std::string>{
                         "BeforeCreate f.tmp", "BeforeWrite f.tmp", "AfterWrite f.tmp",
                         "BeforeSync f.tmp", "AfterSync f.tmp", "BeforeRename f", "AfterRename f",
                         "AfterFolderSync d", "BeforeAppend j",
                         "AfterAppend j", "BeforeRename k", "AfterRename k", "BeforeRemove k",
                         "AfterRemove k"}));
}

// Values come back as UTF-8, including non-ASCII text and a 5000-character value, and as nullopt
// once removed. An empty name, a name holding '=', or one with an embedded null also gives
// nullopt. The last case shows "PATH\0X" is not cut short to the set variable PATH.
TEST(ProcessTest, EnvironmentVariablesReadBackAsUtf8) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // nullopt: removed
  };
  const Case cases[] = {
      {"plain", "value"},
      {"non-ASCII", "Zo\xc3\xab \xe6\x9d\xb1\xe4\xba\xac = x"},
      {"longer than a first guess", std::string(5000, 'v')},
      {"removed", std::nullopt},
  };
  for (const Case& c : cases) {
    // A null value removes the variable for the "removed" row.
    testing::SetEnv("TARVOLIN_PLATFORM_TEST", c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(EnvironmentVariable("TARVOLIN_PLATFORM_TEST"), c.value) << c.name;
  }
  EXPECT_EQ(EnvironmentVariable(""), std::nullopt);
  EXPECT_EQ(EnvironmentVariable("TARVOLIN=X"), std::nullopt);
  EXPECT_EQ(EnvironmentVariable(std::string_view("PATH\0X", 6)), std::nullopt);
  EXPECT_TRUE(EnvironmentVariable("PATH").has_value());
}

// The account name is non-empty, the config and data folders both end in the console's folder
// name, and the help text ends with that name too.
TEST(PlatformTest, AccountAndConfigurationFolderAreNamed) {
  EXPECT_FALSE(CurrentAccountName().empty());
  EXPECT_EQ(DefaultConfigDir().filename(), "TarvolinConsole");
  EXPECT_EQ(DefaultDataDir().filename(), "TarvolinConsole");
  EXPECT_TRUE(DefaultConfigDirHelp().ends_with("TarvolinConsole"));
}

// Sealed text must not show the secret and must open again through a second protector over the
// same key folder. Empty text round-trips. A one-bit change at several positions, a text cut by
// one byte, or empty input must all fail with exactly kProtectorOpenFailed, one message for every
// kind of damage.
TEST(ProtectorTest, SealedTextOpensOnlyUnaltered) {
  TempDir tmp;
  auto protector = UserProtector(tmp / "keys");
  const std::string plain = R"({"password":"s3cret"})";
  Result<std::string> sealed = protector->Seal(plain);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
  EXPECT_EQ(sealed->find("s3cret"), std::string::npos);
  // A fresh UserProtector over the same folder opens the text, so the key is read back from
  // tmp/keys and not held only by the first object.
  Result<std::string> opened = UserProtector(tmp / "keys")->Open(*sealed);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(*opened, plain);
  EXPECT_EQ(*protector->Open(*protector->Seal("")), "");

  std::vector<std::pair<std::string, std::string>> altered;
  // For a sealed length n the positions are 0, n/4, n/2 and n-1. For example, n=100 gives 0, 25,
  // 50 and 99, covering both ends and the middle.
  for (size_t at : {size_t{0}, sealed->size() / 4, sealed->size() / 2, sealed->size() - 1}) {
    std::string s = *sealed;
    // Flipping the lowest bit changes exactly one bit of one byte.
    s[at] = static_cast<char>(s[at] ^ 0x01);
    altered.emplace_back("byte " + std::to_string(at), s);
  }
  altered.emplace_back("truncated", sealed->substr(0, sealed->size() - 1));
  altered.emplace_back("empty", "");
  for (const auto& [name, input] : altered) {
    Result<std::string> got = protector->Open(input);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error().message(), kProtectorOpenFailed) << name;
  }
}

}  // namespace
}  // namespace tarvolin::platform
