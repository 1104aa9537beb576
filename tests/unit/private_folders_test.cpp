// The owner check of the console's folders and vault key on Linux: what
// other users may read or write is narrowed to the owner and said in the
// log at start; a link where the key belongs and anything of another user's
// are refused and logged, never changed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/private_folders.h"
#include "logs/logger.h"
#include "platform/private_path.h"
#include "platform/protector.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using platform::Narrowed;
using platform::PathKind;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// This user ID stands for another user when files are handed away with chown.
constexpr uid_t kNobody = 65534;

// lstat reports a link's own mode, not its target's. The mode is shown as four octal digits,
// including the special bits, or as "missing" when lstat fails. Four digits plus the null fit in 8
// chars.
std::string ModeOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

// This turns a check result into one comparable string: an error message, "kept", or "was -> now".
std::string Shown(const Result<std::optional<Narrowed>>& r) {
  if (!r) return "error: " + r.error().message();
  if (!*r) return "kept";
  return (*r)->Was + " -> " + (*r)->Now;
}

// Each case runs in a fresh folder with a 0644 file outside the checked path as the link target.
// Wider modes are narrowed, owner-only ones are kept, and links, wrong kinds and foreign owners
// are refused unchanged.
TEST(KeepPrivateTest, NarrowsWhatOthersMayUseAndRefusesLinksAndOtherUsersThings) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  enum class Make { kNothing, kFolder, kFile, kLinkOutside };
  struct Case {
    const char* name;
    PathKind kind;  // what the check expects
    Make make;      // what is there
    mode_t mode;
    bool foreign;          // handed to another user
    std::string want;      // Shown() of the result, with <p> for the path
    std::string wantMode;  // the mode of the path after the check (lstat)
  };
  const Case cases[] = {
      {"open folder", PathKind::kFolder, Make::kFolder, 0777, false, "0777 -> 0700", "0700"},
      {"folder others may enter", PathKind::kFolder, Make::kFolder, 0701, false, "0701 -> 0700", "0700"},
      {"owner-only folder", PathKind::kFolder, Make::kFolder, 0700, false, "kept", "0700"},
      {"readable file", PathKind::kFile, Make::kFile, 0644, false, "0644 -> 0600", "0600"},
      {"file others may write", PathKind::kFile, Make::kFile, 0602, false, "0602 -> 0600", "0600"},
      {"owner read-only file", PathKind::kFile, Make::kFile, 0400, false, "kept", "0400"},
      {"nothing there", PathKind::kFile, Make::kNothing, 0, false, "kept", "missing"},
      {"link where a file belongs", PathKind::kFile, Make::kLinkOutside, 0, false,
       "error: open <p>: a symbolic link, not a regular file", "0777"},
      {"folder where a file belongs", PathKind::kFile, Make::kFolder, 0755, false,
       "error: open <p>: not a regular file", "0755"},
      {"file of another user", PathKind::kFile, Make::kFile, 0644, true,
       "error: open <p>: belongs to another user", "0644"},
      {"folder of another user", PathKind::kFolder, Make::kFolder, 0777, true,
       "error: open <p>: belongs to another user", "0777"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path p = dir / "checked";
    const fs::path outside = dir / "outside";
    WriteAll(outside, "x");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    if (c.make == Make::kFolder) fs::create_directory(p);
    if (c.make == Make::kFile) WriteAll(p, "k");
    if (c.make == Make::kLinkOutside) fs::create_symlink(outside, p);
    if (c.make == Make::kFolder || c.make == Make::kFile) {
      ASSERT_EQ(::chmod(p.c_str(), c.mode), 0) << c.name;
    }
    if (c.foreign) {
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << c.name;
    }
    std::string want = c.want;
    // The path is only known per case, so it replaces the <p> placeholder here.
    if (const size_t at = want.find("<p>"); at != std::string::npos) want.replace(at, 3, p.string());
    {
      // The check needs no privilege: it runs as an ordinary user would.
      testing::ModesApply modes;
      EXPECT_EQ(Shown(platform::KeepPrivate({p, c.kind})), want) << c.name;
    }
    EXPECT_EQ(ModeOf(p), c.wantMode) << c.name;
    // A link is refused without being followed, so the file it points at keeps 0644.
    EXPECT_EQ(ModeOf(outside), "0644") << c.name << ": what the link points at changed";
  }
}

// The console's start over folders and a key that others may use, and again
// once they were narrowed.
class StartCheckTest : public ::testing::Test {
 protected:
  fs::path Config() const { return dir_ / "config"; }
  fs::path Logs() const { return dir_ / "config" / "logs"; }
  fs::path Keys() const { return dir_ / "keys"; }

  // Builds an App over the config and logs folders with a logger writing under Logs and a
  // protector over Keys, then closes it. The owner check and its log lines happen during this
  // start.
  void Start() {
    testing::ModesApply modes;
    app::Options o;
    o.Dirs = {Config(), Logs()};
    o.Logger = *logs::Logger::New(Logs());
    o.Protector = platform::UserProtector(Keys());
    o.Version = "test";
    app::App::New(std::move(o))->Close();
  }

  std::string LogText() const { return ReadAll(Logs() / "console.log"); }

  TempDir dir_;
};

// This builds the warning line expected for one narrowed path, with its old and new modes.
std::string Narrowing(const fs::path& p, std::string_view was, std::string_view now) {
  return "level=warn msg=\"" + std::string(app::kMsgNarrowed) + "\" path=" + p.string() + " mode=" +
         std::string(was) + " now=" + std::string(now) + "\n";
}

TEST_F(StartCheckTest, FoldersAndAKeyThatOthersMayUseAreNarrowedAndLogged) {
  // Sealing once makes the key folder and vault.key, which the test then widens for others.
  ASSERT_TRUE(platform::UserProtector(Keys())->Seal("x").has_value());
  fs::create_directories(Logs());
  ASSERT_EQ(::chmod(Config().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Logs().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Keys().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((Keys() / "vault.key").c_str(), 0644), 0);

  Start();
  const std::string log = LogText();
  for (const std::string& want : {Narrowing(Config(), "0777", "0700"), Narrowing(Logs(), "0777", "0700"),
                                  Narrowing(Keys(), "0755", "0700"),
                                  Narrowing(Keys() / "vault.key", "0644", "0600")}) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "in\n" << log;
  }
  EXPECT_EQ(testing::AccessOf(Config()), testing::kOwnerOnlyFolder);
  EXPECT_EQ(testing::AccessOf(Logs()), testing::kOwnerOnlyFolder);
  EXPECT_EQ(testing::AccessOf(Keys()), testing::kOwnerOnlyFolder);
  EXPECT_EQ(testing::AccessOf(Keys() / "vault.key"), testing::kOwnerOnlyFile);

  // Once narrowed, the next start has nothing to say.
  const size_t before = log.size();
  Start();
  // Only text written after the first start is searched, so earlier warnings don't count.
  EXPECT_EQ(LogText().find("level=warn", before), std::string::npos) << LogText().substr(before);
  EXPECT_EQ(LogText().find("level=error", before), std::string::npos) << LogText().substr(before);
}

// Runs only as root. Each case rebuilds Keys: either the folder belongs to another user, or
// vault.key is a link to a key the test chose. Each start must log an error naming the refused
// path and the reason.
TEST_F(StartCheckTest, AKeyThatCannotBeKeptPrivateIsAnErrorInTheLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& keys)> make;  // returns the path refused
    std::string_view why;
  };
  const Case cases[] = {
      {"key folder of another user",
       [](const fs::path& keys) {
         fs::create_directories(keys);
         EXPECT_EQ(::chown(keys.c_str(), kNobody, kNobody), 0);
         return keys;
       },
       "belongs to another user"},
      {"link at the key",
       [this](const fs::path& keys) {
         fs::create_directories(keys);
         WriteAll(dir_ / "chosen-key", std::string(32, 'k'));
         fs::create_symlink(dir_ / "chosen-key", keys / "vault.key");
         return keys / "vault.key";
       },
       "a symbolic link, not a regular file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(Keys());
    const fs::path refused = c.make(Keys());
    // The log may not exist before the first start. Recording its current size limits the search
    // to lines this start writes.
    const size_t before = fs::exists(Logs() / "console.log") ? LogText().size() : 0;
    Start();
    const std::string want = "level=error msg=\"" + std::string(app::kMsgNotPrivate) + "\" path=" +
                             refused.string() + " error=\"open " + refused.string() + ": " +
                             std::string(c.why) + "\"";
    EXPECT_NE(LogText().find(want, before), std::string::npos) << c.name << "\n" << LogText().substr(before);
  }
}

}  // namespace
}  // namespace tarvolin
