/*
 * Turns one console API request into one reply. Handle strips the prefix, lets Shape name the
 * route from the path segments and method, and answers unknown routes and routes of features
 * faults_ does not offer with a plain 404. It then either sends a fault's raw body or builds an
 * Outcome: a status fault, a method, right or ID refusal, or Dispatch's answer from the cluster.
 * The hostile rewrite and the fault's key, malformation and padding are applied to that envelope
 * last, so they reach real answers and refusals alike.
 */
#include "sim/routes.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "model/wire.h"
#include "sim/hostile.h"

namespace tarvolin::sim {
namespace {

using model::ErrorCode;
using nlohmann::json;

// Nine nines, in step with the nine-character cap ParseID puts on the text.
constexpr int64_t kMaxID = 999'999'999;
// Placed in the reply's data under "apikey" when a fault asks for a key.
constexpr char kFakeSecret[] = "sim-0000-not-a-real-key";
// Sent whole, in place of any envelope, when a fault asks for HTML.
constexpr char kHTMLPage[] =
    "<!DOCTYPE html>\n<html><head><title>Bad Gateway</title></head>"
    "<body><h1>Bad Gateway</h1><p>The proxy server received an invalid response.</p></body></html>\n";

// Keeps empty segments: "a//b" gives "a", "", "b", "x/" gives "x", "", and an empty path gives one
// empty segment, so a doubled or trailing slash never matches a route in Shape.
std::vector<std::string_view> Split(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = s.find('/', start);
    parts.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// A decimal ID of 1 to 999,999,999, or nothing.
std::optional<int64_t> ParseID(std::string_view s) {
  int64_t v = 0;
  // Length counts leading zeros: "0000000012" has ten characters and is refused, though its value
  // is 12.
  if (s.empty() || s.size() > 9) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars takes a leading minus but no plus or spaces: "-3" parses and fails v < 1, and "12a"
  // stops short of the end.
  if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > kMaxID) return std::nullopt;
  return v;
}

// Unlike ParseID, any int64 passes, negatives included; text beyond the int64 range gives a
// non-success ec.
std::optional<int64_t> ParseInt(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The route a request names: its fault name, the feature that offers it and
// the methods it takes. Empty name: no such route.
struct RouteShape {
  std::string name;
  std::string feature;  // empty: always offered
  // Set only by routes with an ID segment, and left empty when ParseID refused that segment.
  std::optional<int64_t> id;
  // False only when an ID segment was present but invalid, so Handle answers 400 rather than 404.
  bool idValid = true;
};

RouteShape Shape(const std::string& method, std::string_view rest) {
  const std::vector<std::string_view> p = Split(rest);
  // A "#" matches any non-empty segment and every other pattern word must match exactly, with
  // equal counts, so "nodes/7/metrics/x" matches nothing.
  auto is = [&](std::initializer_list<std::string_view> want) {
    return p.size() == want.size() && std::equal(want.begin(), want.end(), p.begin(),
                                                 [](std::string_view w, std::string_view q) {
                                                   return w == "#" ? !q.empty() : w == q;
                                                 });
  };
  RouteShape r;
  auto named = [&](std::string name, std::string feature) {
    r.name = std::move(name);
    r.feature = std::move(feature);
  };
  auto withID = [&](std::string name, std::string feature, std::string_view id) {
    r.name = std::move(name);
    r.feature = std::move(feature);
    r.id = ParseID(id);
    r.idValid = r.id.has_value();
  };
  // The first match wins. "distribution" under POST becomes rule_create and otherwise stays
  // distribution; "distribution/#" under DELETE becomes rule_delete and otherwise rule_update, so
  // PATCH there yields rule_update and MethodOf later gives 405. Session and summary have no
  // feature and are never hidden.
  if (is({"session"})) r.name = "session";
  else if (is({"summary"})) r.name = "summary";
  else if (is({"events"})) named("events", "events");
  else if (is({"requests"})) named("requests", "requests");
  else if (is({"history"})) named("history", "history");
  else if (is({"settings"})) named("settings", "settings");
  else if (is({"itcharter"})) named("itcharter", "itcharter");
  else if (is({"kerberos", "recheck"})) named("kerberos_recheck", "kerberos_recheck");
  else if (is({"distribution"})) named(method == "POST" ? "rule_create" : "distribution", "distribution");
  else if (is({"distribution", "apply"})) named("distribution_apply", "distribution");
  else if (is({"distribution", "#"})) withID(method == "DELETE" ? "rule_delete" : "rule_update", "distribution", p[1]);
  else if (is({"distribution", "#", "move"})) withID("rule_move", "distribution", p[1]);
  else if (is({"nodes", "#", "metrics"})) withID("node_metrics", "node_metrics", p[1]);
  else if (is({"nodes", "#", "action"})) withID("node_action", "actions", p[1]);
  else if (is({"nodes", "#", "leave-ad-emergency"})) withID("leave_ad_emergency", "actions", p[1]);
  // No match leaves the name empty, which Handle answers with 404.
  return r;
}

// The one method each route name takes; unlisted names, session and summary among them, take GET.
std::string_view MethodOf(std::string_view route) {
  if (route == "requests" || route == "rule_create" || route == "distribution_apply" ||
      route == "rule_move" || route == "kerberos_recheck" || route == "node_action" ||
      route == "leave_ad_emergency") {
    return "POST";
  }
  if (route == "rule_update") return "PUT";
  if (route == "rule_delete") return "DELETE";
  return "GET";
}

// Turns one integer of `data` into a fraction; false when it holds none.
bool Fractionalize(json& j) {
  // Depth-first, only the first integer found changes: {"a":[1,2]} becomes {"a":[1.5,2]}. Strings,
  // booleans and floats are left alone, so data holding none of the first kind reports false.
  if (j.is_number_integer() || j.is_number_unsigned()) {
    j = j.get<double>() + 0.5;
    return true;
  }
  if (j.is_object() || j.is_array()) {
    for (auto& item : j) {
      if (Fractionalize(item)) return true;
    }
  }
  return false;
}

ApiReply Plain(int status, std::string text) {
  return ApiReply{.Status = status, .ContentType = "text/plain; charset=utf-8", .Body = std::move(text)};
}

// The right must appear as an exact whole string among the caller's rights.
bool HasRight(const Peer& peer) {
  return std::find(peer.Rights.begin(), peer.Rights.end(), kConsoleRight) != peer.Rights.end();
}

template <class T>
ApiResult<T> DecodeBody(const std::string& body) {
  // Parsing without exceptions: a text that is not JSON gives a discarded value and a 400, and a
  // decoding failure gives a 400 carrying the decoder's message.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return Refuse(400, ErrorCode::kBadRequest, "the body is not JSON");
  auto v = model::Decode<T>(j);
  if (!v) return Refuse(400, ErrorCode::kBadRequest, v.error().message());
  return *std::move(v);
}

}  // namespace

json SuccessEnvelope(json data) {
  return json{{"success", true}, {"error", nullptr}, {"data", std::move(data)}};
}

json FailureEnvelope(const ApiFailure& f) {
  json data = nullptr;
  // A failure naming a node carries it as data.node; otherwise data is null.
  if (f.Node) data = json{{"node", model::ToJSON(*f.Node)}};
  return json{{"success", false},
              {"error", {{"code", f.Code}, {"message", f.Message}}},
              {"data", std::move(data)}};
}

struct Routes::Outcome {
  int status = 200;
  json envelope;
};

ApiReply Routes::Handle(const ApiRequest& req) {
  std::string_view path = req.Path;
  // A path outside the prefix, an unknown route and a route of a feature not offered all give the
  // same plain 404.
  if (!path.starts_with(kAPIPrefix)) return Plain(404, "not found\n");
  const RouteShape shape = Shape(req.Method, path.substr(std::string_view(kAPIPrefix).size()));
  if (shape.name.empty()) return Plain(404, "not found\n");
  if (!shape.feature.empty() && !faults_.Offers(shape.feature)) return Plain(404, "not found\n");

  // Asked only after the 404 checks, so unknown and hidden routes never meet a fault.
  const std::optional<RouteFault> fault = faults_.Take(shape.name);
  ApiReply reply;
  if (fault) {
    // Delay and dropping apply to every fault reply, including the early returns below.
    reply.Delay = fault->Latency;
    reply.DropConnection = fault->DropConnection;
    // A body fault outranks HTML and status: it is sent as given, with status 200 unless the fault
    // names one, and nothing below runs.
    if (fault->Body) {
      reply.Status = fault->Status.value_or(200);
      reply.ContentType = fault->ContentType.empty() ? "text/plain; charset=utf-8" : fault->ContentType;
      reply.Body = *fault->Body;
      return reply;
    }
    if (fault->HTML) {
      reply.Status = fault->Status.value_or(200);
      reply.ContentType = "text/html; charset=utf-8";
      reply.Body = kHTMLPage;
      return reply;
    }
  }

  Outcome out;
  // A status fault stands in for the route, skipping the method, right and ID checks and Dispatch;
  // without Envelope it is plain text, "error\n" when it has no message.
  if (fault && fault->Status) {
    out.status = *fault->Status;
    if (!fault->Envelope) {
      reply.Status = out.status;
      reply.ContentType = "text/plain; charset=utf-8";
      reply.Body = fault->Message.empty() ? "error\n" : fault->Message;
      return reply;
    }
    // The enveloped form says success false but keeps error null unless ErrorObject asks for code
    // and message.
    out.envelope = json{{"success", false}, {"error", nullptr}, {"data", nullptr}};
    if (fault->ErrorObject) {
      out.envelope["error"] = json{{"code", fault->Code}, {"message", fault->Message}};
    }
  } else if (req.Method != MethodOf(shape.name)) {
    out.status = 405;
    out.envelope =
        FailureEnvelope(Failure(405, ErrorCode::kMethodNotAllowed, "method not allowed"));
  } else if (!HasRight(req.From)) {
    out.status = 403;
    out.envelope = FailureEnvelope(
        Failure(403, ErrorCode::kNotEntitled, "this certificate has no right to the console API"));
  } else if (!shape.idValid) {
    out.status = 400;
    out.envelope = FailureEnvelope(Failure(400, ErrorCode::kBadRequest, "invalid id"));
  } else {
    out = Dispatch(req, shape.name, shape.id);
  }

  // Data is rewritten by route name even for refusals; the error message only when it is a string.
  if (hostile_) {
    MakeHostile(shape.name, out.envelope["data"]);
    json& error = out.envelope["error"];
    if (error.is_object() && error.contains("message") && error["message"].is_string()) {
      error["message"] = HostileText(error["message"].get<std::string>(), LongTexts::kAllowed);
    }
  }
  if (fault) {
    json& data = out.envelope["data"];
    // Data that is null or an array is replaced by an object holding only the key.
    if (fault->APIKey) {
      if (!data.is_object()) data = json::object();
      data["apikey"] = kFakeSecret;
    }
    // With no integer to turn into a fraction, data is replaced whole by the string "malformed".
    if (fault->Malformed && !Fractionalize(data)) data = "malformed";
  }
  reply.Status = out.status;
  // Compact output; the replace handler swaps invalid UTF-8 for the replacement character instead
  // of throwing.
  reply.Body = out.envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  // Spaces after the JSON bring the body up to PadTo bytes; a longer body is left as it is.
  if (fault && fault->PadTo > reply.Body.size()) reply.Body.append(fault->PadTo - reply.Body.size(), ' ');
  return reply;
}

Routes::Outcome Routes::Dispatch(const ApiRequest& req, const std::string& route,
                                 std::optional<int64_t> id) {
  // A certificate without a username acts as "operator" in the cluster.
  const std::string user = req.From.Username.empty() ? "operator" : req.From.Username;

  auto ok = [](json data) { return Outcome{200, SuccessEnvelope(std::move(data))}; };
  auto fail = [](const ApiFailure& f) { return Outcome{f.Status, FailureEnvelope(f)}; };
  // answer makes a 200 from a result's value or a failure from its error; done does the same for
  // results without a value, with data null.
  auto answer = [&](auto result) -> Outcome {
    if (!result) return fail(result.error());
    return ok(model::ToJSON(*result));
  };
  auto done = [&](const ApiResult<void>& result) -> Outcome {
    if (!result) return fail(result.error());
    return ok(nullptr);
  };

  if (route == "session") {
    return ok(model::ToJSON(cluster_.Session(user, req.From.Rights, faults_.Features())));
  }
  if (route == "summary") return ok(model::ToJSON(cluster_.Summary()));
  if (route == "events") {
    int64_t since = 0;
    int64_t limit = 0;
    // A missing parameter leaves 0; a present one must be a whole integer, so "10.5" or "" gives
    // 400.
    if (auto it = req.Query.find("since_ms"); it != req.Query.end()) {
      auto v = ParseInt(it->second);
      if (!v) return fail(Failure(400, ErrorCode::kBadRequest, "since_ms must be an integer"));
      since = *v;
    }
    if (auto it = req.Query.find("limit"); it != req.Query.end()) {
      auto v = ParseInt(it->second);
      if (!v) return fail(Failure(400, ErrorCode::kBadRequest, "limit must be an integer"));
      // Clamped before the int cast: 10^12 becomes 100000 and -50 becomes -1.
      limit = std::clamp<int64_t>(*v, -1, 100000);
    }
    return ok(model::ToJSON(cluster_.Events(since, static_cast<int>(limit))));
  }
  if (route == "requests") {
    // Text that is not JSON parses as discarded, which is not an object, so it gets the same 400
    // as a JSON array.
    json body = json::parse(req.Body, nullptr, false);
    if (!body.is_object()) {
      return fail(Failure(400, ErrorCode::kBadRequest, "the body must be a JSON object"));
    }
    std::optional<int64_t> after;
    int max = 100;
    model::RequestFilters filters;
    // Null, 0 or a negative after_ms leaves no cursor; floats are refused.
    if (auto it = body.find("after_ms"); it != body.end() && !it->is_null()) {
      if (!it->is_number_integer() && !it->is_number_unsigned()) {
        return fail(Failure(400, ErrorCode::kBadRequest, "after_ms must be an integer"));
      }
      if (it->get<int64_t>() > 0) after = it->get<int64_t>();
    }
    if (auto it = body.find("max"); it != body.end() && !it->is_null()) {
      if (!it->is_number_integer() && !it->is_number_unsigned()) {
        return fail(Failure(400, ErrorCode::kBadRequest, "max must be an integer"));
      }
      // Clamped like limit before the cast; a missing or null max keeps 100.
      max = static_cast<int>(std::clamp<int64_t>(it->get<int64_t>(), -1, 100000));
    }
    if (auto it = body.find("filters"); it != body.end() && !it->is_null()) {
      auto f = model::Decode<model::RequestFilters>(*it);
      if (!f) return fail(Failure(400, ErrorCode::kBadRequest, f.error().message()));
      filters = *std::move(f);
    }
    return answer(cluster_.Requests(after, max, filters));
  }
  if (route == "history") {
    auto it = req.Query.find("range");
    return answer(cluster_.History(it == req.Query.end() ? "" : it->second));
  }
  if (route == "settings") return ok(model::ToJSON(cluster_.Settings()));
  if (route == "itcharter") return ok(model::ToJSON(cluster_.ITCharter()));
  if (route == "distribution") return ok(model::ToJSON(cluster_.Distribution()));
  // Every route that reads *id comes from withID, and Dispatch runs only when idValid is true, so
  // id holds a value.
  if (route == "node_metrics") return answer(cluster_.NodeMetrics(*id));
  if (route == "kerberos_recheck") return ok(model::ToJSON(cluster_.RecheckKerberos(user)));
  if (route == "distribution_apply") return answer(cluster_.ApplyDistribution(user));
  if (route == "rule_create") {
    auto in = DecodeBody<model::DistRuleInput>(req.Body);
    if (!in) return fail(in.error());
    auto id = cluster_.CreateRule(*in);
    if (!id) return fail(id.error());
    return ok(json{{"id", *id}});
  }
  if (route == "rule_update") {
    auto in = DecodeBody<model::DistRuleInput>(req.Body);
    if (!in) return fail(in.error());
    return done(cluster_.UpdateRule(*id, *in));
  }
  if (route == "rule_delete") return done(cluster_.DeleteRule(*id));
  if (route == "rule_move") {
    json body = json::parse(req.Body, nullptr, false);
    // A body that is not an object, lacks direction, or holds anything but "up" or "down" gets the
    // one 400.
    const json* dir = body.is_object() && body.contains("direction") ? &body["direction"] : nullptr;
    if (dir == nullptr || !dir->is_string() || (*dir != "up" && *dir != "down")) {
      return fail(Failure(400, ErrorCode::kBadRequest, "direction must be \"up\" or \"down\""));
    }
    return done(cluster_.MoveRule(*id, *dir == "up"));
  }
  if (route == "node_action") {
    auto in = DecodeBody<model::ActionRequest>(req.Body);
    if (!in) return fail(in.error());
    return answer(cluster_.NodeAction(*id, *in, user));
  }
  if (route == "leave_ad_emergency") return answer(cluster_.LeaveADEmergency(*id, user));
  // A route name none of the branches knows gets 404 with an empty error code.
  return fail(ApiFailure{404, "", "no such route", {}});
}

}  // namespace tarvolin::sim
