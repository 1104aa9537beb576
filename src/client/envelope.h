// The envelope that wraps every reply of the cluster:
// {"success": bool, "error": {"code", "message"} or null, "data": any}.
// The client reads it from the reply body and then judges the call by it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/reply_frame.h"

namespace tarvolin::client {

class Envelope {
 public:
  // The envelope in `body`, or nothing when the body is not JSON or not of
  // that shape (a member of the wrong type). A JSON null reads as an empty
  // envelope, whose "success" is false.
  static std::optional<Envelope> Parse(std::string_view body);

  bool success() const { return success_; }
  // The cluster's machine-readable reason and its text for humans; empty when
  // there was no error object.
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  // The "data" member, or nullptr when the reply had none. A JSON null is a
  // member like any other.
  const nlohmann::json* data() const;
  // The members above as the client judges a call by them.
  model::ReplyFrame Frame() const;

 private:
  nlohmann::json doc_;
  bool success_ = false;
  std::string code_;
  std::string message_;
};

// The word of the secret field that a reply's data must not hold.
inline constexpr std::string_view kSecretWord = "apikey";

// True when `data` holds the key or the value "apikey" anywhere, at any depth.
// A text ending in a double quote and apikey counts too, since its encoded
// form holds the quoted word as well.
bool HoldsSecretField(const nlohmann::json& data);

}  // namespace tarvolin::client
