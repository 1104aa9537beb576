// Every file the console reads or appends to, with something other than a
// regular file in its place: a FIFO (which blocks whoever opens it until the
// other end does), a folder, and a link to /dev/zero (which never ends). Each
// reader must give up at once and say why as it does for a damaged file. The
// readers run in a forked child so that one that hangs is killed and
// reported instead of holding the suite.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "actions/journal.h"
#include "app/settings.h"
#include "entry/scripted.h"
#include "logs/logger.h"
#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/protector.h"
#include "support/temp_dir.h"
#include "vault/store.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadAll;
using testing::TempDir;

constexpr std::string_view kNotRegular = "not a regular file";

// Runs `check` in a child process and returns what it found: empty when all
// was as expected, else the problem; "hung" when it had not finished within
// `limit`.
std::string InChild(const std::function<std::string()>& check, std::chrono::seconds limit = 10s) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    const std::string problem = check();
    (void)!::write(fds[1], problem.data(), problem.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(fds[0]);
      return "hung";
    }
    std::this_thread::sleep_for(10ms);
  }
  std::string problem;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) problem.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  if (!WIFEXITED(status)) return "the child died";
  return problem;
}

std::string Expect(bool ok, const std::string& what) { return ok ? "" : what; }

std::string Contains(const std::string& text, std::string_view want) {
  return Expect(text.find(want) != std::string::npos, "\"" + text + "\" lacks \"" + std::string(want) + "\"");
}

struct Kind {
  const char* name;
  std::function<void(const fs::path&)> make;
};

const Kind kKinds[] = {
    {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"folder", [](const fs::path& p) { fs::create_directories(p); }},
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
};

struct Reader {
  const char* name;
  const char* file;  // the name the reader looks for in the folder
  // Reads with the odd file in `dir` and returns the problem, if any.
  std::function<std::string(const fs::path& dir)> check;
};

std::string LogOf(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "logs" / "console.log", ec) ? ReadAll(dir / "logs" / "console.log") : "";
}

const Reader kReaders[] = {
    {"settings", "settings.json",
     [](const fs::path& dir) {
       auto log = *logs::Logger::New(dir / "logs");
       const app::Settings got = app::LoadSettings(dir, *log);
       const std::string logged = LogOf(dir);
       return Expect(got.RefreshSeconds == 5 && got.HistoryRange == "1h", "not the defaults") +
              Contains(logged, "msg=\"settings file unreadable, using defaults\"") +
              Contains(logged, kNotRegular);
     }},
    {"vault", "profiles.vault",
     [](const fs::path& dir) {
       auto log = *logs::Logger::New(dir / "logs");
       vault::Store store(dir, platform::UserProtector(dir / "keys"), log);
       const bool empty = store.Load().Profiles.empty();
       const std::string logged = LogOf(dir);
       return Expect(empty, "profiles from nowhere") + Contains(logged, "msg=\"vault unreadable") +
              Contains(logged, kNotRegular);
     }},
    {"vault key", "vault.key",
     [](const fs::path& dir) {
       Result<std::string> sealed = platform::UserProtector(dir)->Seal("x");
       if (sealed) return std::string("sealed");
       // A link is refused as a link, before anything is read through it.
       const std::string& why = sealed.error().message();
       if (why.find("symbolic link") != std::string::npos) {
         return Contains(why, "vault.key: a symbolic link, not a regular file");
       }
       return Contains(why, "vault.key is damaged");
     }},
    {"log", "console.log",
     [](const fs::path& dir) {
       Result<std::shared_ptr<logs::Logger>> log = logs::Logger::New(dir);
       if (log) return std::string("opened");
       return Contains(log.error().message(), kNotRegular);
     }},
    {"action journal read", "actions.jsonl",
     [](const fs::path& dir) {
       actions::Log journal(dir / "actions.jsonl");
       actions::Log::ReadResult got = journal.Read(500);
       if (!got.Err) return std::string("no error");
       return Expect(got.Records.empty(), "records from nowhere") +
              Contains(got.Err->message(), kNotRegular);
     }},
    {"action journal append", "actions.jsonl",
     [](const fs::path& dir) {
       actions::Log journal(dir / "actions.jsonl");
       actions::Record record;
       record.Outcome = "cancelled";
       Result<void> appended = journal.Append(record);
       if (appended) return std::string("appended");
       return Contains(appended.error().message(), kNotRegular);
     }},
    {"-inspect", "alice.p12",
     [](const fs::path& dir) {
       std::ostringstream out, err;
       const int code = entry::InspectCertificate(dir / "alice.p12", "", SystemNow(), out, err);
       return Expect(code == 1, "exit code " + std::to_string(code)) +
              Contains(err.str(), "cannot read the file");
     }},
    {"-password-file", "pw",
     [](const fs::path& dir) {
       Result<std::string> pw = entry::ReadPassword(dir / "pw");
       if (pw) return std::string("read a password");
       return Contains(pw.error().message(), kNotRegular);
     }},
};

TEST(FileKindsTest, EveryReaderRefusesWhatIsNotARegularFileAtOnce) {
  for (const Reader& r : kReaders) {
    for (const Kind& k : kKinds) {
      TempDir dir;
      k.make(dir / r.file);
      const std::string problem = InChild([&] { return r.check(dir.path()); });
      EXPECT_EQ(problem, "") << r.name << " with a " << k.name << " at " << r.file;
    }
  }
}

TEST(FileKindsTest, LowLevelServicesRefuseAFifoWithAndWithoutAPeer) {
  TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string problem = InChild([&] {
    // A peer holding the other end: opening would not block, but a FIFO is
    // still no file to read or append to.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    std::string found;
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        ::close(reader);
        ::close(writer);
      }
      Result<std::string> read = platform::ReadFile(fifo, 100);
      found += read ? "read " : Contains(read.error().message(), kNotRegular);
      Result<void> appended = platform::AppendToFile(fifo, "x");
      found += appended ? "appended " : Contains(appended.error().message(), kNotRegular);
      Result<std::FILE*> stream = platform::OpenAppendStream(fifo);
      found += stream ? "opened " : Contains(stream.error().message(), kNotRegular);
    }
    return found;
  });
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace tarvolin
