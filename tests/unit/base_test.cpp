/*
 * Checks the base layer's building blocks one by one. Errors keep their identity and
 * classification through wrapping; contexts take the earliest deadline, and cancel scopes follow
 * their parent but not the other way round. The stop tests check the order and the thread that
 * callbacks run on, and races between running and destroying a callback, including a task that
 * destroys its own wakeup callback right after being woken. The rest covers empty Shared values
 * during process exit, FixedText against printf, isolation of text with direction controls, and
 * owner-only file replacement that keeps the old file when it fails.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/direction.h"
#include "base/error.h"
#include "base/fixed_text.h"
#include "base/mutex.h"
#include "base/shared_value.h"
#include "base/stop.h"
#include "platform/files.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin {
namespace {

// Is matches errors by this identity, not by their message.
const ErrorId kTestSentinel{"test sentinel"};

TEST(ErrorTest, WrapKeepsIdentityAndClassifiedShape) {
  Error sentinel(kTestSentinel, "no metadata");
  // Each Wrap puts its prefix in front, so the outer "import" comes first.
  Error wrapped = sentinel.Wrap("load").Wrap("import");
  EXPECT_EQ(wrapped.message(), "import: load: no metadata");
  EXPECT_TRUE(wrapped.Is(kTestSentinel));

  // The message is built from Target and Cause alone; Kind, Code and Status do not appear in it.
  Error classified(ClassifiedError{.Kind = "conflict", .What = "", .Target = "10.0.0.1:8443",
                                   .Code = "state_changed", .Cause = "node moved", .Status = 409});
  EXPECT_EQ(classified.message(), "request failed on 10.0.0.1:8443: node moved");
  // The classified part is still found through a later Wrap.
  std::optional<ClassifiedError> found = AsClassified(classified.Wrap("drain"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Code, "state_changed");
  EXPECT_FALSE(AsClassified(sentinel).has_value());
  EXPECT_FALSE(classified.Is(kTestSentinel));
}

TEST(ContextTest, TimeoutTakesTheEarlierDeadlineAndScopesFollowTheirParent) {
  StopSource root;
  // Each child's deadline is the earlier of its own timeout and its parent's: shorter gets 1 ms,
  // and longer, asking for 2 h, keeps those 1 ms.
  Context parent = Context(root.get_token()).WithTimeout(std::chrono::hours(1));
  Context shorter = parent.WithTimeout(std::chrono::milliseconds(1));
  Context longer = shorter.WithTimeout(std::chrono::hours(2));
  EXPECT_EQ(longer.deadline(), shorter.deadline());
  // 5 ms outlasts the 1 ms deadline, while the parent's hour is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(shorter.Done());
  EXPECT_FALSE(parent.Done());

  // Cancelling a scope cancels only its own context, never the parent's.
  CancelScope scope(parent);
  scope.Cancel();
  EXPECT_TRUE(scope.context().Cancelled());
  EXPECT_FALSE(parent.Cancelled());

  CancelScope linked(parent);
  // Stopping the root reaches the scope through its parent.
  root.request_stop();
  EXPECT_TRUE(linked.context().Cancelled());
}

TEST(StopTest, CallbacksRunOnceOnTheRequestingThreadAndAtOnceWhenRegisteredLate) {
  StopSource source;
  const StopToken token = source.get_token();
  std::vector<std::string> ran;
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id ranOn;
  StopCallback first(token, [&] {
    ran.push_back("first");
    ranOn = std::this_thread::get_id();
  });
  std::optional<StopCallback<std::function<void()>>> dropped;
  // dropped is destroyed before the stop, so it must never run: only first and second do.
  dropped.emplace(token, [&] { ran.push_back("dropped"); });
  StopCallback second(token, [&] { ran.push_back("second"); });
  dropped.reset();
  EXPECT_TRUE(token.stop_possible());
  EXPECT_FALSE(token.stop_requested());
  ASSERT_TRUE(source.request_stop());
  EXPECT_FALSE(source.request_stop()) << "only the first request counts";
  EXPECT_TRUE(token.stop_requested());
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_NE(std::find(ran.begin(), ran.end(), "first"), ran.end());
  EXPECT_NE(std::find(ran.begin(), ran.end(), "second"), ran.end());
  EXPECT_EQ(ranOn, self);

  // The stop was already requested, so the constructor runs the callback at once.
  StopCallback late(token, [&] { ran.push_back("late"); });
  EXPECT_EQ(ran.back(), "late");

  // A default token has no source, so its callback never runs; the three entries are first, second
  // and late.
  const StopToken never;
  StopCallback unused(never, [&] { ran.push_back("never"); });
  EXPECT_FALSE(never.stop_possible());
  EXPECT_FALSE(never.stop_requested());
  EXPECT_EQ(ran.size(), 3u);
}

// The destructor of a callback that another thread is running returns only
// once the run has ended, so the callback may use what it captured.
TEST(StopTest, DestroyingACallbackWaitsForItsRunOnAnotherThread) {
  StopSource source;
  Mutex mu;
  CondVar changed(&mu);
  bool entered = false, release = false;
  std::atomic<bool> destroyed = false;
  // The callback signals that it has started and then blocks until release is set, holding the run
  // open while another thread destroys it.
  auto cb = std::make_unique<StopCallback<std::function<void()>>>(source.get_token(), [&] {
    MutexLock lock(&mu);
    entered = true;
    changed.SignalAll();
    while (!release) changed.Wait(&mu);
  });
  std::thread requester([&] { source.request_stop(); });
  {
    MutexLock lock(&mu);
    while (!entered) changed.Wait(&mu);
  }
  std::thread destroyer([&] {
    cb.reset();
    destroyed = true;
  });
  // 50 ms gives a destructor that does not wait enough time to return and be seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed) << "the destructor returned while the callback still ran";
  {
    MutexLock lock(&mu);
    release = true;
    changed.SignalAll();
  }
  // The destroyer can only finish after release has let the callback end.
  destroyer.join();
  requester.join();
  EXPECT_TRUE(destroyed);
}

TEST(StopTest, ACallbackMayDestroyItselfWhileItRuns) {
  StopSource source;
  bool ran = false;
  std::optional<StopCallback<std::function<void()>>> cb;
  // Resetting the optional inside the callback destroys the running callback itself; request_stop
  // must return normally after it.
  cb.emplace(source.get_token(), [&] {
    ran = true;
    cb.reset();
  });
  source.request_stop();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(cb.has_value());
}

// The pattern of every task that registers a wakeup and is stopped from
// outside: the task wakes as the callback releases the mutex and at once
// destroys the callback, while the requesting thread is still finishing the
// run. With the standard types of the Windows toolchain this hung within a
// few hundred rounds.
TEST(StopTest, ATaskWokenByItsCallbackEndsWhileTheRequestFinishes) {
  for (int round = 0; round < 3000; ++round) {
    StopSource source;
    Mutex mu;
    CondVar woken(&mu);
    // The task registers its wakeup and then waits on the token; if the stop comes first, the
    // constructor wakes it at once and the loop sees stop_requested.
    std::thread task([&] {
      const StopToken token = source.get_token();
      StopCallback wake(token, [&] {
        MutexLock lock(&mu);
        woken.SignalAll();
      });
      MutexLock lock(&mu);
      while (!token.stop_requested()) woken.Wait(&mu);
    });
    std::this_thread::yield();
    source.request_stop();
    task.join();
  }
}

TEST(StopTest, SleepUntilEndsAtTheDeadlineOrAtTheStop) {
  StopSource source;
  // SleepUntil returns true when the deadline passes without a stop.
  EXPECT_TRUE(SleepUntil(source.get_token(), std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
  // A token that can never stop and a deadline of now return true at once.
  EXPECT_TRUE(SleepUntil(StopToken(), std::chrono::steady_clock::now()));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  // False means the stop ended the sleep long before the hour was up.
  EXPECT_FALSE(SleepUntil(source.get_token(), std::chrono::steady_clock::now() + std::chrono::hours(1)));
  stopper.join();
  EXPECT_FALSE(SleepUntil(source.get_token(), std::chrono::steady_clock::now() + std::chrono::hours(1)))
      << "an earlier stop ends the sleep at once";
}

// std::exit destroys objects of static storage while other threads still
// run; the empty value every empty Shared points to is not one of them.
TEST(SharedDeathTest, EmptyValuesCanBeMadeWhileTheProcessExits) {
  struct Unused {
    int value = 0;
  };
  // EXPECT_EXIT runs the block in a child process; exit code 7 shows std::exit finished, while an
  // abort or a hang would not give it.
  EXPECT_EXIT(
      {
        // Runs last at exit, after the objects of static storage made
        // below are gone: the thread keeps making empty values meanwhile.
        std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
        std::atomic<bool> started = false;
        std::thread([&started] {
          for (;;) {
            const Shared<Unused> empty;
            started = true;
            if (empty->value != 0) std::abort();
          }
        }).detach();
        while (!started) std::this_thread::yield();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(FixedTextTest, WritesWhatPrintfWritesWithItsDecimals) {
  struct Case {
    double x;
    int decimals;
    const char* want;
  };
  // The first cases check signed zero, round-half-to-even on exact binary halves like 2.5 and
  // -1.25, values just below a half like 0.35, large whole numbers and infinities.
  const Case cases[] = {
      {0, 1, "0.0"},         {-0.0, 1, "-0.0"},      {0.05, 1, "0.1"},  // 0.05 is above a half
      {0.25, 1, "0.2"},      {0.35, 1, "0.3"},       {2.5, 0, "2"},     // halves to even
      {3.5, 0, "4"},         {-1.25, 1, "-1.2"},     {1e21, 0, "1000000000000000000000"},
      {123.456, 2, "123.46"}, {1.0 / 3, 3, "0.333"}, {INFINITY, 1, "inf"},
      {-INFINITY, 2, "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedText(c.x, c.decimals), c.want) << c.x << " with " << c.decimals;
  }
  // Any finite value, as the C library prints it.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-12, 40);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::ldexp(mantissa(rng), exponent(rng));
    const int decimals = i % 4;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    // The leading "<" checks that AppendFixed appends to the string instead of replacing it.
    std::string out = "<";
    AppendFixed(out, x, decimals);
    ASSERT_EQ(out, std::string("<") + buf) << x << " with " << decimals;
  }
}

TEST(DirectionTest, OnlyTextWithDirectionControlsIsIsolated) {
  struct Case {
    std::string_view in;
    bool isolated;
  };
  // Right-to-left letters alone do not count; only direction controls do. Neighbouring code points
  // and a cut multi-byte sequence count as none.
  const Case cases[] = {
      {"alice", false},
      {"Zoë 東京", false},
      {"\u05E9\u05DC\u05D5\u05DD", false},  // right-to-left letters are no controls
      {"evil\u202E", true},
      {"\u202Aembed", true},
      {"mark\u200F", true},
      {"arabic mark\u061C", true},
      {"\u2066isolate", true},
      {"\u2069", true},
      {"near miss \u2070 \u202F \u200D", false},
      {"cut \xE2\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasDirectionControls(c.in), c.isolated) << c.in;
    const std::string out = IsolateDirection(c.in);
    // Isolated text is wrapped as a whole between two marks; all other text comes back unchanged.
    EXPECT_EQ(out, c.isolated ? "\u2068" + std::string(c.in) + "\u2069" : std::string(c.in));
  }
}

TEST(FilesTest, ReplaceFileIsOwnerOnlyAndLeavesTheOldFileWhenItFails) {
  testing::TempDir tmp;
  auto dir = tmp / "a" / "b";
  // MakeOwnerDirs also creates the missing parent "a", which is owner-only as well.
  ASSERT_TRUE(platform::MakeOwnerDirs(dir).has_value());
  EXPECT_EQ(testing::AccessOf(dir), testing::kOwnerOnlyFolder);
  EXPECT_EQ(testing::AccessOf(tmp / "a"), testing::kOwnerOnlyFolder);

  auto file = dir / "settings.json";
  // The content goes to the temporary path first and then replaces the target, so the temporary
  // file is gone afterwards.
  ASSERT_TRUE(platform::ReplaceFile(file, dir / "settings.json.tmp", "one").has_value());
  EXPECT_EQ(testing::AccessOf(file), testing::kOwnerOnlyFile);
  EXPECT_EQ(*platform::ReadFile(file, 100), "one");
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));

  // A temporary path in a missing folder cannot be written.
  auto failed = platform::ReplaceFile(file, dir / "missing" / "x.tmp", "two");
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(*platform::ReadFile(file, 100), "one");

  // A plain file where a folder should be is refused.
  EXPECT_FALSE(platform::MakeOwnerDirs(file / "sub").has_value());
  // ReadFile fails both for a missing path and for a folder.
  EXPECT_FALSE(platform::ReadFile(dir / "nothing", 100).has_value());
  EXPECT_FALSE(platform::ReadFile(dir, 100).has_value()) << "a folder is not a readable file";
}

}  // namespace
}  // namespace tarvolin
