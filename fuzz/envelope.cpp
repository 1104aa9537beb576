// The envelope around every cluster reply (client::Envelope::Parse) and the
// secret-field test run on its "data". Parse is checked against a plain
// reading of the same JSON, and HoldsSecretField against the encoded text:
// a text or key that is "apikey" or ends in a double quote and apikey is the
// one way the encoded form can hold "apikey" with a double quote each side.
#include <nlohmann/json.hpp>
#include <string>

#include "client/envelope.h"
#include "support.h"

using namespace tarvolin;
using nlohmann::json;

namespace {

// Deepest bracket nesting of `text`, counting brackets inside strings too
// (an upper bound is enough: it only guards the recursive dump below).
size_t NestingBound(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  for (char c : text) {
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

// What Parse must answer, read without its shortcuts.
struct Expected {
  bool ok = false;
  bool success = false;
  std::string code;
  std::string message;
};

Expected Reference(const json& doc) {
  Expected want;
  if (doc.is_null()) {
    want.ok = true;
    return want;
  }
  if (!doc.is_object()) return want;
  if (doc.contains("success") && !doc["success"].is_null()) {
    if (!doc["success"].is_boolean()) return want;
    want.success = doc["success"].get<bool>();
  }
  if (doc.contains("error") && !doc["error"].is_null()) {
    const json& err = doc["error"];
    if (!err.is_object()) return want;
    for (const char* key : {"code", "message"}) {
      if (!err.contains(key) || err[key].is_null()) continue;
      if (!err[key].is_string()) return want;
      (std::string_view(key) == "code" ? want.code : want.message) = err[key].get<std::string>();
    }
  }
  want.ok = true;
  return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<client::Envelope> env = client::Envelope::Parse(body);

  const json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    FUZZ_CHECK(!env, "a body that is not JSON was accepted");
    return 0;
  }
  const Expected want = Reference(doc);
  FUZZ_CHECK(env.has_value() == want.ok, "Parse disagrees with the plain reading");
  if (!env) return 0;
  FUZZ_CHECK(env->success() == want.success, "success differs");
  FUZZ_CHECK(env->code() == want.code, "code differs");
  FUZZ_CHECK(env->message() == want.message, "message differs");

  const json* payload = env->data();
  FUZZ_CHECK((payload != nullptr) == (doc.is_object() && doc.contains("data")), "data() presence");
  if (payload == nullptr) return 0;
  FUZZ_CHECK(*payload == doc["data"], "data() is not the data member");

  const bool secret = client::HoldsSecretField(*payload);
  if (NestingBound(body) <= 256) {
    const std::string encoded = payload->dump(-1, ' ', false, json::error_handler_t::strict);
    FUZZ_CHECK(secret == (encoded.find("\"apikey\"") != std::string::npos),
               "HoldsSecretField disagrees with the encoded data: " + encoded);
  }
  return 0;
}
