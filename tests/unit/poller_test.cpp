/*
 * These tests check that a Poller polls once at start and again on Kick, and that kicks arriving
 * during a poll fold into one extra poll. They check it reads the period again before each wait,
 * and that Stop or a cancelled parent cancels the running poll and waits for it. Probe receives
 * every poll and counts started and finished ones under one mutex, signalling a condition variable
 * on each change so WaitStarted and WaitFinished can wait up to kPatience. HoldAt keeps a chosen
 * poll running until Release or cancellation, so a test can act mid-poll. Start captures the Probe
 * by reference, so the Probe must outlive the poller.
 */
#include "app/poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/mutex.h"

namespace tarvolin::app {
namespace {

using namespace std::chrono_literals;

// An hour is far longer than any test, so in these tests a wait ends only through a kick or a
// stop.
constexpr auto kLong = std::chrono::milliseconds(std::chrono::hours(1));
constexpr auto kPatience = 10s;  // how long a test waits for something that must happen

// Counts polls and lets a test hold a poll until it opens the gate.
class Probe {
 public:
  void Poll(const Context& ctx) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    ++started_;
    changed_.SignalAll();
    while (holdAt_ == started_ && !ctx.Cancelled()) changed_.WaitUntil(std::chrono::steady_clock::now() + 5ms);
    if (ctx.Cancelled()) ++sawCancel_;
    ++finished_;
    changed_.SignalAll();
  }
  // Poll number `n` (from 1) waits in the poll until Release or cancellation.
  void HoldAt(int n) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    holdAt_ = n;
  }
  void Release() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    holdAt_ = 0;
    changed_.SignalAll();
  }
  bool WaitStarted(int n) EXCLUDES(mu_) { return WaitFor(Count::Started, n); }
  bool WaitFinished(int n) EXCLUDES(mu_) { return WaitFor(Count::Finished, n); }
  int Started() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return started_;
  }
  int SawCancel() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return sawCancel_;
  }

 private:
  enum class Count { Started, Finished };

  // Returns false once kPatience passes without the count reaching n.
  bool WaitFor(Count which, int n) EXCLUDES(mu_) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    MutexLock lock(&mu_);
    while ((which == Count::Started ? started_ : finished_) < n) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed_.WaitUntil(deadline);
    }
    return true;
  }

  Mutex mu_;
  CondVar changed_{&mu_};
  int started_ GUARDED_BY(mu_) = 0;
  int finished_ GUARDED_BY(mu_) = 0;
  int holdAt_ GUARDED_BY(mu_) = 0;
  int sawCancel_ GUARDED_BY(mu_) = 0;
};

std::unique_ptr<Poller> Start(Probe& probe, Poller::PeriodFunc period,
                              StopToken parent = {}) {
  return Poller::StartPoller(std::move(parent), std::move(period),
                             [&probe](const Context& ctx) { probe.Poll(ctx); });
}

TEST(PollerTest, PollsAtOnceAndAgainWhenKicked) {
  Probe probe;
  auto poller = Start(probe, [] { return kLong; });
  ASSERT_TRUE(probe.WaitFinished(1)) << "no first poll before any period";
  poller->Kick();
  ASSERT_TRUE(probe.WaitFinished(2)) << "a kick did not cause a poll";
  poller->Stop();
  EXPECT_EQ(probe.Started(), 2);
}

// Poll 1 is held while three kicks arrive. After Release exactly one more poll must follow.
TEST(PollerTest, ManyKicksDuringOnePollCauseOneExtraPoll) {
  Probe probe;
  probe.HoldAt(1);
  auto poller = Start(probe, [] { return kLong; });
  ASSERT_TRUE(probe.WaitStarted(1));
  for (int i = 0; i < 3; ++i) poller->Kick();
  probe.Release();
  ASSERT_TRUE(probe.WaitFinished(2)) << "the pending kick was lost";
  // A second kept kick would start a third poll right away.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe.Started(), 2);
  poller->Stop();
}

// The period drops to 5 ms while the poller sits in an hour-long wait. After the kick, six
// finished polls means two from the start and the kick, and four driven by the short period alone.
TEST(PollerTest, ReadsThePeriodAfreshBeforeEveryWait) {
  Probe probe;
  std::atomic<int> periodMs{static_cast<int>(kLong.count())};
  auto poller = Start(probe, [&] { return std::chrono::milliseconds(periodMs.load()); });
  ASSERT_TRUE(probe.WaitFinished(1));
  periodMs = 5;
  // Nothing but the kick ends the hour-long wait; after it, the short
  // period keeps the polls coming on their own.
  poller->Kick();
  EXPECT_TRUE(probe.WaitFinished(6));
  poller->Stop();
}

// The held poll must see cancellation before Stop returns. A Kick after Stop starts nothing, and
// two Stops at once both return.
TEST(PollerTest, StopCancelsTheRunningPollAndWaitsForIt) {
  Probe probe;
  probe.HoldAt(1);
  auto poller = Start(probe, [] { return kLong; });
  ASSERT_TRUE(probe.WaitStarted(1));
  poller->Stop();
  EXPECT_EQ(probe.SawCancel(), 1) << "Stop returned before the poll saw the cancellation";
  poller->Kick();  // on a stopped poller: no effect, no wait
  std::thread other([&] { poller->Stop(); });
  poller->Stop();
  other.join();
  EXPECT_EQ(probe.Started(), 1);
}

// Stopping the parent cancels the held poll just as Stop would.
TEST(PollerTest, CancellingTheParentEndsThePoller) {
  Probe probe;
  probe.HoldAt(1);
  StopSource parent;
  auto poller = Start(probe, [] { return kLong; }, parent.get_token());
  ASSERT_TRUE(probe.WaitStarted(1));
  parent.request_stop();
  ASSERT_TRUE(probe.WaitFinished(1));
  EXPECT_EQ(probe.SawCancel(), 1);
  poller->Kick();
  poller->Stop();
  EXPECT_EQ(probe.Started(), 1);
}

// Under an already-stopped parent not even the first poll starts.
TEST(PollerTest, StartsCancelledUnderAStoppedParent) {
  Probe probe;
  StopSource parent;
  parent.request_stop();
  auto poller = Start(probe, [] { return kLong; }, parent.get_token());
  poller->Stop();
  EXPECT_EQ(probe.Started(), 0);
}

}  // namespace
}  // namespace tarvolin::app
