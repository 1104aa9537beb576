/*
 * Checks that the On-Demand reader (ParseOnDemand, and ReadReply for whole replies) gives the same
 * records and the same refusals as the document-tree Parse. ExpectSameAsParse is the shared
 * comparison. The sampling test feeds it mutated replies of five record types and uses Kind to
 * show that every kind of refusal was reached. Hand-written cases cover the places where the two
 * styles of parsing differ, long number literals are compared with strtod, and envelope cases
 * check the outcome, frame and record of ReadReply. A last test starts and ends reading threads
 * over and over.
 */
#include "model/ondemand_wire.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/wire.h"
#include "support/wire_samples.h"

namespace tarvolin::model {
namespace {

using nlohmann::json;

// The kind of a refusal: "not valid JSON", or what the field lacked.
std::string Kind(const std::string& message) {
  // The order matters. "integer expected, got a fractional number" contains both "fractional
  // number" and "expected, got", and the earlier entry wins, so it counts as a fraction.
  if (message.ends_with("not valid JSON")) return "not valid JSON";
  for (std::string_view kind : {"fractional number", "out of range", "expected, got"}) {
    if (message.find(kind) != std::string::npos) return std::string(kind);
  }
  return "other";
}

// Reads `text` both ways and checks that the On-Demand reader gives what
// Parse gives: the same record, to the bit (Encode shows -0.0 and 0.0
// apart), or the same error. Returns the outcome.
template <class T>
std::string ExpectSameAsParse(std::string_view text) {
  const Result<T> want = Parse<T>(text);
  const Result<T> got = ParseOnDemand<T>(text);
  // The text is printed as a JSON string with ASCII escapes, and invalid UTF-8 is replaced, so
  // mutated bytes can still go into a failure message.
  const std::string shown = json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
  EXPECT_EQ(got.has_value(), want.has_value())
      << "text " << shown << "\nwant " << (want ? "a record" : want.error().message()) << "\ngot "
      << (got ? "a record" : got.error().message());
  // Stops here so that neither the record nor the error of a side that lacks it is read below.
  if (got.has_value() != want.has_value()) return "mismatch";
  if (want) {
    EXPECT_TRUE(*got == *want) << "text " << shown << "\ngot " << Encode(*got);
    // Encode is compared as well, since == may treat -0.0 and 0.0 as equal.
    EXPECT_EQ(Encode(*got), Encode(*want)) << "text " << shown;
    return "ok";
  }
  EXPECT_EQ(got.error().message(), want.error().message()) << "text " << shown;
  // Every refusal must be of the ErrUnexpectedDataFormat kind.
  EXPECT_TRUE(got.error().Is(ErrUnexpectedDataFormat));
  return Kind(want.error().message());
}

template <class T>
void SampleAgainstParse(testing::WireSampler& sampler, int samples, std::map<std::string, int>& outcomes) {
  for (int i = 0; i < samples; ++i) {
    // Each sample is a generated record of type T, written as JSON and then mutated, so some
    // samples stay valid and others break.
    const std::string text = sampler.Mutated(ToJSON(sampler.Record<T>()));
    ++outcomes[ExpectSameAsParse<T>(text)];
    // Stops at the first failing sample, so one difference does not flood the output, and reports
    // its index.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "first difference at sample " << i;
      return;
    }
  }
}

TEST(OnDemandWireTest, GeneratedRepliesReadExactlyAsTheDocumentTreeReadsThem) {
  // A fixed seed gives the same samples on every run. The five calls share the sampler, so each
  // type continues its sequence.
  testing::WireSampler sampler(20261217);
  std::map<std::string, int> outcomes;
  SampleAgainstParse<Summary>(sampler, 1000, outcomes);
  SampleAgainstParse<RequestsPage>(sampler, 700, outcomes);
  SampleAgainstParse<EventsPage>(sampler, 700, outcomes);
  SampleAgainstParse<History>(sampler, 700, outcomes);
  SampleAgainstParse<NodeMetricsPage>(sampler, 700, outcomes);
  // The samples reach every kind of outcome, each many times.
  for (std::string_view kind : {"ok", "not valid JSON", "fractional number", "out of range", "expected, got"}) {
    EXPECT_GE(outcomes[std::string(kind)], 25) << kind;
  }
  // Every refusal message must fall into one of Kind's named kinds.
  EXPECT_EQ(outcomes["other"], 0);
}

// The places where On-Demand parsing and nlohmann/json differ by nature; the
// reader follows nlohmann/json in each.
TEST(OnDemandWireTest, FollowsTheDocumentTreeWhereOnDemandParsingDiffers) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // the error message, or "" with the node count and first port
    size_t nodes = 0;
    int port = 0;
  };
  // Two hundred nested arrays. The last case expects the reply to be read and its nodes kept
  // despite this depth.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {"a repeated key keeps its last value", R"({"nodes":[{"port":"x","port":3128}]})", "", 1, 3128},
      {"a repeated record is read afresh",
       R"({"status_bar":{"active_sockets":1},"nodes":[{"port":1,"agent":{"users":2},"agent":{}}],)"
       R"("status_bar":{"cluster_health_pct":5}})", "", 1, 1},
      {"1.0 is a fraction", R"({"nodes":[{"port":1.0}]})",
       "unexpected data format: nodes[0].port: integer expected, got a fractional number"},
      {"an integer past 64 bits is a fraction", R"({"observed_at_ms":18446744073709551616})",
       "unexpected data format: observed_at_ms: integer expected, got a fractional number"},
      {"an integer past int64 is out of range", R"({"observed_at_ms":9223372036854775808})",
       "unexpected data format: observed_at_ms: integer out of range"},
      {"-0 is an integer", R"({"nodes":[{"port":-0}]})", "", 1, 0},
      {"a double overflow is not JSON, even where nothing is read", R"({"x":[1e400]})",
       "unexpected data format: not valid JSON"},
      {"a bad literal where nothing is read", R"({"x":{"y":tru}})", "unexpected data format: not valid JSON"},
      {"a lone surrogate escape where nothing is read", R"({"x":"\ud800"})",
       "unexpected data format: not valid JSON"},
      {"invalid UTF-8 where nothing is read", "{\"x\":\"\xc0\x80\"}", "unexpected data format: not valid JSON"},
      {"a byte-order mark is skipped", "\xEF\xBB\xBF{}", ""},
      {"nothing after a NUL is read", std::string("{}\0{", 3), ""},
      {"content after the object", "{} x", "unexpected data format: not valid JSON"},
      {"an escaped key matches its field", R"({"nodes":[{"p\u006frt":8080}]})", "", 1, 8080},
      {"the first field of the table is reported, not the first in the text",
       R"({"status_bar":[],"nodes":[{"port":"x","id":"y"}]})",
       "unexpected data format: nodes[0].id: integer expected, got string"},
      {"a refusal does not hide broken JSON after it", R"({"observed_at_ms":"x","z":[})",
       "unexpected data format: not valid JSON"},
      {"nesting deeper than the reader follows", R"({"x":)" + deep + R"(,"nodes":[{"port":1}]})", "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must first agree with Parse, then match the outcome written in the case.
    ExpectSameAsParse<Summary>(c.text);
    const Result<Summary> got = ParseOnDemand<Summary>(c.text);
    if (!c.want.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.want);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ASSERT_EQ(got->Nodes.size(), c.nodes);
    if (c.nodes > 0) {
      EXPECT_EQ(got->Nodes[0].Port, c.port);
    }
  }
  // The sign of a zero is nlohmann/json's: "-0" is the integer 0, "-0.0" a negative zero.
  EXPECT_EQ(Encode(*ParseOnDemand<Summary>(R"({"status_bar":{"cluster_health_pct":-0}})")),
            Encode(Summary{.StatusBar = {.ClusterHealthPct = 0.0}}));
  EXPECT_EQ(Encode(*ParseOnDemand<Summary>(R"({"status_bar":{"cluster_health_pct":-0.0}})")),
            Encode(Summary{.StatusBar = {.ClusterHealthPct = -0.0}}));
}

// Literals of more than 19 significant digits, some of which simdjson
// misreads, read as strtod reads them.
TEST(OnDemandWireTest, LongLiteralsReadAsStrtodReadsThem) {
  const std::string literals[] = {
      "0.922302337685477580725",  // read as 0.0184... by simdjson 3.0
      "0.1234567890123456789012",
      "-0.000922302337685477580725e3",
      "92230233768547758072.5",
      "12345678901234567890123",
      "0.9223023376854775807",  // 19 digits: simdjson's own reading
  };
  for (const std::string& literal : literals) {
    SCOPED_TRACE(literal);
    const std::string text = R"({"status_bar":{"cluster_health_pct":)" + literal + "}}";
    ExpectSameAsParse<Summary>(text);
    const Result<Summary> got = ParseOnDemand<Summary>(text);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // Exact equality, so the value must match strtod to the last bit. The 19-digit literal checks
    // the boundary of that rule.
    EXPECT_EQ(got->StatusBar.ClusterHealthPct, std::strtod(literal.c_str(), nullptr));
  }
}

TEST(OnDemandWireTest, ReadsTheEnvelopeAsTheClientDoes) {
  struct Case {
    std::string name;
    std::string body;
    ReplyOutcome outcome;
    ReplyFrame frame{};
    std::string record{};  // the error of the record, "ok", or "" when there is none
  };
  const Case cases[] = {
      {"success with data", R"({"data":{"observed_at_ms":5},"success":true})", ReplyOutcome::kRead,
       {.success = true, .data = ReplyData::kPresent}, "ok"},
      {"failure with an error object", R"({"success":false,"error":{"code":"c","message":"m","x":1},"data":null})",
       ReplyOutcome::kRead, {.code = "c", .message = "m", .data = ReplyData::kNull}, ""},
      {"null members are empty", R"({"success":null,"error":{"code":null,"message":null}})", ReplyOutcome::kRead,
       {}, ""},
      {"a JSON null is an empty envelope", " null ", ReplyOutcome::kRead, {}, ""},
      {"a repeated member counts with its last value",
       R"({"success":"yes","success":true,"error":{"code":5,"code":"c"},"data":{"nodes":1},"data":{}})",
       ReplyOutcome::kRead, {.success = true, .code = "c", .data = ReplyData::kPresent}, "ok"},
      {"data that does not decode", R"({"success":true,"data":{"nodes":[{"port":1.5}]}})", ReplyOutcome::kRead,
       {.success = true, .data = ReplyData::kPresent},
       "unexpected data format: nodes[0].port: integer expected, got a fractional number"},
      {"data that is not an object", R"({"success":true,"data":[]})", ReplyOutcome::kRead,
       {.success = true, .data = ReplyData::kPresent},
       "unexpected data format: (top): object expected, got array"},
      {"success of the wrong type", R"({"success":"yes","data":{}})", ReplyOutcome::kNotEnvelope},
      {"error of the wrong type", R"({"error":"oops"})", ReplyOutcome::kNotEnvelope},
      {"code of the wrong type", R"({"error":{"code":5}})", ReplyOutcome::kNotEnvelope},
      {"not an object", R"(["success"])", ReplyOutcome::kNotEnvelope},
      {"not JSON", R"({"success":true,"data":{}} x)", ReplyOutcome::kNotEnvelope},
      {"a watched word in the data", R"({"success":true,"data":{"note":"the apikey"}})", ReplyOutcome::kDeferred},
      {"a watched word in a key of the data", R"({"data":{"x":{"my_apikey":1}}})", ReplyOutcome::kDeferred},
      {"a watched word outside the data", R"({"success":true,"meta":"apikey","data":{}})", ReplyOutcome::kRead,
       {.success = true, .data = ReplyData::kPresent}, "ok"},
      {"nesting deeper than the reader follows",
       R"({"success":true,"data":{"x":)" + std::string(200, '[') + std::string(200, ']') + "}}",
       ReplyOutcome::kDeferred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "apikey" is the watched word: in a value or key inside data, the outcome is kDeferred;
    // outside data, it changes nothing.
    const Reply<Summary> got = ReadReply<Summary>(c.body, "apikey");
    ASSERT_EQ(got.outcome, c.outcome);
    // Only a read reply has a frame and a record to check. An empty record string leaves the
    // record unchecked.
    if (c.outcome != ReplyOutcome::kRead) continue;
    EXPECT_EQ(got.frame, c.frame);
    if (c.record == "ok") {
      EXPECT_TRUE(got.record.has_value()) << got.record.error().message();
    } else if (!c.record.empty()) {
      ASSERT_FALSE(got.record.has_value());
      EXPECT_EQ(got.record.error().message(), c.record);
    }
  }
}

// The client reads replies on threads that come and go (a poller ends with
// its session). Threads that read and end, while others read, must leave
// nothing behind that a later thread or the program's exit trips over; a
// reply larger than the reader keeps is read on some of them.
TEST(OnDemandWireTest, ThreadsThatReadAndEndLeaveNothingBehind) {
  const std::string small = R"({"success":true,"data":{"observed_at_ms":5}})";
  std::string large = R"({"success":true,"data":{"observed_at_ms":5,"x":")";
  // A 3 << 20 = 3,145,728-byte string of 'a', inside data but not a field of the record.
  large.append(size_t{3} << 20, 'a');
  large += "\"}}";
  for (int round = 0; round < 100; ++round) {
    std::vector<std::thread> threads;
    std::vector<int> read(8, 0);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        // Thread 0 reads the large body on rounds 0, 4, 8 and so on; every other read uses the
        // small one.
        const std::string& body = t == 0 && round % 4 == 0 ? large : small;
        for (int i = 0; i < 5; ++i) {
          const Reply<Summary> got = ReadReply<Summary>(body, "apikey");
          // Each thread counts only into its own slot of read, so no count is shared between
          // threads.
          if (got.outcome == ReplyOutcome::kRead && got.record.has_value() && got.record->ObservedAtMs == 5) ++read[t];
        }
      });
    }
    for (std::thread& t : threads) t.join();
    // The joins above come first, so every count is final when it is checked. Each thread must
    // have read all five replies.
    for (int t = 0; t < 8; ++t) ASSERT_EQ(read[t], 5) << "round " << round << ", thread " << t;
  }
}

}  // namespace
}  // namespace tarvolin::model
