/*
 * Parses a reply body into an Envelope and keeps the whole parsed document, so that data() can
 * point into it. Parse refuses the body when the "success" member is not a boolean or the "error"
 * member is not an object holding text. Frame sums up success, code, message and whether data is
 * absent, null or present. HoldsSecretField walks reply data, keys and values alike, for the
 * secret word.
 */
#include "client/envelope.h"

#include <vector>

namespace tarvolin::client {
namespace {

// Reads an optional text member: absent and null leave `out` empty.
bool ReadText(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // A code or message of any other type, such as a number, makes the whole Parse fail rather than
  // being dropped.
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Matches the exact word, or any text whose last characters are a double quote and the word. For
// example, `{"apikey` matches, while "myapikey" does not, since it is neither the word nor ends
// with the quoted form. The static_assert keeps both spellings in step with kSecretWord.
bool IsSecretText(std::string_view text) {
  constexpr std::string_view kQuotedEnd = "\"apikey";
  static_assert(kQuotedEnd.ends_with(kSecretWord));
  return text == kSecretWord || text.ends_with(kQuotedEnd);
}

}  // namespace

std::optional<Envelope> Envelope::Parse(std::string_view body) {
  Envelope env;
  // Without exceptions, text that is not JSON yields a discarded value instead of throwing.
  env.doc_ = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (env.doc_.is_discarded()) return std::nullopt;
  // A body of JSON null passes with success false, and its data() is nullptr because the document
  // is no object.
  if (env.doc_.is_null()) return env;
  if (!env.doc_.is_object()) return std::nullopt;

  // A null "success" counts as absent and leaves success_ false.
  if (auto it = env.doc_.find("success"); it != env.doc_.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    env.success_ = it->get<bool>();
  }
  if (auto it = env.doc_.find("error"); it != env.doc_.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    if (!ReadText(*it, "code", env.code_) || !ReadText(*it, "message", env.message_)) {
      return std::nullopt;
    }
  }
  return env;
}

const nlohmann::json* Envelope::data() const {
  if (!doc_.is_object()) return nullptr;
  auto it = doc_.find("data");
  // The pointer points into doc_, so it is valid only as long as this Envelope is.
  return it == doc_.end() ? nullptr : &*it;
}

model::ReplyFrame Envelope::Frame() const {
  const nlohmann::json* payload = data();
  return {.success = success_,
          .code = code_,
          .message = message_,
          .data = payload == nullptr   ? model::ReplyData::kAbsent
                  : payload->is_null() ? model::ReplyData::kNull
                                       : model::ReplyData::kPresent};
}

bool HoldsSecretField(const nlohmann::json& data) {
  // An explicit stack: a hostile reply may nest deeper than the call stack.
  std::vector<const nlohmann::json*> pending{&data};
  // Visit order does not matter, because the first hit anywhere returns true.
  while (!pending.empty()) {
    const nlohmann::json* node = pending.back();
    pending.pop_back();
    if (node->is_string()) {
      if (IsSecretText(node->get_ref<const std::string&>())) return true;
    } else if (node->is_object()) {
      for (auto it = node->begin(); it != node->end(); ++it) {
        // Keys are checked as well as values: {"a":{"apikey":1}} is caught at its second level,
        // through the key.
        if (IsSecretText(it.key())) return true;
        pending.push_back(&it.value());
      }
    } else if (node->is_array()) {
      for (const auto& item : *node) pending.push_back(&item);
    }
  }
  return false;
}

}  // namespace tarvolin::client
