// Reading a whole reply body in one pass, for the large replies (summary,
// requests page, events page, history) and the node metrics, which the sweep
// reads for every node: the envelope and its "data" with the
// model's On-Demand reader, without a document tree. doRaw judges the call on
// what Read found, exactly as on an Envelope, and on success has Store put
// the data in the caller's record.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "model/ondemand_wire.h"

namespace tarvolin::client {

class BodyReader {
 public:
  // What Read found in a body.
  struct Found {
    model::ReplyFrame frame;
    bool secret = false;  // "data" holds a secret field (HoldsSecretField)
  };

  virtual ~BodyReader() = default;

  // The envelope of `body`, or nothing when the body is not JSON or its
  // envelope has a member of the wrong type (as Envelope::Parse).
  virtual std::optional<Found> Read(std::string_view body) = 0;
  // Stores the "data" of the last Read in the caller's record; fails, leaving
  // the record as it was, when it does not decode.
  virtual Result<void> Store() = 0;
};

// Reads into a record of the caller's, which must outlive the call.
template <class T>
class RecordReader final : public BodyReader {
 public:
  explicit RecordReader(T& record) : record_(record) {}

  std::optional<Found> Read(std::string_view body) override;
  Result<void> Store() override;

 private:
  T& record_;
  Result<T> read_;
};

#define TARVOLIN_CLIENT_DECLARE_READER(T) extern template class RecordReader<model::T>;
TARVOLIN_MODEL_ONDEMAND_RECORDS(TARVOLIN_CLIENT_DECLARE_READER)
#undef TARVOLIN_CLIENT_DECLARE_READER

}  // namespace tarvolin::client
