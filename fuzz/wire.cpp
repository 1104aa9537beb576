// Decoding of the wire records the cluster sends (model::Parse<T>). The first
// byte picks the record, the rest is the reply text. A record that decodes
// must survive encode -> decode unchanged, and encoding it again must give
// the same text; a refusal must carry the "unexpected data format" identity.
// The records the client reads On-Demand are read that way too, which must
// give the same record, to the bit, or the same error text.
#include <concepts>
#include <string>

#include "support.h"
#include "wire_records.h"

using namespace tarvolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const size_t index = in.Byte() % fuzz::kWireRecordCount;
  const std::string_view text = in.rest();

  fuzz::VisitWireRecord(index, [&]<class T>(const T&) {
    Result<T> first = model::Parse<T>(text);
    if constexpr (fuzz::kReadOnDemand<T>) {
      const Result<T> onDemand = model::ParseOnDemand<T>(text);
      FUZZ_CHECK(onDemand.has_value() == first.has_value(),
                 first ? "On-Demand refused: " + onDemand.error().message() : "On-Demand accepted what Parse refused");
      if (first) {
        FUZZ_CHECK(model::Encode(*onDemand) == model::Encode(*first), "On-Demand read other values");
      } else {
        FUZZ_CHECK(onDemand.error().message() == first.error().message(),
                   "On-Demand refused with " + onDemand.error().message() + ", Parse with " + first.error().message());
      }
    }
    if (!first) {
      FUZZ_CHECK(first.error().Is(model::ErrUnexpectedDataFormat), first.error().message());
      FUZZ_CHECK(first.error().message().starts_with(model::kUnexpectedDataFormat),
                 first.error().message());
      return;
    }
    const std::string encoded = model::Encode(*first);
    Result<T> second = model::Parse<T>(encoded);
    FUZZ_CHECK(second.has_value(), "the encoded record does not decode: " + encoded);
    if constexpr (std::equality_comparable<T>) {
      FUZZ_CHECK(*second == *first, "decode(encode(r)) differs from r: " + encoded);
    }
    FUZZ_CHECK(model::Encode(*second) == encoded, "encoding is not stable: " + encoded);
  });
  return 0;
}
