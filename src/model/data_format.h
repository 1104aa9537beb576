// The "unexpected data format" error that both record readers fail with
// (the DOM reader of wire.cpp and the On-Demand reader of ondemand_wire.cpp):
// one construction, so that the two give the same text for the same fault.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tarvolin::model {

// The detail of a text that is not JSON at all.
inline constexpr std::string_view kNotValidJSON = "not valid JSON";

// An error tagged ErrUnexpectedDataFormat whose message is
// "unexpected data format: " + detail.
Error DataFormatError(std::string_view detail);

}  // namespace tarvolin::model
