// -import when the vault cannot be written, on Linux, where the tests can take
// the permission away (also from root, see ModesApply) and fill a disk: a
// small tmpfs mounted in a user namespace of a forked child. Each case must
// end in an error that names the reason and leave no profile behind.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "entry/scripted.h"
#include "support/file_access.h"
#include "unit/entry_test_fixture.h"
#include "vault/store.h"

namespace tarvolin::entry {
namespace {

namespace fs = std::filesystem;
using fixture::ImportCommandTest;

constexpr std::string_view kNotStored = "import failed: the certificate could not be stored: ";

TEST_F(ImportCommandTest, AVaultThatCannotBeWrittenFailsTheImportWithItsReason) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string wantReason;
  };
  const Case cases[] = {
      {"read-only configuration folder",
       [this] {
         fs::create_directories(Config());
         ASSERT_EQ(::chmod(Config().c_str(), 0500), 0);
       },
       "open " + (Config() / ".profiles-").string()},
      {"unreadable key",
       [this] {
         ASSERT_TRUE(platform::UserProtector(Keys())->Seal("x").has_value());
         ASSERT_EQ(::chmod((Keys() / "vault.key").c_str(), 0), 0);
       },
       std::string(platform::kProtectorSealFailed) + ": open " + (Keys() / "vault.key").string() +
           ": Permission denied"},
      {"key folder without write permission",
       [this] {
         fs::create_directories(Keys());
         ASSERT_EQ(::chmod(Keys().c_str(), 0500), 0);
       },
       std::string(platform::kProtectorSealFailed) + ": create " + (Keys() / ".vault.key-").string()},
  };
  for (const Case& c : cases) {
    fs::remove_all(Config());
    fs::remove_all(Keys());
    const fs::path cert = Issue({}, "bob");
    c.make();
    std::ostringstream out, err;
    {
      testing::ModesApply modes;
      auto app = NewApp();
      EXPECT_EQ(ImportCertificate(*app, cert, "right", out, err), 1) << c.name;
      EXPECT_TRUE(app->Profiles().empty()) << c.name << ": a profile that is not stored is listed";
    }
    EXPECT_EQ(out.str(), "") << c.name;
    EXPECT_TRUE(err.str().starts_with(std::string(kNotStored) + c.wantReason)) << c.name << ": " << err.str();
    const std::string log = LogText();
    EXPECT_NE(log.find("level=error msg=\"vault write failed\" error=\"" + c.wantReason),
              std::string::npos)
        << c.name << "\n" << log;
    EXPECT_EQ(log.find("certificate imported"), std::string::npos) << c.name;
    std::error_code ec;  // a case makes only one of the two
    fs::permissions(Config(), fs::perms::owner_all, fs::perm_options::replace, ec);
    fs::permissions(Keys(), fs::perms::owner_all, fs::perm_options::replace, ec);
  }
}

TEST_F(ImportCommandTest, AFailedStoreLeavesTheStoredProfilesAsTheyWere) {
  const fs::path alice = Issue({}, "alice");
  const fs::path bob = Issue({}, "bob");
  std::ostringstream out, err;
  auto app = NewApp();
  ASSERT_EQ(ImportCertificate(*app, alice, "right", out, err), 0) << err.str();
  const std::vector<app::ProfileView> before = app->Profiles();
  const std::string vault = testing::ReadAll(Config() / "profiles.vault");

  ASSERT_EQ(::chmod(Config().c_str(), 0500), 0);
  {
    testing::ModesApply modes;
    // A new profile is not added, an imported one again not replaced.
    EXPECT_EQ(ImportCertificate(*app, bob, "right", out, err), 1);
    EXPECT_EQ(ImportCertificate(*app, alice, "right", out, err), 1);
  }
  ASSERT_EQ(::chmod(Config().c_str(), 0700), 0);
  EXPECT_EQ(app->Profiles(), before);
  EXPECT_EQ(testing::ReadAll(Config() / "profiles.vault"), vault);
  // What is stored and what is listed agree from here on.
  ASSERT_EQ(ImportCertificate(*app, bob, "right", out, err), 0) << err.str();
  EXPECT_EQ(vault::Store(Config(), platform::UserProtector(Keys()), nullptr).Load().Profiles.size(),
            2u);
}

// Runs `check` in a forked child inside a new user and mount namespace with a
// tmpfs of `bytes` at `dir`; returns its problem, "skip: ..." when the system
// allows no such namespace, or empty.
std::string OnASmallDisk(const fs::path& dir, size_t bytes, const std::function<std::string()>& check) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    auto report = [&](const std::string& text) {
      (void)!::write(fds[1], text.data(), text.size());
      ::_exit(0);
    };
    auto writeFile = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      report(std::string("skip: no user namespace: ") + std::strerror(errno));
    }
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      report(std::string("skip: no id map: ") + std::strerror(errno));
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      report(std::string("skip: no tmpfs: ") + std::strerror(errno));
    }
    report(check());
  }
  ::close(fds[1]);
  std::string problem;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) problem.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "the child died";
  return problem;
}

TEST_F(ImportCommandTest, AFullDiskFailsTheImportWithItsReason) {
  const fs::path cert = Issue({}, "carol");
  ASSERT_TRUE(platform::UserProtector(Keys())->Seal("x").has_value());  // the key is there
  fs::create_directories(Config());
  const std::string problem = OnASmallDisk(Config(), 256 * 1024, [&] {
    std::ostringstream out, err;
    auto app = NewApp();
    // Everything but a few bytes is taken.
    const int fd = ::open((Config() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    const int code = ImportCertificate(*app, cert, "right", out, err);
    std::string found;
    if (code != 1) found += "exit code " + std::to_string(code) + "; ";
    if (!out.str().empty()) found += "printed " + out.str() + "; ";
    if (!err.str().starts_with(kNotStored) ||
        err.str().find("No space left on device") == std::string::npos) {
      found += "said " + err.str() + "; ";
    }
    if (!app->Profiles().empty()) found += "lists the profile; ";
    std::error_code ec;
    if (fs::exists(Config() / "profiles.vault", ec)) found += "wrote a vault; ";
    return found;
  });
  if (problem.starts_with("skip: ")) GTEST_SKIP() << problem;
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace tarvolin::entry
