/*
 * Exercises the action journal, which stores each Record as one JSON line. Log::Append writes the
 * lines and Read returns the records newest first. FormatRFC3339 and ParseRFC3339 convert time
 * points to and from the timestamp text those lines hold. Each test builds records with Sample,
 * which fixes every field except the node. It writes them through Append, or writes raw file
 * content with WriteAll to imitate damage, then reads back through Read. Together the tests pin
 * the exact line format, the skipping of bad lines, the 1 MiB line limit, the shortening of long
 * texts, reading only the tail of a large file, file permissions, concurrent appends and the
 * layout of NewID.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "actions/journal.h"
#include "base/time_format.h"
#include "support/file_access.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"

namespace tarvolin::actions {
namespace {

using namespace std::chrono_literals;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

using testing::CentralEuropeanTime;

// Builds a UTC instant from calendar fields with no time zone involved, so expectations can be
// written as plain UTC clock times; Utc(2026, 3, 5, 13, 7, 9) is the base the format cases shift
// from.
TimePoint Utc(int y, unsigned m, unsigned d, int h, int min, int s) {
  using namespace std::chrono;
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

// Every field is fixed except the node: NodeID is the argument and NodeName is "proxy-" followed
// by it, so records differ only there and the tests tell them apart by NodeID. Error is empty and
// the run lasts 7 seconds.
Record Sample(int node) {
  return Record{.ID = "5e0c1d9a-6f3b-4c1e-9a2b-3c4d5e6f7a8b",
                .ProfileID = "prof-1",
                .ClusterName = "edge",
                .NodeID = node,
                .NodeName = "proxy-" + std::to_string(node),
                .Action = "drain",
                .WindowsUser = "alice",
                .CertUsername = "ops",
                .PreviousState = "up",
                .ExpectedState = "draining",
                .ObservedState = "draining",
                .Outcome = "confirmed",
                .Error = "",
                .StartedAt = Utc(2026, 1, 15, 10, 0, 0),
                .EndedAt = Utc(2026, 1, 15, 10, 0, 7)};
}

// Each case is checked both ways: formatting with the given offset must give the text exactly, and
// parsing that text must return the same instant, so the offset changes only the written clock
// time, never the point in time.
TEST(TimeFormatTest, WritesRfc3339WithTrimmedFractionAndOffset) {
  struct Case {
    const char* name;
    TimePoint t;
    std::chrono::seconds offset;
    const char* want;
  };
  const TimePoint base = Utc(2026, 3, 5, 13, 7, 9);
  // Worked: base plus 42 ms at +3600 s reads 14:07:09.042+01:00; 250 ms drops its trailing zeros
  // to .25; at -13:30 the clock moves back past midnight to 23:37:09 on the 4th. The default
  // TimePoint prints as year 1 in UTC whatever offset is given. The last two cases sit at the
  // earliest and latest instants these tests expect to round-trip.
  const Case cases[] = {
      {"whole second in UTC", base, 0s, "2026-03-05T13:07:09Z"},
      {"milliseconds", base + 42ms, 3600s, "2026-03-05T14:07:09.042+01:00"},
      {"trailing zeros dropped", base + 250ms, 3600s, "2026-03-05T14:07:09.25+01:00"},
      {"nanoseconds", base + 1ns, 0s, "2026-03-05T13:07:09.000000001Z"},
      {"negative offset across midnight", base, -(13h + 30min), "2026-03-04T23:37:09-13:30"},
      {"before the epoch", Utc(1969, 12, 31, 23, 59, 59) + 500ms, 0s,
       "1969-12-31T23:59:59.5Z"},
      {"never set", TimePoint{}, 7200s, "0001-01-01T00:00:00Z"},
      {"the last time read, east of UTC", Utc(2262, 4, 11, 23, 47, 15) + 999999999ns, 5h + 45min,
       "2262-04-12T05:32:15.999999999+05:45"},
      {"the first time read, west of UTC", Utc(1677, 9, 21, 0, 12, 45), -(13h + 30min),
       "1677-09-20T10:42:45-13:30"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRFC3339(c.t, c.offset), c.want) << c.name;
    // The round trip parses the wanted text, not the formatter's output, so a parser failure is
    // reported even when formatting also fails.
    Result<TimePoint> back = ParseRFC3339(c.want);
    // ASSERT rather than EXPECT because the next check dereferences back.
    ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error().message();
    EXPECT_EQ(*back, c.t) << c.name;
  }
}

// Each text must fail to parse: no zone, a wrong separator, an impossible day or hour, an empty
// fraction, an offset without a colon, or trailing text. The last two lie outside what a TimePoint
// holds; 0001-01-01T00:00:01Z is refused although 0001-01-01T00:00:00Z parses as the default value
// above.
TEST(TimeFormatTest, RefusesMalformedAndUnrepresentableTimes) {
  const char* bad[] = {
      "",
      "2026-03-05",
      "2026-03-05T13:07:09",         // no zone
      "2026-03-05 13:07:09Z",        // space instead of T
      "2026-02-30T13:07:09Z",        // no such day
      "2026-03-05T24:00:00Z",
      "2026-03-05T13:07:09.Z",       // empty fraction
      "2026-03-05T13:07:09+0100",    // offset without colon
      "2026-03-05T13:07:09Zjunk",
      "1500-01-01T00:00:00Z",        // before what a TimePoint holds
      "0001-01-01T00:00:01Z",
  };
  for (const char* text : bad) EXPECT_FALSE(ParseRFC3339(text).has_value()) << text;
}

TEST(JournalTest, WritesOneLineWithKeysInOrderEscapedAndInLocalTime) {
  // Fixes the local zone for this test, so the timestamps below carry +01:00 in January and +02:00
  // in July.
  CentralEuropeanTime tz;
  TempDir dir;
  // The nested folder does not exist yet, so Append must create it; its permissions are checked at
  // the end.
  Log log(dir / "nested" / "actions.jsonl");
  Record r = Sample(3);
  r.ClusterName = "a<b>&c \"q\"";
  // Worked: 10:00:00.5 UTC in winter is written 11:00:00.5+01:00, and 12:00 UTC on 1 July is
  // written 14:00:00+02:00.
  r.StartedAt = Utc(2026, 1, 15, 10, 0, 0) + 500ms;  // winter
  r.EndedAt = Utc(2026, 7, 1, 12, 0, 0);             // summer
  ASSERT_TRUE(log.Append(r).has_value());
  // The second append differs only by a non-empty Error, which shows that an empty Error is left
  // out of the line, while a set one sits between Outcome and StartedAt.
  r.Error = "node_unreachable";
  ASSERT_TRUE(log.Append(r).has_value());

  const std::string want =
      R"({"ID":"5e0c1d9a-6f3b-4c1e-9a2b-3c4d5e6f7a8b","ProfileID":"prof-1",)"
      R"("ClusterName":"a\u003cb\u003e\u0026c \"q\"","NodeID":3,"NodeName":"proxy-3",)"
      R"("Action":"drain","WindowsUser":"alice","CertUsername":"ops","PreviousState":"up",)"
      R"("ExpectedState":"draining","ObservedState":"draining","Outcome":"confirmed",)";
  const std::string times =
      R"("StartedAt":"2026-01-15T11:00:00.5+01:00","EndedAt":"2026-07-01T14:00:00+02:00"})";
  // Exactly two lines, each ending in a single newline, and nothing else in the file.
  EXPECT_EQ(ReadAll(log.Path()),
            want + times + "\n" + want + R"("Error":"node_unreachable",)" + times + "\n");

  // The journal file and the folder Append created are both owner-only.
  EXPECT_EQ(testing::AccessOf(log.Path()), testing::kOwnerOnlyFile);
  EXPECT_EQ(testing::AccessOf(dir / "nested"), testing::kOwnerOnlyFolder);
}

TEST(JournalTest, TextsReadBackAsWritten) {
  TempDir dir;
  Log log(dir / "actions.jsonl");
  Record r = Sample(9);
  // Mixes non-ASCII letters, U+2028, a newline, a tab, a control byte and markup, all of which
  // must read back unchanged.
  r.NodeName = "ünïcode \u2028 line\nbreak\ttab \x01 <script>";
  r.Error = "failed on 10.0.0.1:8443: \"quoted\" \\ back";
  // A clock time with whatever sub-second part it has must also survive the round trip.
  r.StartedAt = std::chrono::system_clock::now();
  ASSERT_TRUE(log.Append(r).has_value());
  Log::ReadResult got = log.Read(0);
  EXPECT_FALSE(got.Err.has_value());
  ASSERT_EQ(got.Records.size(), 1u);
  EXPECT_EQ(got.Records[0], r);
  // NodeName contains '<', yet no raw '<' reaches the file, because it is escaped on write.
  EXPECT_EQ(ReadAll(log.Path()).find('<'), std::string::npos);
}

TEST(JournalTest, InvalidUtf8IsReplacedRatherThanWritten) {
  TempDir dir;
  Log log(dir / "actions.jsonl");
  Record r = Sample(1);
  r.Error = "bad \xff byte";
  ASSERT_TRUE(log.Append(r).has_value());
  Log::ReadResult got = log.Read(0);
  ASSERT_EQ(got.Records.size(), 1u);
  // The byte that is not valid UTF-8 is stored as U+FFFD, so the record reads back changed in just
  // that place.
  EXPECT_EQ(got.Records[0].Error, "bad \uFFFD byte");
}

// A journal file that does not exist yet is not an error: Read returns an empty list and no Err,
// even when asked for 500.
TEST(JournalTest, ReadingBeforeAnyActionGivesNothingAndNoError) {
  TempDir dir;
  // NewLog hands out a shared Log that reports the given path unchanged.
  std::shared_ptr<Log> log = NewLog(dir / "actions.jsonl");
  EXPECT_EQ(log->Path(), dir / "actions.jsonl");
  Log::ReadResult got = log->Read(500);
  EXPECT_TRUE(got.Records.empty());
  EXPECT_FALSE(got.Err.has_value());
}

TEST(JournalTest, ReadReturnsTheNewestFirstUpToN) {
  TempDir dir;
  Log log(dir / "actions.jsonl");
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(log.Append(Sample(i)).has_value());

  struct Case {
    int n;
    size_t want;
  };
  // An n of 0 or below means all records, and an n above the count is capped: with 2000 lines, 500
  // gives 500, while 0, -1 and 5000 each give 2000.
  for (const Case& c : {Case{500, 500}, Case{0, 2000}, Case{-1, 2000}, Case{5000, 2000}}) {
    Log::ReadResult got = log.Read(c.n);
    EXPECT_FALSE(got.Err.has_value()) << "n=" << c.n;
    ASSERT_EQ(got.Records.size(), c.want) << "n=" << c.n;
    // Newest first: the last append (node 1999) comes first, and the last record returned is node
    // 2000 - want, e.g. 1500 when 500 are asked for.
    EXPECT_EQ(got.Records.front().NodeID, 1999) << "n=" << c.n;
    EXPECT_EQ(got.Records.back().NodeID, 2000 - static_cast<int64_t>(c.want)) << "n=" << c.n;
  }
}

// The file holds one good line, then lines that are empty, not JSON, not an object or have
// wrong-typed fields. A valid CRLF line with another key order and an unknown key follows, and the
// file ends in half a record without a newline.
TEST(JournalTest, DamagedLinesAreSkipped) {
  TempDir dir;
  // EncodeRecord gives the exact line Append writes, minus the newline, so the file can be built
  // without a Log.
  const std::string good = EncodeRecord(Sample(1)) + "\n";
  const std::string damaged[] = {
      "\n",
      "not json\n",
      "[1,2,3]\n",
      "null\n",
      (R"({"ID":"x","NodeID":"seven"})" "\n"),
      (R"({"ID":"x","NodeID":1.5})" "\n"),
      (R"({"ID":7})" "\n"),
      (R"({"ID":"x","StartedAt":"yesterday"})" "\n"),
  };
  std::string file = good;
  for (const std::string& line : damaged) file += line;
  // Any valid JSON is accepted: other key order, unknown keys, CRLF.
  file += R"({"NodeID":2,"Outcome":"failed","Extra":{"a":1},"ID":"y"})" "\r\n";
  file += good.substr(0, good.size() / 2);  // the console stopped mid-write
  WriteAll(dir / "actions.jsonl", file);

  Log log(dir / "actions.jsonl");
  Log::ReadResult got = log.Read(0);
  EXPECT_FALSE(got.Err.has_value());
  // Only the two valid objects come back, newest first; the skipped lines and the half-written
  // tail raise no Err.
  ASSERT_EQ(got.Records.size(), 2u);
  EXPECT_EQ(got.Records[0].ID, "y");
  EXPECT_EQ(got.Records[0].NodeID, 2);
  EXPECT_EQ(got.Records[0].Outcome, "failed");
  EXPECT_EQ(got.Records[1], Sample(1));
}

TEST(JournalTest, AnOverlongLineStopsReadingWithTheRecordsBeforeIt) {
  TempDir dir;
  std::string file;
  for (int i = 0; i < 3; ++i) file += EncodeRecord(Sample(i)) + "\n";
  // A record padded with spaces to exactly 1 MiB is still read.
  std::string limit = EncodeRecord(Sample(3));
  // Spaces go in after the opening brace, where JSON allows them, until the line is exactly
  // kMaxLine bytes before its newline, so the record is still valid and sits right on the limit.
  limit.insert(1, Log::kMaxLine - limit.size(), ' ');
  file += limit + "\n";
  // 2 << 20 is 2097152 bytes, twice the limit; it is followed by one more good record that must
  // not be reached.
  file += std::string(2 << 20, 'x') + "\n";
  file += EncodeRecord(Sample(4)) + "\n";
  WriteAll(dir / "actions.jsonl", file);

  Log log(dir / "actions.jsonl");
  Log::ReadResult got = log.Read(0);
  // Reading stops at the overlong line with an Err naming the 1 MiB limit, yet the four records
  // before it are still returned, newest (node 3) first. Node 4, after the long line, is lost.
  ASSERT_TRUE(got.Err.has_value());
  EXPECT_NE(got.Err->message().find("longer than 1 MiB"), std::string::npos);
  ASSERT_EQ(got.Records.size(), 4u);
  EXPECT_EQ(got.Records.front().NodeID, 3);
  EXPECT_EQ(got.Records.back().NodeID, 0);

  Log::ReadResult two = log.Read(2);
  ASSERT_EQ(two.Records.size(), 2u);
  EXPECT_EQ(two.Records[0].NodeID, 3);
  // The Err stays set even when the two records asked for come before the long line.
  EXPECT_TRUE(two.Err.has_value());
}

TEST(JournalTest, AnOverlongRecordIsKeptWithItsLongTextsShortenedAndMarked) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes, never cut in two
  struct Case {
    const char* name;
    std::string nodeName;
    std::string error;
    bool nodeNameShortened;
  };
  const Case cases[] = {
      {"an 8 MiB error", "proxy-2", std::string(8 << 20, 'e'), false},
      {"an error that escapes to six times its size", "proxy-2", std::string(1 << 20, '<'), false},
      {"multi-byte characters", "proxy-2", [&] {
         std::string s;
         for (int i = 0; i < 400000; ++i) s += euro;
         return s;
       }(), false},
      {"two long texts share the line", std::string(3 << 20, 'n'), std::string(3 << 20, 'e'), true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Log log(dir / "actions.jsonl");
    // Records before and after the huge one show that a shortened line does not damage its
    // neighbours.
    ASSERT_TRUE(log.Append(Sample(1)).has_value()) << c.name;
    Record huge = Sample(2);
    huge.NodeName = c.nodeName;
    huge.Error = c.error;
    ASSERT_TRUE(log.Append(huge).has_value()) << c.name;
    ASSERT_TRUE(log.Append(Sample(3)).has_value()) << c.name;

    const std::string file = ReadAll(log.Path());
    size_t start = 0;
    // Every line, measured without its newline, stays within kMaxLine.
    for (size_t nl; (nl = file.find('\n', start)) != std::string::npos; start = nl + 1) {
      EXPECT_LE(nl - start, Log::kMaxLine) << c.name;
    }
    Log::ReadResult got = log.Read(0);
    ASSERT_FALSE(got.Err.has_value()) << c.name << ": " << got.Err->message();
    ASSERT_EQ(got.Records.size(), 3u) << c.name;
    const Record& r = got.Records[1];
    // The other fields are whole; the long texts keep their beginning and
    // say how long they were.
    Record rest = r;
    rest.NodeName = huge.NodeName;
    rest.Error = huge.Error;
    EXPECT_EQ(rest, huge) << c.name;
    // The mark is kShortenedMark, then the original size in bytes, then " bytes]", placed after
    // the kept start of the text.
    const std::string mark =
        std::string(kShortenedMark) + std::to_string(c.error.size()) + " bytes]";
    ASSERT_TRUE(r.Error.ends_with(mark)) << c.name << ": " << r.Error.substr(r.Error.size() - 60);
    const std::string kept = r.Error.substr(0, r.Error.size() - mark.size());
    // More than 100 KiB is kept, and the kept part is an exact prefix of the original. For the
    // euro text its length is a multiple of 3, so no character is split.
    EXPECT_GT(kept.size(), 100u * 1024) << c.name;
    EXPECT_TRUE(c.error.starts_with(kept)) << c.name;
    EXPECT_EQ(kept.size() % (c.error.starts_with(euro) ? 3 : 1), 0u) << c.name;
    if (c.nodeNameShortened) {
      // When both texts are long, NodeName is shortened too, and its mark records its original
      // 3145728 bytes.
      EXPECT_TRUE(r.NodeName.ends_with(std::string(kShortenedMark) + "3145728 bytes]")) << c.name;
      EXPECT_GT(r.NodeName.size(), 100u * 1024) << c.name;
    } else {
      EXPECT_EQ(r.NodeName, c.nodeName) << c.name;
    }
  }
}

TEST(JournalTest, OfALargeJournalOnlyTheEndIsReadAndAMissingRecordIsSaid) {
  TempDir dir;
  std::string file;
  for (int i = 0; i < 9; ++i) file += EncodeRecord(Sample(i)) + "\n";
  WriteAll(dir / "actions.jsonl", file);
  // Sample(0) to Sample(8) differ only in a single digit, so all nine lines share this length and
  // byte windows map onto whole lines.
  const uint64_t line = EncodeRecord(Sample(0)).size() + 1;  // all nine are this long
  struct Case {
    const char* name;
    uint64_t scanned;
    size_t wantRecords;  // the newest ones, whole
  };
  // The second Log argument is how many bytes from the end of the file are scanned. A window of
  // exactly 3 lines holds three records. Five bytes more starts mid-line, and that partial line is
  // dropped. One byte fewer cuts the third line, leaving two.
  const Case cases[] = {
      {"the end starts on a line", 3 * line, 3},
      {"the end starts inside a line, which is dropped", 3 * line + 5, 3},
      {"one byte short of three lines", 3 * line - 1, 2},
      {"all of it", 9 * line, 9},
  };
  for (const Case& c : cases) {
    Log log(dir / "actions.jsonl", c.scanned);
    Log::ReadResult all = log.Read(0);
    ASSERT_EQ(all.Records.size(), c.wantRecords) << c.name;
    for (size_t i = 0; i < c.wantRecords; ++i) {
      EXPECT_EQ(all.Records[i], Sample(8 - static_cast<int>(i))) << c.name;
    }
    // An Err saying that only the last part was read appears whenever records fell outside the
    // window, and never when the window covers the whole file.
    EXPECT_EQ(all.Err.has_value(), c.wantRecords < 9) << c.name;
    if (all.Err) {
      EXPECT_NE(all.Err->message().find("only the last"), std::string::npos) << c.name;
    }

    // Asking for no more than the end holds is no cut.
    Log::ReadResult newest = log.Read(2);
    ASSERT_EQ(newest.Records.size(), 2u) << c.name;
    EXPECT_EQ(newest.Records[0], Sample(8)) << c.name;
    EXPECT_FALSE(newest.Err.has_value()) << c.name;
  }
}

TEST(JournalTest, AppendFailsWhenTheFolderCannotBeMade) {
  TempDir dir;
  WriteAll(dir / "file", "x");
  // A plain file stands where the journal's folder would have to be created, so creating the
  // folder fails and Append returns an error instead of a value.
  Log log(dir / "file" / "actions.jsonl");
  EXPECT_FALSE(log.Append(Sample(1)).has_value());
}

// Four threads append 50 records each, with distinct nodes t * 100 + i. Read must find no damaged
// line and all 200 nodes, so no line was split or mixed with another.
TEST(JournalTest, ConcurrentAppendsNeverInterleave) {
  TempDir dir;
  Log log(dir / "actions.jsonl");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(log.Append(Sample(t * 100 + i)).has_value());
    });
  }
  for (std::thread& th : threads) th.join();
  Log::ReadResult got = log.Read(0);
  EXPECT_FALSE(got.Err.has_value());
  std::set<int64_t> nodes;
  for (const Record& r : got.Records) nodes.insert(r.NodeID);
  EXPECT_EQ(nodes.size(), 200u);
}

// Each of 1000 IDs must have the textual UUID layout: 36 characters, dashes at 8, 13, 18 and 23,
// and lowercase hex everywhere else.
TEST(JournalTest, NewIdIsARandomVersionFourUuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    Result<std::string> id = NewID();
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(id->size(), 36u) << *id;
    for (size_t p = 0; p < id->size(); ++p) {
      const char c = (*id)[p];
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(c, '-') << *id;
      } else {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *id;
      }
    }
    // Position 14 is the version digit and must be 4; position 19 is the variant digit and must be
    // 8, 9, a or b.
    EXPECT_EQ((*id)[14], '4') << *id;
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    seen.insert(*id);
  }
  // All 1000 IDs differ.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace tarvolin::actions
