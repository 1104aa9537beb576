#include "client/body_reader.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/envelope.h"
#include "model/wire.h"
#include "support/wire_samples.h"

namespace tarvolin::client {
namespace {

using nlohmann::json;

// What doRaw learns from a body read from a document tree, as every reply
// but the large ones is read.
struct TreeReading {
  std::optional<model::ReplyFrame> frame;
  bool secret = false;
  std::optional<std::string> record;  // Encode of the decoded data, or its error
};

template <class T>
std::string Shown(const Result<T>& r) {
  return r ? model::Encode(*r) : "error: " + r.error().message();
}

template <class T>
TreeReading ReadTree(std::string_view body) {
  TreeReading out;
  const std::optional<Envelope> env = Envelope::Parse(body);
  if (!env) return out;
  out.frame = env->Frame();
  if (out.frame->data != model::ReplyData::kPresent) return out;
  out.secret = HoldsSecretField(*env->data());
  out.record = Shown(model::Decode<T>(*env->data()));
  return out;
}

// Reads generated reply bodies with the one-pass reader and from a document
// tree and checks that doRaw would learn the same from both. Counts how the
// one-pass readings ended.
template <class T>
void SampleAgainstTree(testing::WireSampler& sampler, int samples, std::map<std::string, int>& outcomes) {
  for (int i = 0; i < samples; ++i) {
    const std::string body = sampler.Envelope(sampler.Mutated(model::ToJSON(sampler.Record<T>())));
    const std::string shown = json(body).dump(-1, ' ', true, json::error_handler_t::replace);
    const TreeReading want = ReadTree<T>(body);
    if (want.secret) ++outcomes["secret"];

    const model::Reply<T> direct = model::ReadReply<T>(body, kSecretWord);
    ++outcomes[direct.outcome == model::ReplyOutcome::kRead          ? "read"
               : direct.outcome == model::ReplyOutcome::kNotEnvelope ? "not an envelope"
                                                                     : "deferred"];
    T record{};
    RecordReader<T> reader(record);
    const std::optional<BodyReader::Found> found = reader.Read(body);
    ASSERT_EQ(found.has_value(), want.frame.has_value()) << "sample " << i << ": " << shown;
    if (!found) continue;
    EXPECT_EQ(found->frame, *want.frame) << "sample " << i << ": " << shown;
    EXPECT_EQ(found->secret, want.secret) << "sample " << i << ": " << shown;
    if (want.record) {
      const Result<void> stored = reader.Store();
      EXPECT_EQ(stored ? model::Encode(record) : "error: " + stored.error().message(), *want.record)
          << "sample " << i << ": " << shown;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(BodyReaderTest, GeneratedRepliesTellDoRawWhatTheDocumentTreeTellsIt) {
  testing::WireSampler sampler(1217);
  std::map<std::string, int> outcomes;
  SampleAgainstTree<model::Summary>(sampler, 800, outcomes);
  SampleAgainstTree<model::RequestsPage>(sampler, 500, outcomes);
  SampleAgainstTree<model::EventsPage>(sampler, 500, outcomes);
  SampleAgainstTree<model::History>(sampler, 500, outcomes);
  // Most bodies are read in one pass; secret words and deep nesting send the
  // others to the document tree.
  EXPECT_GT(outcomes["read"], 1000);
  EXPECT_GT(outcomes["not an envelope"], 50);
  EXPECT_GT(outcomes["deferred"], 50);
  EXPECT_GT(outcomes["secret"], 10);
}

TEST(BodyReaderTest, StoreLeavesTheRecordAsItWasWhenTheDataDoesNotDecode) {
  model::EventsPage record{.NextSinceMs = 42};
  RecordReader<model::EventsPage> reader(record);
  ASSERT_TRUE(reader.Read(R"({"success":true,"data":{"next_since_ms":1.5}})").has_value());
  const Result<void> stored = reader.Store();
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().message(),
            "unexpected data format: next_since_ms: integer expected, got a fractional number");
  EXPECT_EQ(record.NextSinceMs, 42);

  ASSERT_TRUE(reader.Read(R"({"success":true,"data":{"next_since_ms":7}})").has_value());
  ASSERT_TRUE(reader.Store().has_value());
  EXPECT_EQ(record.NextSinceMs, 7);
}

}  // namespace
}  // namespace tarvolin::client
