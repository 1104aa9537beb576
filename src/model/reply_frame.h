// The members of the envelope that wraps every reply of the cluster,
// {"success": bool, "error": {"code", "message"} or null, "data": any}, as
// the client judges a call by them. Both envelope readers fill it: the
// client's document-tree reading (client/envelope.h) and the one-pass reading
// of the large replies (model/ondemand_wire.h).
#pragma once

#include <cstdint>
#include <string>

namespace tarvolin::model {

enum class ReplyData : uint8_t { kAbsent, kNull, kPresent };

struct ReplyFrame {
  bool success = false;   // absent or null: false
  std::string code{};     // of the error object; empty when absent or null
  std::string message{};  // of the error object; empty when absent or null
  ReplyData data = ReplyData::kAbsent;

  bool operator==(const ReplyFrame&) const = default;
};

}  // namespace tarvolin::model
