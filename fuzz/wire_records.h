// The wire records as one numbered list, so that the first byte of a fuzz
// input can pick the record it is decoded as. Shared by the wire target and
// the seed maker, which must agree on the numbers.
#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "model/ondemand_wire.h"
#include "model/wire.h"

namespace tarvolin::fuzz {

#define TARVOLIN_FUZZ_RECORD_TYPE(T) , model::T
using WireRecords = std::tuple<int TARVOLIN_MODEL_RECORDS(TARVOLIN_FUZZ_RECORD_TYPE)>;
#undef TARVOLIN_FUZZ_RECORD_TYPE

// Element 0 of WireRecords is a placeholder.
inline constexpr size_t kWireRecordCount = std::tuple_size_v<WireRecords> - 1;

// Whether model::ParseOnDemand and model::ReadReply exist for T.
#define TARVOLIN_FUZZ_IS(T) || std::same_as<R, model::T>
template <class R>
inline constexpr bool kReadOnDemand = false TARVOLIN_MODEL_ONDEMAND_RECORDS(TARVOLIN_FUZZ_IS);
#undef TARVOLIN_FUZZ_IS

// Calls `f` with a value-initialised record of type number `index`
// (0 <= index < kWireRecordCount).
template <class F>
void VisitWireRecord(size_t index, F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((I == index ? (f(std::tuple_element_t<I + 1, WireRecords>{}), 0) : 0), ...);
  }(std::make_index_sequence<kWireRecordCount>{});
}

}  // namespace tarvolin::fuzz
