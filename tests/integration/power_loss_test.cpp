// Crash tests of every file the console writes: settings, vault, action
// journal and log. A forked child makes one write and kills itself (SIGKILL,
// no clean-up) at its Nth file step, through the platform's file-step hook;
// the parent then opens the files as the next start would and checks that
// each holds its old or its new content, and repeats with N+1 until the
// write runs to its end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
using platform::FileStep;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// No write of the console takes more steps than this; a loop that reaches
// it means the hook never let the write finish.
constexpr int kMaxSteps = 64;

// The child's side. Set after fork, so the parent's copies stay untouched.
int g_killAt = 0;        // the step (1-based) at which the child dies
int g_steps = 0;         // steps seen so far
int g_reportFd = -1;     // pipe to the parent: the name of the step died at
std::string g_tornData;  // when set, half of it is appended just before a
                         // kill at BeforeAppend: the share of a single write
                         // that reached the file when the kill came

void KillAtStep(FileStep step, const fs::path& path) {
  if (++g_steps != g_killAt) return;
  const char* name = platform::FileStepName(step);
  (void)!::write(g_reportFd, name, std::strlen(name));
  if (step == FileStep::BeforeAppend && !g_tornData.empty()) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    (void)!::write(fd, g_tornData.data(), g_tornData.size() / 2);
  }
  ::raise(SIGKILL);
}

// How one child run ended.
struct Run {
  bool killed = false;  // false: the write ran to its end and succeeded
  std::string step;     // the step it was killed at
};

// Runs `write` in a child that dies at its `n`th file step.
Run RunKilledAt(int n, const std::function<bool()>& write, const std::string& tornData) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(fds[0]);
    g_killAt = n;
    g_steps = 0;
    g_reportFd = fds[1];
    g_tornData = tornData;
    platform::SetFileStepHook(&KillAtStep);
    ::_exit(write() ? 0 : 1);
  }
  ::close(fds[1]);
  Run run;
  char buf[64];
  for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    run.step.append(buf, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && !run.step.empty()) {
    run.killed = true;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "step " << n << ": the child's write failed (status " << status << ")";
  }
  return run;
}

// One crash scenario: `setUp` lays the old state in a fresh folder, `write`
// (in the child) makes the change, `check` judges the folder after the child
// ended, with a label naming the run and whether it was killed.
struct Scenario {
  std::function<void(const fs::path&)> setUp;
  std::function<bool(const fs::path&)> write;
  std::function<void(const fs::path&, const std::string& label, bool killed)> check;
  std::string tornData;
};

// Kills the write at step 1, 2, ... until it completes; returns the names of
// the steps it was killed at, in order.
std::vector<std::string> KillAtEachStep(const Scenario& s) {
  std::vector<std::string> killedAt;
  for (int n = 1; n <= kMaxSteps; ++n) {
    TempDir dir;
    s.setUp(dir.path());
    if (::testing::Test::HasFatalFailure()) return killedAt;
    const Run run = RunKilledAt(n, [&] { return s.write(dir.path()); }, s.tornData);
    const std::string label =
        run.killed ? "killed at step " + std::to_string(n) + " (" + run.step + ")" : "completed";
    s.check(dir.path(), label, run.killed);
    if (!run.killed) return killedAt;
    killedAt.push_back(run.step);
  }
  ADD_FAILURE() << "the write never completed within " << kMaxSteps << " steps";
  return killedAt;
}

const std::vector<std::string> kReplaceSteps = {"BeforeCreate", "BeforeWrite",  "AfterWrite",
                                                "BeforeSync",   "AfterSync",    "BeforeRename",
                                                "AfterRename",  "AfterFolderSync"};

// What the loads below logged into `logDir`: their warnings about damaged
// files. Empty when every file opened cleanly.
std::string Complaints(const fs::path& logDir) {
  return fs::exists(logDir / "console.log") ? ReadAll(logDir / "console.log") : "";
}

// The names directly in `dir` other than those in `keep`, sorted.
std::vector<std::string> Leftovers(const fs::path& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// --- Settings ---------------------------------------------------------------

TEST(PowerLossTest, SettingsLoadToTheOldOrTheNewValuesWhereverTheSaveIsKilled) {
  app::Settings before = app::DefaultSettings();
  before.RefreshSeconds = 10;
  before.Language = "de";
  app::Settings after = before;
  after.RefreshSeconds = 20;
  after.HistoryRange = "24h";
  app::Settings third = after;
  third.RefreshSeconds = 30;

  struct Case {
    const char* name;
    bool hadFile;  // false: the first save, the old state is the defaults
  } cases[] = {{"replacing a saved file", true}, {"first save", false}};
  for (const auto& c : cases) {
    app::Settings old = c.hadFile ? before : app::DefaultSettings();
    bool sawOld = false, sawNew = false;
    Scenario s;
    s.setUp = [&](const fs::path& root) {
      if (c.hadFile) {
        ASSERT_TRUE(app::SaveSettings(root / "config", before).has_value()) << c.name;
      }
    };
    s.write = [&](const fs::path& root) { return app::SaveSettings(root / "config", after).has_value(); };
    s.check = [&](const fs::path& root, const std::string& label, bool killed) {
      const std::string at = std::string(c.name) + ", " + label;
      const fs::path config = root / "config";
      auto log = logs::Logger::New(root / "logs");
      ASSERT_TRUE(log.has_value()) << at;
      const app::Settings got = app::LoadSettings(config, **log);
      EXPECT_TRUE(got == old || got == after) << at << ": refresh " << got.RefreshSeconds;
      sawOld |= got == old;
      sawNew |= got == after;
      EXPECT_EQ(Complaints(root / "logs"), "") << at;
      if (!killed) {
        EXPECT_EQ(got, after) << at;
        EXPECT_EQ(Join(Leftovers(config, {"settings.json"})), "") << at;
      }
      // The next save goes through whatever the crash left behind.
      ASSERT_TRUE(app::SaveSettings(config, third).has_value()) << at;
      EXPECT_EQ(app::LoadSettings(config, **log), third) << at;
    };
    EXPECT_EQ(KillAtEachStep(s), kReplaceSteps) << c.name;
    EXPECT_TRUE(sawOld && sawNew) << c.name;
  }
}

// --- Vault ------------------------------------------------------------------

vault::Data Profiles(const std::vector<std::string>& ids) {
  vault::Data d;
  for (const auto& id : ids) {
    vault::Entry e;
    e.ID = id;
    e.Source.FileName = id + ".p12";
    e.Source.Format = "pkcs12";
    e.Source.Data = "bytes of " + id;
    e.Source.Password = "pw";
    e.LastUsed = TimePoint{std::chrono::seconds(1'760'000'000)};
    d.Profiles.push_back(std::move(e));
  }
  if (!ids.empty()) d.LastProfileID = ids.back();
  return d;
}

std::vector<std::string> Ids(const vault::Data& d) {
  std::vector<std::string> ids;
  for (const auto& e : d.Profiles) ids.push_back(e.ID);
  return ids;
}

TEST(PowerLossTest, VaultOpensWithTheOldOrTheNewProfileListWhereverTheSaveIsKilled) {
  struct Case {
    const char* name;
    std::vector<std::string> old;  // empty: no vault yet
  } cases[] = {{"replacing a saved vault", {"p1"}}, {"first save", {}}};
  const std::vector<std::string> next = {"p1", "p2"};
  for (const auto& c : cases) {
    // The store of one folder; its key lives beside the configuration.
    auto store = [](const fs::path& root, std::shared_ptr<logs::Logger> log = nullptr) {
      return vault::Store(root / "config", platform::UserProtector(root / "keys"), std::move(log));
    };
    bool sawOld = false, sawNew = false;
    Scenario s;
    s.setUp = [&](const fs::path& root) {
      // The key is made by a save that is not under test.
      ASSERT_TRUE(platform::UserProtector(root / "keys")->Seal("x").has_value()) << c.name;
      if (!c.old.empty()) {
        ASSERT_TRUE(store(root).Save(Profiles(c.old)).has_value()) << c.name;
      }
    };
    s.write = [&](const fs::path& root) { return store(root).Save(Profiles(next)).has_value(); };
    s.check = [&](const fs::path& root, const std::string& label, bool killed) {
      const std::string at = std::string(c.name) + ", " + label;
      auto log = logs::Logger::New(root / "logs");
      ASSERT_TRUE(log.has_value()) << at;
      const vault::Data got = store(root, *log).Load();
      const std::vector<std::string> ids = Ids(got);
      EXPECT_TRUE(ids == c.old || ids == next) << at << ": " << Join(ids);
      EXPECT_EQ(got.LastProfileID, ids.empty() ? "" : ids.back()) << at;
      sawOld |= ids == c.old;
      sawNew |= ids == next;
      EXPECT_EQ(Complaints(root / "logs"), "") << at;
      // A crash leaves at worst a stray ".profiles-*.tmp"; a finished save
      // leaves nothing but the vault.
      for (const auto& name : Leftovers(root / "config", {"profiles.vault"})) {
        EXPECT_TRUE(killed && name.starts_with(".profiles-") && name.ends_with(".tmp")) << at << ": " << name;
      }
      const vault::Data third = Profiles({"p1", "p2", "p3"});
      ASSERT_TRUE(store(root, *log).Save(third).has_value()) << at;
      EXPECT_EQ(Ids(store(root, *log).Load()), Ids(third)) << at;
    };
    EXPECT_EQ(KillAtEachStep(s), kReplaceSteps) << c.name;
    EXPECT_TRUE(sawOld && sawNew) << c.name;
  }
}

// --- Action journal -----------------------------------------------------------

actions::Record JournalRecord(const std::string& id) {
  return actions::Record{.ID = id,
                         .ProfileID = "prof-1",
                         .ClusterName = "edge",
                         .NodeID = 3,
                         .NodeName = "proxy-3",
                         .Action = "drain",
                         .WindowsUser = "alice",
                         .CertUsername = "ops",
                         .PreviousState = "up",
                         .ExpectedState = "draining",
                         .ObservedState = "draining",
                         .Outcome = "confirmed",
                         .Error = "",
                         .StartedAt = TimePoint{std::chrono::seconds(1'760'000'000)},
                         .EndedAt = TimePoint{std::chrono::seconds(1'760'000'007)}};
}

std::vector<std::string> ReadIds(actions::Log& log, const std::string& at) {
  actions::Log::ReadResult r = log.Read(0);
  EXPECT_FALSE(r.Err.has_value()) << at << ": " << (r.Err ? r.Err->message() : "");
  std::vector<std::string> ids;
  for (const auto& rec : r.Records) ids.push_back(rec.ID);
  return ids;
}

TEST(PowerLossTest, JournalKeepsEveryWholeRecordAndATornOneHidesNoLaterRecord) {
  // Killed before the append, the record is missing; killed mid-write (the
  // hook appends half the line first), its torn head is skipped; killed after
  // it, the record is whole. A record appended after the crash reads back in
  // every case.
  const std::string torn = actions::EncodeRecord(JournalRecord("r3")) + "\n";
  Scenario s;
  s.tornData = torn;
  std::map<std::string, int> seen;  // what the reader found, by outcome
  s.setUp = [&](const fs::path& root) {
    actions::Log log(root / "config" / "actions.jsonl");
    for (const char* id : {"r1", "r2"}) ASSERT_TRUE(log.Append(JournalRecord(id)).has_value());
  };
  s.write = [&](const fs::path& root) {
    return actions::Log(root / "config" / "actions.jsonl").Append(JournalRecord("r3")).has_value();
  };
  s.check = [&](const fs::path& root, const std::string& label, bool killed) {
    actions::Log log(root / "config" / "actions.jsonl");
    const std::vector<std::string> ids = ReadIds(log, label);
    const std::string file = ReadAll(log.Path());
    const bool tornLine = !file.empty() && file.back() != '\n';
    using V = std::vector<std::string>;
    if (tornLine) {
      EXPECT_TRUE(killed) << label;
      EXPECT_EQ(ids, (V{"r2", "r1"})) << label;
      ++seen["torn"];
    } else {
      EXPECT_TRUE(ids == (V{"r2", "r1"}) || ids == (V{"r3", "r2", "r1"})) << label << ": " << Join(ids);
      ++seen[ids.size() == 3 ? "new" : "old"];
    }
    ASSERT_TRUE(log.Append(JournalRecord("r4")).has_value()) << label;
    V want = ids;
    want.insert(want.begin(), "r4");
    EXPECT_EQ(ReadIds(log, label), want) << label;
  };
  EXPECT_EQ(KillAtEachStep(s), (std::vector<std::string>{"BeforeAppend", "AfterAppend"}));
  EXPECT_EQ(seen, (std::map<std::string, int>{{"new", 2}, {"torn", 1}}));
}

// --- Log rotation -------------------------------------------------------------

// The content of old generation `n` laid before the crash: whole lines that
// fill most of a generation, each naming `n`.
std::string GenerationContent(int n) {
  std::string out;
  for (int i = 0; i < 12; ++i) {
    out += "ts=2026-01-15T10:00:00.000Z level=info msg=seeded generation=" + std::to_string(n) +
           " line=" + std::to_string(i) + "\n";
  }
  return out;
}

fs::path GenerationPath(const fs::path& dir, int n) {
  return n == 0 ? dir / "console.log" : dir / ("console." + std::to_string(n) + ".log");
}

// A threshold that the seeded current file plus any record passes, and
// that two short records stay well below.
std::int64_t TestMaxBytes() { return static_cast<std::int64_t>(GenerationContent(0).size()) + 20; }

std::shared_ptr<logs::Logger> OpenLog(const fs::path& dir) {
  auto made = logs::Logger::New(dir);
  if (!made) return nullptr;
  (*made)->SetMaxBytesForTest(TestMaxBytes());
  return *made;
}

TEST(PowerLossTest, LogRotationKilledAtAnyStepLosesNoGeneration) {
  struct Case {
    const char* name;
    int files;  // generations on disk before the record that rotates
    std::vector<std::string> steps;
  } cases[] = {
      {"only the current file", 1, {"BeforeRename", "AfterRename"}},
      {"three generations", 3,
       {"BeforeRename", "AfterRename", "BeforeRename", "AfterRename", "BeforeRename", "AfterRename"}},
      {"all five generations", 5,
       {"BeforeRemove", "AfterRemove", "BeforeRename", "AfterRename", "BeforeRename", "AfterRename",
        "BeforeRename", "AfterRename", "BeforeRename", "AfterRename"}},
  };
  for (const auto& c : cases) {
    // The generations that must survive: the newest four old ones.
    const int kept = std::min(c.files, logs::Logger::kMaxFiles - 1);
    Scenario s;
    s.setUp = [&](const fs::path& root) {
      fs::create_directories(root / "logs");
      for (int n = 0; n < c.files; ++n) WriteAll(GenerationPath(root / "logs", n), GenerationContent(n));
    };
    s.write = [&](const fs::path& root) {
      auto log = OpenLog(root / "logs");
      if (!log) return false;
      log->Info("written by the child");
      return log->Close().has_value();
    };
    s.check = [&](const fs::path& root, const std::string& label, bool) {
      const std::string at = std::string(c.name) + ", " + label;
      const fs::path dir = root / "logs";
      // Right after the crash: every seeded generation that is kept is in
      // exactly one file, whole, and older content never sits in a lower
      // generation than newer content. The current file may also be new.
      std::map<int, int> genOf;  // seeded generation -> file generation
      for (int g = 0; g < logs::Logger::kMaxFiles; ++g) {
        if (!fs::exists(GenerationPath(dir, g))) continue;
        const std::string content = ReadAll(GenerationPath(dir, g));
        int seeded = -1;
        for (int n = 0; n < c.files; ++n) {
          if (content == GenerationContent(n)) seeded = n;
        }
        if (seeded >= 0) {
          EXPECT_EQ(genOf.count(seeded), 0u) << at << ": generation " << seeded << " twice";
          genOf[seeded] = g;
        } else {
          EXPECT_EQ(g, 0) << at << ": console." << g << ".log holds something else";
          // Nothing, or the child's one record.
          EXPECT_TRUE(content.empty() ||
                      (content.starts_with("ts=") && content.find('\n') == content.size() - 1 &&
                       content.find(" msg=\"written by the child\"") != std::string::npos))
              << at << ": " << content;
        }
      }
      for (int n = 0; n < kept; ++n) EXPECT_EQ(genOf.count(n), 1u) << at << ": generation " << n << " lost";
      for (auto it = genOf.begin(); it != genOf.end() && std::next(it) != genOf.end(); ++it) {
        EXPECT_LT(it->second, std::next(it)->second) << at << ": generations out of order";
      }

      // The next start logs on: afterwards the old generations are the
      // seeded ones, shifted by one, none missing.
      auto log = OpenLog(dir);
      ASSERT_NE(log, nullptr) << at;
      log->Info("after the crash");
      ASSERT_TRUE(log->Close().has_value()) << at;
      std::vector<fs::path> want;
      for (int n = 0; n < kept; ++n) {
        EXPECT_EQ(ReadAll(GenerationPath(dir, n + 1)), GenerationContent(n)) << at << ": generation " << n;
        want.push_back(GenerationPath(dir, n + 1));
      }
      want.push_back(dir / "console.log");
      EXPECT_EQ(log->LogFiles(), want) << at;
      const std::string current = ReadAll(dir / "console.log");
      EXPECT_TRUE(current.ends_with("msg=\"after the crash\"\n")) << at << ": " << current;
      EXPECT_EQ(current.find("seeded"), std::string::npos) << at;
    };
    EXPECT_EQ(KillAtEachStep(s), c.steps) << c.name;
  }
}

}  // namespace
}  // namespace tarvolin
