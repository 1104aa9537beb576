// Reading the large replies (summary, requests page, events page, history)
// with simdjson's On-Demand parser, envelope included, in one pass over the
// text and without a document tree. The client reads these replies with
// ReadReply; ParseOnDemand is the same reader for a bare record. Both are
// bound to the nlohmann/json reading of wire.h and client/envelope.h: they
// accept what it accepts, store the same values and refuse with the same
// text (model/ondemand_fields.h says how, case by case).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "model/events.h"
#include "model/history.h"
#include "model/node_metrics.h"
#include "model/reply_frame.h"
#include "model/requests.h"
#include "model/summary.h"

namespace tarvolin::model {

// ParseOnDemand<T> and ReadReply<T> exist for exactly these records: the
// large replies, and the node metrics that the sweep reads by the hundred.
#define TARVOLIN_MODEL_ONDEMAND_RECORDS(X) X(Summary) X(RequestsPage) X(EventsPage) X(History) X(NodeMetricsPage)

// Parse<T> (wire.h) with the On-Demand parser: the same result for every text.
template <class T>
Result<T> ParseOnDemand(std::string_view text);

enum class ReplyOutcome : uint8_t {
  kRead,         // frame and record hold the reply
  kNotEnvelope,  // not JSON, or a member of the wrong type
  kDeferred,     // the DOM reading must judge this body (see `watch` and nesting below)
};

// The envelope is read as client::Envelope::Parse reads it: absent and null
// members leave their field empty, a repeated member counts with its last
// value, and a JSON null instead of an object is an empty envelope.
template <class T>
struct Reply {
  ReplyOutcome outcome = ReplyOutcome::kNotEnvelope;
  ReplyFrame frame;
  // Decode<T> of "data" when frame.data is kPresent; empty otherwise.
  Result<T> record;
};

// Reads a whole reply body. A key or text inside "data" that ends in `watch`
// (when not empty), and nesting deeper than this reader follows, defer the
// body: the caller then reads it from a document tree, with Decode<T>.
template <class T>
Reply<T> ReadReply(std::string_view body, std::string_view watch);

#define TARVOLIN_MODEL_DECLARE_ONDEMAND(T)                          \
  extern template Result<T> ParseOnDemand<T>(std::string_view text); \
  extern template Reply<T> ReadReply<T>(std::string_view body, std::string_view watch);
TARVOLIN_MODEL_ONDEMAND_RECORDS(TARVOLIN_MODEL_DECLARE_ONDEMAND)
#undef TARVOLIN_MODEL_DECLARE_ONDEMAND

}  // namespace tarvolin::model
