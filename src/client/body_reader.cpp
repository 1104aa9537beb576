#include "client/body_reader.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "client/envelope.h"
#include "model/wire.h"

namespace tarvolin::client {

template <class T>
std::optional<BodyReader::Found> RecordReader<T>::Read(std::string_view body) {
  // Every text that HoldsSecretField flags ends in the secret word, so a body
  // without one needs no document tree to be judged.
  model::Reply<T> reply = model::ReadReply<T>(body, kSecretWord);
  switch (reply.outcome) {
    case model::ReplyOutcome::kRead:
      read_ = std::move(reply.record);
      return Found{.frame = std::move(reply.frame)};
    case model::ReplyOutcome::kNotEnvelope:
      return std::nullopt;
    case model::ReplyOutcome::kDeferred:
      break;
  }
  // A text ending in the secret word, or nesting beyond the On-Demand
  // reader: the document tree judges, as it does for every other reply.
  const std::optional<Envelope> env = Envelope::Parse(body);
  if (!env) return std::nullopt;
  Found found{.frame = env->Frame()};
  if (found.frame.data != model::ReplyData::kPresent) return found;
  const nlohmann::json& data = *env->data();
  found.secret = HoldsSecretField(data);
  read_ = model::Decode<T>(data);
  return found;
}

template <class T>
Result<void> RecordReader<T>::Store() {
  if (!read_) return Fail(read_.error());
  record_ = std::move(*read_);
  return {};
}

#define TARVOLIN_CLIENT_DEFINE_READER(T) template class RecordReader<model::T>;
TARVOLIN_MODEL_ONDEMAND_RECORDS(TARVOLIN_CLIENT_DEFINE_READER)
#undef TARVOLIN_CLIENT_DEFINE_READER

}  // namespace tarvolin::client
