#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "live/event_journal.h"
#include "live/observation.h"
#include "live/request_stream.h"
#include "live/sample_series.h"
#include "live/trend.h"
#include "model/wire_time.h"

namespace tarvolin::live {
namespace {

using namespace std::chrono_literals;

const TimePoint kT0 = model::FromUnixMs(1'760'000'000'000);

// ---- Observation ----

TEST(ObservationTest, FreshnessFollowsAgeAndTheLatestAttempt) {
  struct Case {
    const char* name;
    bool succeed;            // one success at kT0 first
    bool failAfter;          // then a failure 1 ms later
    TimePoint now;
    Freshness want;
    Observation<>::Duration wantAge;
  };
  const Case cases[] = {
      {"never polled", false, false, kT0 + 1h, kUnknown, 0s},
      {"just received", true, false, kT0, kFresh, 0s},
      {"exactly two intervals old", true, false, kT0 + 10s, kFresh, 10s},
      {"a millisecond past two intervals", true, false, kT0 + 10001ms, kStale, 10001ms},
      {"failed a millisecond after a success", true, true, kT0 + 1ms, kUnknown, 1ms},
      {"received in the future", true, false, kT0 - 3s, kFresh, 0s},
  };
  for (const Case& c : cases) {
    Observation<int> obs;
    if (c.succeed) obs.Succeed(7, kT0 - 1min, kT0);
    if (c.failAfter) obs.Fail(Error("refused"), kT0 + 1ms);
    EXPECT_EQ(obs.Freshness(c.now, 5s), c.want) << c.name;
    EXPECT_EQ(obs.Age(c.now), c.wantAge) << c.name;
  }
}

TEST(ObservationTest, FailureKeepsTheValueAndTheNextSuccessClearsTheError) {
  Observation<std::string> obs;
  obs.Succeed("first", kT0 - 2s, kT0);
  obs.Fail(Error("timeout"), kT0 + 5s);
  EXPECT_EQ(*obs.Value, "first");
  EXPECT_EQ(obs.ReceivedAt, kT0);
  EXPECT_EQ(obs.ServerObservedAt, kT0 - 2s);
  EXPECT_EQ(obs.LastAttemptAt, kT0 + 5s);
  ASSERT_TRUE(obs.LastAttemptErr.has_value());
  EXPECT_EQ(obs.LastAttemptErr->message(), "timeout");

  obs.Succeed("second", kT0 + 9s, kT0 + 10s);
  EXPECT_EQ(*obs.Value, "second");
  EXPECT_TRUE(obs.HasValue);
  EXPECT_FALSE(obs.LastAttemptErr.has_value());
  EXPECT_EQ(obs.LastAttemptAt, kT0 + 10s);
  EXPECT_EQ(obs.ServerObservedAt, kT0 + 9s);
  EXPECT_EQ(obs.Freshness(kT0 + 10s, 5s), kFresh);
}

// ---- Trend ----

TEST(TrendTest, AddKeepsTimeStrictlyIncreasingAndThirtyMinutes) {
  Trend trend;
  trend.Add(kT0, 10);
  trend.Add(kT0, 99);        // same time: ignored
  trend.Add(kT0 - 1s, 98);   // older than the last: ignored
  trend.Add(kT0 + 1ns, 11);
  trend.Add(kT0 + 30min, 12);  // kT0 is exactly 30 minutes older: stays
  EXPECT_EQ(trend.Values(), (std::vector<double>{10, 11, 12}));

  trend.Add(kT0 + 30min + 1ns, 13);  // kT0 is now a nanosecond too old
  EXPECT_EQ(trend.Values(), (std::vector<double>{11, 12, 13}));
  EXPECT_EQ(trend.Points().front().At, kT0 + 1ns);
}

TEST(TrendTest, SeedTakesRecentLoadsOnlyIntoAnEmptyTrend) {
  const TimePoint now = kT0;
  auto at = [&](TimePoint t) { return model::ToUnixMs(t); };
  const std::vector<model::NodePoint> history = {
      {.TsMs = at(now - 31min), .LoadPct = 1},             // too old
      {.TsMs = at(now - 30min), .LoadPct = 2},             // exactly 30 minutes: kept
      {.TsMs = at(now - 10min), .LoadPct = std::nullopt},  // no load
      {.TsMs = at(now - 5min), .LoadPct = 4},
      {.TsMs = at(now - 20min), .LoadPct = 5},             // out of order: kept as given
      {.TsMs = at(now), .LoadPct = 6},
      {.TsMs = at(now + 1s), .LoadPct = 7},                // in the future
  };
  Trend trend;
  trend.Seed(history, now);
  EXPECT_EQ(trend.Values(), (std::vector<double>{2, 4, 5, 6}));

  Trend used;
  used.Add(now - 1min, 50);
  used.Seed(history, now);
  EXPECT_EQ(used.Values(), (std::vector<double>{50}));
}

// ---- SampleSeries ----

TEST(SampleSeriesTest, AddTrimsToTheWindowAndCopiesStayIndependent) {
  SampleSeries series(15min);
  series.Add(kT0, {1.5, std::nullopt});
  series.Add(kT0, {9.0, 9.0});  // same time: ignored
  series.Add(kT0 + 15min, {2.5, 3.0});
  ASSERT_EQ(series.Points().size(), 2u);

  std::vector<Sample> copy = series.Copy();
  series.Add(kT0 + 15min + 1ns, {4.0, 4.0});  // drops the first sample
  ASSERT_EQ(series.Points().size(), 2u);
  EXPECT_EQ(series.Points().front().At, kT0 + 15min);

  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].At, kT0);
  EXPECT_EQ(*copy[0].Values, (std::vector<std::optional<double>>{1.5, std::nullopt}));
  EXPECT_EQ(copy[1].Values, series.Points().front().Values);  // shared, not duplicated
}

TEST(SampleSeriesTest, I64FKeepsAbsenceAndConvertsCounters) {
  EXPECT_EQ(I64F(std::nullopt), std::nullopt);
  EXPECT_EQ(I64F(int64_t{0}), std::optional<double>(0.0));
  EXPECT_EQ(I64F(int64_t{1} << 40), std::optional<double>(1099511627776.0));
  EXPECT_EQ(I64F(int64_t{-3}), std::optional<double>(-3.0));
}

// ---- EventJournal ----

model::ClusterEvent Ev(std::string id, int64_t ts, std::string msg = "") {
  return model::ClusterEvent{.ID = std::move(id), .TsMs = ts, .Message = std::move(msg)};
}

std::vector<std::string> Messages(const std::vector<model::ClusterEvent>& events) {
  std::vector<std::string> out;
  for (const model::ClusterEvent& e : events) out.push_back(e.Message);
  return out;
}

TEST(EventJournalTest, HoldsEachIdOnceAndEventsWithoutIdEveryTime) {
  EventJournal j;
  EXPECT_EQ(j.Apply({.Events = {Ev("a", 100, "a1"), Ev("", 100, "n1"), Ev("a", 100, "a-dup")},
                     .NextSinceMs = 100}),
            2u);
  EXPECT_EQ(j.Apply({.Events = {Ev("a", 100, "a2"), Ev("", 100, "n2"), Ev("b", 100, "b")},
                     .NextSinceMs = 50}),
            2u);
  // Equal times keep their order: older entries first, then the new ones.
  EXPECT_EQ(Messages(j.Events()), (std::vector<std::string>{"a1", "n1", "n2", "b"}));
  EXPECT_EQ(j.Since(), 100);  // the cursor never moves back
}

TEST(EventJournalTest, SortsNewestFirstAcrossPages) {
  EventJournal j;
  j.Apply({.Events = {Ev("1", 10, "t10"), Ev("2", 30, "t30")}, .NextSinceMs = 30});
  j.Apply({.Events = {Ev("3", 20, "t20"), Ev("4", 40, "t40")}, .NextSinceMs = 40});
  EXPECT_EQ(Messages(j.Events()), (std::vector<std::string>{"t40", "t30", "t20", "t10"}));
  EXPECT_EQ(j.Since(), 40);
}

TEST(EventJournalTest, KeepsTheNewestThousandAndForgetsTheDroppedIds) {
  EventJournal j;
  model::EventsPage page;
  for (int i = 0; i < 1200; ++i) page.Events.push_back(Ev("id" + std::to_string(i), i));
  EXPECT_EQ(j.Apply(page), 1200u);  // counts the events dropped at once
  ASSERT_EQ(j.Events().size(), 1000u);
  EXPECT_EQ(j.Events().front().TsMs, 1199);
  EXPECT_EQ(j.Events().back().TsMs, 200);

  // A held ID is still refused; a forgotten one comes back as a new event.
  EXPECT_EQ(j.Apply({.Events = {Ev("id500", 5000), Ev("id5", 5001)}}), 1u);
  EXPECT_EQ(j.Events().front().ID, "id5");
  EXPECT_EQ(j.Events().size(), 1000u);
}

TEST(EventJournalTest, ClearHidesWhatIsHeldButNotLaterEvents) {
  EventJournal j;
  j.Clear();  // nothing held: no mark
  EXPECT_EQ(j.ClearedBefore(), 0);
  j.Apply({.Events = {Ev("a", 100, "a"), Ev("b", 200, "b")}});
  j.Clear();
  EXPECT_EQ(j.ClearedBefore(), 200);
  EXPECT_TRUE(j.Visible()->empty());
  EXPECT_EQ(j.Events().size(), 2u);  // nothing deleted

  j.Apply({.Events = {Ev("c", 201, "newer"), Ev("d", 150, "late older"), Ev("e", 200, "same")}});
  EXPECT_EQ(Messages(*j.Visible()), (std::vector<std::string>{"newer"}));
}

// ---- RequestStream ----

std::vector<model::RequestLine> Lines(int count, int64_t firstTs) {
  std::vector<model::RequestLine> lines;
  for (int i = 0; i < count; ++i) {
    lines.push_back(model::RequestLine{.TsMs = firstTs + i, .Status = 200});
  }
  return lines;
}

TEST(RequestStreamTest, PutsNewLinesFirstAndKeepsFiveThousand) {
  struct Case {
    const char* name;
    int held;        // lines applied first
    int page;        // lines of the second page
    bool truncated;  // the second page's flag
    size_t wantTaken;
    size_t wantLines;
    bool wantSampled;
  };
  const Case cases[] = {
      {"small pages", 10, 20, false, 20, 30, false},
      {"truncated page", 10, 20, true, 20, 30, true},
      {"exactly the bound", 2000, 3000, false, 3000, 5000, false},
      // Held lines falling off the end were all shown: nothing was skipped.
      {"old lines fall off", 3000, 2001, false, 2001, 5000, false},
      {"a full stream takes a page", 5000, 1000, false, 1000, 5000, false},
      {"a full stream takes a truncated page", 5000, 1000, true, 1000, 5000, true},
      {"page over the bound", 0, 6000, false, 5000, 5000, true},
  };
  for (const Case& c : cases) {
    RequestStream s;
    if (c.held > 0) s.Apply({.Lines = Lines(c.held, 0), .NextAfterMs = 10});
    std::vector<model::RequestLine> taken =
        s.Apply({.Lines = Lines(c.page, 100000), .NextAfterMs = 20, .Truncated = c.truncated});
    EXPECT_EQ(taken.size(), c.wantTaken) << c.name;
    ASSERT_EQ(s.Lines().size(), c.wantLines) << c.name;
    EXPECT_EQ(s.Sampled(), c.wantSampled) << c.name;
    EXPECT_EQ(s.Cursor(), 20) << c.name;
    // The page's lines lead in their own order; held lines follow.
    EXPECT_EQ(s.Lines().front().TsMs, 100000) << c.name;
    EXPECT_EQ(s.Lines()[c.wantTaken - 1].TsMs, 100000 + static_cast<int64_t>(c.wantTaken) - 1)
        << c.name;
    if (c.held > 0) {
      EXPECT_EQ(s.Lines()[c.wantTaken].TsMs, 0) << c.name;
    }
  }
}

TEST(RequestStreamTest, PauseIgnoresPagesAndResumingDropsTheCursor) {
  RequestStream s;
  s.Apply({.Lines = Lines(3, 0), .NextAfterMs = 500});
  EXPECT_EQ(s.Cursor(), 500);
  s.Apply({.Lines = {}, .NextAfterMs = 400});
  EXPECT_EQ(s.Cursor(), 500);  // never moves back

  s.SetPaused(true);
  EXPECT_TRUE(s.Apply({.Lines = Lines(7, 1000), .NextAfterMs = 900, .Truncated = true}).empty());
  EXPECT_EQ(s.Lines().size(), 3u);
  EXPECT_EQ(s.Cursor(), 500);
  EXPECT_FALSE(s.Sampled());

  s.SetPaused(true);  // staying paused keeps the cursor
  EXPECT_EQ(s.Cursor(), 500);
  s.SetPaused(false);
  EXPECT_FALSE(s.Paused());
  EXPECT_EQ(s.Cursor(), 0);
  EXPECT_EQ(s.Lines().size(), 3u);
}

TEST(RequestStreamTest, NewFiltersStartTheStreamAfresh) {
  RequestStream s;
  s.Apply({.Lines = Lines(6000, 0), .NextAfterMs = 700});
  ASSERT_TRUE(s.Sampled());
  s.SetFilters(model::RequestFilters{.Status = "5xx"});
  EXPECT_TRUE(s.Lines().empty());
  EXPECT_EQ(s.Cursor(), 0);
  EXPECT_FALSE(s.Sampled());
  EXPECT_EQ(s.Filters().Status, "5xx");
}

}  // namespace
}  // namespace tarvolin::live
