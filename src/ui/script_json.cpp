/*
 * Turns JSON into script-safe text and builds the scripts that call page entry points and settle
 * pending calls. SettleScript encodes both the result and the failure text through
 * EncodeScriptJSON. EntryPointScript only takes names that IsEntryPointName accepts, so a name can
 * add nothing but an identifier to the script.
 */
#include "ui/script_json.h"

#include "base/script_escape.h"

namespace tarvolin::ui {

tarvolin::Result<std::string> EncodeScriptJSON(const nlohmann::json& value) {
  std::string plain;
  // dump throws on a string that is not valid UTF-8; that becomes a failure here instead of an
  // exception.
  try {
    plain = value.dump();
  } catch (const nlohmann::json::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }
  return EscapeJSONForScript(plain);
}

bool IsEntryPointName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    const bool digit = c >= '0' && c <= '9';
    // A digit passes only after the first character: "a1" is accepted, "1a" is refused at i == 0.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

std::optional<std::string> EntryPointScript(std::string_view name, std::string_view json) {
  if (!IsEntryPointName(name)) return std::nullopt;
  std::string script;
  script.reserve(json.size() + 2 * name.size() + 24);
  script.append("window.").append(name).append(" && window.").append(name);
  script.append("(").append(json).append(")");
  return script;
}

std::string SettleScript(std::int64_t id, std::string_view name, const CallReply& reply) {
  // "null" stays the result for every failure, and the failure text becomes a third argument, e.g.
  // window.__settle && window.__settle(7, null, "unknown function foo").
  std::string result = "null";
  std::string failure;
  switch (reply.kind) {
    case CallReply::Kind::kResult:
      if (auto encoded = EncodeScriptJSON(reply.result)) {
        result = std::move(*encoded);
      } else {
        failure = "internal error";
      }
      break;
    case CallReply::Kind::kRejected:
      failure = reply.failure.empty() ? std::string("invalid arguments") : reply.failure;
      break;
    case CallReply::Kind::kUnknown:
      failure = "unknown function " + std::string(name);
      break;
  }
  std::string script = "window.__settle && window.__settle(" + std::to_string(id) + ", " + result;
  if (!failure.empty()) {
    // A failure text that is not valid UTF-8 gives way to a fixed one.
    auto encoded = EncodeScriptJSON(nlohmann::json(failure));
    script += ", " + (encoded ? *encoded : std::string("\"invalid arguments\""));
  }
  script += ")";
  return script;
}

}  // namespace tarvolin::ui
