// The one-pass reading of a reply's body (client::RecordReader over
// model::ReadReply) against the document tree that reads every other reply:
// Envelope::Parse, HoldsSecretField on its data and model::Decode. The first
// byte picks the record, the rest is the body. Both must tell doRaw the same:
// whether the body is an envelope, its members, whether its data is absent,
// null or holds a secret field, and the record or the error it decodes to.
// Where the one-pass reader does not defer, its own reading must already be
// that one, without the document tree behind it.
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "client/body_reader.h"
#include "client/envelope.h"
#include "model/wire.h"
#include "support.h"

using namespace tarvolin;

namespace {

using Records =
    std::tuple<model::Summary, model::RequestsPage, model::EventsPage, model::History, model::NodeMetricsPage>;

template <class T>
std::string Shown(const Result<T>& r) {
  return r ? model::Encode(*r) : "refused: " + r.error().message();
}

template <class T>
void Check(std::string_view body) {
  const std::optional<client::Envelope> env = client::Envelope::Parse(body);
  T record{};
  client::RecordReader<T> reader(record);
  const std::optional<client::BodyReader::Found> found = reader.Read(body);
  FUZZ_CHECK(found.has_value() == env.has_value(), "envelope or not");
  const model::Reply<T> direct = model::ReadReply<T>(body, client::kSecretWord);
  FUZZ_CHECK((direct.outcome == model::ReplyOutcome::kNotEnvelope) == !env.has_value() ||
                 direct.outcome == model::ReplyOutcome::kDeferred,
             "the one-pass reading disagrees on the envelope");
  if (!env) return;

  const model::ReplyFrame frame = env->Frame();
  FUZZ_CHECK(found->frame == frame, "members differ");
  const bool present = frame.data == model::ReplyData::kPresent;
  const bool secret = present && client::HoldsSecretField(*env->data());
  FUZZ_CHECK(found->secret == secret, "secret field");
  if (direct.outcome == model::ReplyOutcome::kRead) {
    FUZZ_CHECK(direct.frame == frame, "members differ without the document tree");
    FUZZ_CHECK(!secret, "a secret field was not deferred");
  }
  if (!present) return;
  const std::string want = Shown(model::Decode<T>(*env->data()));
  const Result<void> stored = reader.Store();
  FUZZ_CHECK((stored ? model::Encode(record) : "refused: " + stored.error().message()) == want,
             "the record differs from " + want);
  if (direct.outcome == model::ReplyOutcome::kRead) {
    FUZZ_CHECK(Shown(direct.record) == want, "the record differs without the document tree from " + want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const size_t index = in.Byte() % std::tuple_size_v<Records>;
  const std::string_view body = in.rest();
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((I == index ? (Check<std::tuple_element_t<I, Records>>(body), 0) : 0), ...);
  }(std::make_index_sequence<std::tuple_size_v<Records>>{});
  return 0;
}
