// Links planted where the console writes: in the configuration folder, its
// log folder and the key folder, each pointing at a file outside them. Every
// writer must leave that file as it was, content and mode, and never leave a
// link in its own file's place: it either writes a new file of its own or
// fails saying why. Files that another user owns are not written to either.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "actions/journal.h"
#include "app/settings.h"
#include "logs/logger.h"
#include "platform/file_step_hook.h"
#include "platform/protector.h"
#include "support/temp_dir.h"
#include "vault/store.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// 32 bytes, the size of a vault key: a key file that follows a link to it
// would seal with a key that its owner knows.
constexpr std::string_view kOutsideText = "someone else's file, 32 bytes.\n\n";
static_assert(kOutsideText.size() == 32);
constexpr mode_t kOutsideMode = 0640;
constexpr std::string_view kLinkRefused = "a symbolic link, not a regular file";
// The account that owns what the tests hand to another user.
constexpr uid_t kNobody = 65534;

// The folders of one case: "config" (with "logs") and "keys", and the file
// outside them that the links point at.
struct Folders {
  fs::path config, logs, keys, outside;

  explicit Folders(const fs::path& root)
      : config(root / "config"), logs(root / "config" / "logs"), keys(root / "keys"),
        outside(root / "outside" / "file") {
    fs::create_directories(logs);
    fs::create_directories(keys);
    fs::create_directories(outside.parent_path());
    WriteAll(outside, kOutsideText);
    ::chmod(outside.c_str(), kOutsideMode);
  }
};

std::string Expect(bool ok, const std::string& what) { return ok ? "" : what + "; "; }

std::string FailsWith(const Result<void>& r, std::string_view want) {
  if (r) return "succeeded; ";
  return Expect(r.error().message().find(want) != std::string::npos,
                "\"" + r.error().message() + "\" lacks \"" + std::string(want) + "\"");
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? ModeText(st.st_mode) : "missing";
}

bool IsRegularFile(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The vault's temporary file has a random name: a hook plants the link the
// moment before it is created, as a process watching the folder could.
fs::path g_plantTarget;

void PlantAtVaultTemporary(platform::FileStep step, const fs::path& path) {
  if (step != platform::FileStep::BeforeCreate || g_plantTarget.empty()) return;
  if (!path.filename().string().starts_with(".profiles-")) return;
  fs::create_symlink(g_plantTarget, path);
  g_plantTarget.clear();
}

Result<void> SaveSettings(const Folders& f) {
  app::Settings s = app::DefaultSettings();
  s.RefreshSeconds = 17;
  return app::SaveSettings(f.config, s);
}

std::string SavesSettingsAsANewFile(const Folders& f) {
  Result<void> saved = SaveSettings(f);
  if (!saved) return "save failed: " + saved.error().message() + "; ";
  const fs::path file = f.config / app::kSettingsFileName;
  return Expect(IsRegularFile(file), "settings.json is not a regular file") +
         Expect(ReadAll(file).find("\"refresh_seconds\": 17") != std::string::npos, "not saved") +
         Expect(!Exists(f.config / "settings.json.tmp"), "a temporary file is left");
}

Result<void> SaveVault(const Folders& f) {
  vault::Store store(f.config, platform::UserProtector(f.keys), nullptr);
  return store.Save(vault::Data{});
}

struct Case {
  const char* name;
  fs::path (*at)(const Folders&);  // where the link is planted
  std::function<std::string(const Folders&)> write;
};

const Case kLinkCases[] = {
    {"log", [](const Folders& f) { return f.logs / "console.log"; },
     [](const Folders& f) {
       Result<std::shared_ptr<logs::Logger>> log = logs::Logger::New(f.logs);
       if (!log) return FailsWith(Fail(log.error()), kLinkRefused);
       (*log)->Error("written through the link");
       (void)(*log)->Close();
       return std::string("opened; ");
     }},
    {"settings temporary file", [](const Folders& f) { return f.config / "settings.json.tmp"; },
     SavesSettingsAsANewFile},
    {"settings", [](const Folders& f) { return f.config / "settings.json"; }, SavesSettingsAsANewFile},
    {"vault temporary file", nullptr,
     [](const Folders& f) {
       g_plantTarget = f.outside;
       platform::SetFileStepHook(&PlantAtVaultTemporary);
       Result<void> saved = SaveVault(f);
       platform::SetFileStepHook(nullptr);
       return Expect(g_plantTarget.empty(), "no link planted") + FailsWith(saved, "File exists") +
              Expect(!Exists(f.config / vault::kFileName), "a vault was written");
     }},
    {"vault", [](const Folders& f) { return f.config / vault::kFileName; },
     [](const Folders& f) {
       Result<void> saved = SaveVault(f);
       return Expect(saved.has_value(), "save failed") +
              Expect(IsRegularFile(f.config / vault::kFileName), "the vault is not a regular file");
     }},
    {"action journal", [](const Folders& f) { return f.config / "actions.jsonl"; },
     [](const Folders& f) {
       actions::Log journal(f.config / "actions.jsonl");
       actions::Record record;
       record.Outcome = "cancelled";
       return FailsWith(journal.Append(record), kLinkRefused);
     }},
    {"vault key", [](const Folders& f) { return f.keys / "vault.key"; },
     [](const Folders& f) {
       return FailsWith(SaveVault(f), "vault.key: " + std::string(kLinkRefused)) +
              Expect(!Exists(f.config / vault::kFileName), "a vault was sealed with the linked key");
     }},
};

TEST(PlantedLinksTest, NoWriterWritesThroughALinkOrLeavesOneInItsFilesPlace) {
  for (const Case& c : kLinkCases) {
    TempDir dir;
    const Folders f(dir.path());
    if (c.at != nullptr) fs::create_symlink(f.outside, c.at(f));
    const std::string problem = c.write(f);
    EXPECT_EQ(problem, "") << c.name;
    EXPECT_EQ(ModeOf(f.outside), ModeText(kOutsideMode)) << c.name << ": the file outside changed mode";
    EXPECT_EQ(ReadAll(f.outside), kOutsideText) << c.name << ": the file outside was written";
  }
}

TEST(OwnedFilesTest, AKeyOrKeyFolderOfAnotherUserIsNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  struct Case {
    const char* name;
    fs::path (*owned)(const Folders&);  // what is handed to another user
  };
  const Case cases[] = {
      {"key file", [](const Folders& f) { return f.keys / "vault.key"; }},
      {"key folder", [](const Folders& f) { return f.keys; }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Folders f(dir.path());
    ASSERT_TRUE(platform::UserProtector(f.keys)->Seal("x").has_value()) << c.name;
    const std::string key = ReadAll(f.keys / "vault.key");
    ASSERT_EQ(::chown(c.owned(f).c_str(), kNobody, kNobody), 0) << c.name;
    const std::string want = c.owned(f).string() + ": belongs to another user";
    EXPECT_EQ(FailsWith(SaveVault(f), want), "") << c.name;
    EXPECT_FALSE(Exists(f.config / vault::kFileName)) << c.name;
    EXPECT_EQ(ReadAll(f.keys / "vault.key"), key) << c.name;
  }
}

// The files the console appends to, each found already there with modes that
// let others read it: narrowed to the owner when they are the user's own,
// left alone and refused when they are another user's.
TEST(OwnedFilesTest, AppendsNarrowAWiderFileOfTheUsersOwnAndRefuseOneOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  struct Writer {
    const char* name;
    fs::path (*at)(const Folders&);
    std::function<Result<void>(const Folders&)> append;
  };
  const Writer writers[] = {
      {"log", [](const Folders& f) { return f.logs / "console.log"; },
       [](const Folders& f) -> Result<void> {
         Result<std::shared_ptr<logs::Logger>> log = logs::Logger::New(f.logs);
         if (!log) return Fail(log.error());
         (*log)->Error("appended");
         return (*log)->Close();
       }},
      {"action journal", [](const Folders& f) { return f.config / "actions.jsonl"; },
       [](const Folders& f) {
         actions::Record record;
         record.Outcome = "cancelled";
         return actions::Log(f.config / "actions.jsonl").Append(record);
       }},
  };
  for (const Writer& w : writers) {
    for (const bool foreign : {false, true}) {
      TempDir dir;
      const Folders f(dir.path());
      const fs::path file = w.at(f);
      WriteAll(file, "old\n");
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
      if (foreign) {
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
      }
      const Result<void> appended = w.append(f);
      const std::string label = std::string(w.name) + (foreign ? " of another user" : " of the user's own");
      if (foreign) {
        EXPECT_EQ(FailsWith(appended, "belongs to another user"), "") << label;
        EXPECT_EQ(ReadAll(file), "old\n") << label;
        EXPECT_EQ(ModeOf(file), "0644") << label;
      } else {
        EXPECT_TRUE(appended.has_value()) << label << ": " << appended.error().message();
        EXPECT_GT(ReadAll(file).size(), 4u) << label << ": nothing appended";
        EXPECT_EQ(ModeOf(file), "0600") << label;
      }
    }
  }
}

}  // namespace
}  // namespace tarvolin
