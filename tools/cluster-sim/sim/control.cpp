/*
 * Turns JSON control commands into ControlCommand values, applies them to the cluster, the fault
 * set and the clock, and reports the switches in force. ParseControl checks every key and calls
 * ParseFault for each fault and ParseNode for each node change. It stops at the first error, so it
 * returns either a complete command or one message. ApplyControl then calls a setter only for each
 * field the command carried, in a fixed order. DescribeControl reads the same targets back and
 * renders each fault through FaultToJSON.
 */
#include "sim/control.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "model/wire_time.h"
#include "sim/text.h"

namespace tarvolin::sim {
namespace {

using nlohmann::json;

// Upper bound for latency_ms: 600000 ms, which is ten minutes.
constexpr int64_t kMaxLatencyMs = 600'000;
// Upper bound for pad_to: 64 MiB.
constexpr size_t kMaxPad = 64 * 1024 * 1024;

// Checks that `j` is an object holding only `keys`.
Result<void> OnlyKeys(const json& j, std::string_view what, std::initializer_list<std::string_view> keys) {
  // A non-object fails here before any key is looked at.
  if (!j.is_object()) return Fail(Cat(what, " must be a JSON object"));
  for (const auto& [key, value] : j.items()) {
    // Any key not in the list refuses the whole object, so a misspelt switch fails instead of
    // being ignored.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      return Fail(Cat("unknown key \"", key, "\" in ", what));
    }
  }
  return {};
}

Result<bool> Bool(const json& v, std::string_view key) {
  if (!v.is_boolean()) return Fail(Cat(key, " must be true or false"));
  return v.get<bool>();
}

Result<int64_t> Int(const json& v, std::string_view key, int64_t lo, int64_t hi) {
  // Both signed and unsigned JSON integers pass; a float such as 3.0 is refused.
  if (!v.is_number_integer() && !v.is_number_unsigned()) return Fail(Cat(key, " must be a whole number"));
  const auto x = v.get<int64_t>();
  // The range is inclusive at both ends. For example, an id of 0 with 5 nodes fails with "id must
  // be 1 to 5".
  if (x < lo || x > hi) return Fail(Cat(key, " must be ", lo, " to ", hi));
  return x;
}

Result<std::string> Text(const json& v, std::string_view key) {
  if (!v.is_string()) return Fail(Cat(key, " must be a text"));
  return v.get<std::string>();
}

Result<std::vector<std::string>> Texts(const json& v, std::string_view key, size_t max) {
  // The length is checked before any element, so an over-long list fails with this one message.
  if (!v.is_array() || v.size() > max) return Fail(Cat(key, " must be a list of at most ", max, " texts"));
  std::vector<std::string> out;
  for (const json& item : v) {
    auto t = Text(item, key);
    // The first non-text element fails the whole list, and the error names the list's key.
    if (!t) return Fail(t.error());
    out.push_back(*t);
  }
  return out;
}

// Accepts 16 to 64 characters, each a digit or one of a to f; upper-case hex is refused.
bool IsCertID(std::string_view s) {
  return s.size() >= 16 && s.size() <= 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); });
}

// Only "id" is required; each other field is set only when its key is present.
Result<NodeOverride> ParseNode(const json& j, int nodeCount) {
  if (auto ok = OnlyKeys(j, "a node change",
                         {"id", "state", "reason", "ad_emergency", "kerberos",
                          "kerberos_clears_on_recheck", "metrics"});
      !ok) {
    return Fail(ok.error());
  }
  NodeOverride n;
  if (!j.contains("id")) return Fail("a node change needs \"id\"");
  // With a node count of 0 the range is 1 to 0, so every id fails.
  auto id = Int(j["id"], "id", 1, nodeCount);
  if (!id) return Fail(id.error());
  n.ID = *id;
  if (j.contains("state")) {
    auto s = Text(j["state"], "state");
    if (!s) return Fail(s.error());
    n.State = ParseState(*s);
    // ParseState yields nothing for a name it does not know, and that refuses the node change.
    if (!n.State) return Fail(Cat("unknown node state \"", *s, "\""));
  }
  if (j.contains("reason")) {
    auto r = Text(j["reason"], "reason");
    if (!r) return Fail(r.error());
    n.Reason = *r;
  }
  if (j.contains("ad_emergency")) {
    auto b = Bool(j["ad_emergency"], "ad_emergency");
    if (!b) return Fail(b.error());
    n.ADEmergency = *b;
  }
  if (j.contains("kerberos")) {
    // A JSON null is accepted here and stores an empty string instead of going through the text
    // check.
    if (j["kerberos"].is_null()) {
      n.Kerberos = "";
    } else {
      auto k = Text(j["kerberos"], "kerberos");
      if (!k) return Fail(k.error());
      n.Kerberos = *k;
    }
  }
  if (j.contains("kerberos_clears_on_recheck")) {
    auto b = Bool(j["kerberos_clears_on_recheck"], "kerberos_clears_on_recheck");
    if (!b) return Fail(b.error());
    n.KerberosClearsOnRecheck = *b;
  }
  if (j.contains("metrics")) {
    auto b = Bool(j["metrics"], "metrics");
    if (!b) return Fail(b.error());
    n.Metrics = *b;
  }
  return n;
}

}  // namespace

// Keys are handled one at a time as nlohmann::json's std::map yields them, which is alphabetical
// order. So when two keys touch the same field, the later key in that order wins.
Result<RouteFault> ParseFault(const json& j) {
  if (auto ok = OnlyKeys(j, "a fault",
                         {"route", "latency_ms", "status", "envelope", "error_object", "code",
                          "message", "html", "body", "content_type", "apikey", "malformed",
                          "pad_to", "oversize", "drop", "times"});
      !ok) {
    return Fail(ok.error());
  }
  RouteFault f;
  for (const auto& [key, v] : j.items()) {
    // The flag and text helpers write their failure here instead of returning. The check after the
    // key chain turns it into this function's failure.
    Result<void> status;
    auto flag = [&](bool& out) {
      auto b = Bool(v, key);
      if (!b) status = Fail(b.error());
      else out = *b;
    };
    auto text = [&](std::string& out) {
      auto t = Text(v, key);
      if (!t) status = Fail(t.error());
      else out = *t;
    };
    if (key == "route") {
      text(f.Route);
      const auto& routes = RouteNames();
      // The route is checked only when it was text. "*" is accepted besides the names that
      // RouteNames lists.
      if (status && f.Route != "*" && std::find(routes.begin(), routes.end(), f.Route) == routes.end()) {
        return Fail(Cat("unknown route \"", f.Route, "\""));
      }
    } else if (key == "latency_ms") {
      auto x = Int(v, key, 0, kMaxLatencyMs);
      if (!x) return Fail(x.error());
      f.Latency = std::chrono::milliseconds(*x);
    } else if (key == "status") {
      // Status must be a valid HTTP status code, from 100 to 599 inclusive.
      auto x = Int(v, key, 100, 599);
      if (!x) return Fail(x.error());
      f.Status = static_cast<int>(*x);
    } else if (key == "envelope") {
      flag(f.Envelope);
    } else if (key == "error_object") {
      flag(f.ErrorObject);
    } else if (key == "code") {
      text(f.Code);
    } else if (key == "message") {
      text(f.Message);
    } else if (key == "html") {
      flag(f.HTML);
    } else if (key == "body") {
      std::string body;
      text(body);
      // Setting Body is what makes FaultToJSON report body and content_type.
      f.Body = std::move(body);
    } else if (key == "content_type") {
      text(f.ContentType);
    } else if (key == "apikey") {
      flag(f.APIKey);
    } else if (key == "malformed") {
      flag(f.Malformed);
    } else if (key == "pad_to") {
      auto x = Int(v, key, 0, static_cast<int64_t>(kMaxPad));
      if (!x) return Fail(x.error());
      f.PadTo = static_cast<size_t>(*x);
    } else if (key == "oversize") {
      bool on = false;
      flag(on);
      // "oversize": false leaves PadTo as it was. Because "pad_to" sorts after "oversize", giving
      // both keys lets pad_to win. For example, {"oversize": true, "pad_to": 100} ends with PadTo
      // 100.
      if (on) f.PadTo = kOversizeBody;
    } else if (key == "drop") {
      std::string mode;
      text(mode);
      if (status && mode == "before_reply") f.DropConnection = Drop::kBeforeReply;
      else if (status && mode == "mid_body") f.DropConnection = Drop::kMidBody;
      else if (status && !mode.empty()) return Fail("drop must be \"before_reply\" or \"mid_body\"");
    } else if (key == "times") {
      // Times runs from 0 to 1000000; FaultToJSON writes it only when it is above 0.
      auto x = Int(v, key, 0, 1'000'000);
      if (!x) return Fail(x.error());
      f.Times = static_cast<int>(*x);
    }
    // Runs after every key, so a failed flag or text stops the parse at that key.
    if (!status) return Fail(status.error());
  }
  return f;
}

// Writes "route" always and every other field only when it differs from its default, so the report
// lists just the switches that are on.
json FaultToJSON(const RouteFault& f) {
  json j{{"route", f.Route}};
  if (f.Latency.count() > 0) j["latency_ms"] = f.Latency.count();
  // Envelope, error_object, code and message are written only together with status. Without a
  // status they do not appear in the report.
  if (f.Status) {
    j["status"] = *f.Status;
    j["envelope"] = f.Envelope;
    j["error_object"] = f.ErrorObject;
    j["code"] = f.Code;
    j["message"] = f.Message;
  }
  if (f.HTML) j["html"] = true;
  if (f.Body) {
    j["body"] = *f.Body;
    j["content_type"] = f.ContentType;
  }
  if (f.APIKey) j["apikey"] = true;
  if (f.Malformed) j["malformed"] = true;
  if (f.PadTo > 0) j["pad_to"] = f.PadTo;
  if (f.DropConnection == Drop::kBeforeReply) j["drop"] = "before_reply";
  if (f.DropConnection == Drop::kMidBody) j["drop"] = "mid_body";
  if (f.Times > 0) j["times"] = f.Times;
  return j;
}

// Each part is validated and stored into a fresh command. The first failure returns at once, so
// nothing from a partly valid object reaches ApplyControl.
Result<ControlCommand> ParseControl(const json& j, int nodeCount) {
  if (auto ok = OnlyKeys(j, "a control command",
                         {"features", "clear_faults", "faults", "refuse_certs", "clear_revoked",
                          "revoke", "clock", "balancer", "nodes", "request_rate", "spontaneous",
                          "it_charter"});
      !ok) {
    return Fail(ok.error());
  }
  ControlCommand c;
  if (j.contains("features")) {
    const json& v = j["features"];
    // Only the exact text "all" selects every feature; any other value must be a list.
    if (v == "all") {
      c.Features = AllFeatures();
    } else {
      auto list = Texts(v, "features", 64);
      if (!list) return Fail(list.error());
      const auto& all = AllFeatures();
      for (const std::string& f : *list) {
        // Each listed name must appear in AllFeatures.
        if (std::find(all.begin(), all.end(), f) == all.end()) return Fail(Cat("unknown feature \"", f, "\""));
      }
      c.Features = *list;
    }
  }
  if (j.contains("clear_faults")) {
    auto b = Bool(j["clear_faults"], "clear_faults");
    if (!b) return Fail(b.error());
    c.ClearFaults = *b;
  }
  if (j.contains("faults")) {
    const json& v = j["faults"];
    // The faults are parsed in list order and appended in that order.
    if (!v.is_array() || v.size() > kMaxFaults) return Fail("faults must be a list of at most 256 faults");
    for (const json& item : v) {
      auto f = ParseFault(item);
      if (!f) return Fail(f.error());
      c.AddFaults.push_back(*std::move(f));
    }
  }
  if (j.contains("refuse_certs")) {
    auto b = Bool(j["refuse_certs"], "refuse_certs");
    if (!b) return Fail(b.error());
    c.RefuseCerts = *b;
  }
  if (j.contains("clear_revoked")) {
    auto b = Bool(j["clear_revoked"], "clear_revoked");
    if (!b) return Fail(b.error());
    c.ClearRevoked = *b;
  }
  if (j.contains("revoke")) {
    const json& v = j["revoke"];
    if (auto ok = OnlyKeys(v, "revoke", {"users", "certs"}); !ok) return Fail(ok.error());
    if (v.contains("users")) {
      // Users are taken as given, with no format check; only cert IDs go through IsCertID.
      auto users = Texts(v["users"], "users", kMaxRevoked);
      if (!users) return Fail(users.error());
      c.RevokeUsers = *users;
    }
    if (v.contains("certs")) {
      auto certs = Texts(v["certs"], "certs", kMaxRevoked);
      if (!certs) return Fail(certs.error());
      for (const std::string& id : *certs) {
        // The whole list is read before the IDs are checked, and the first ID that is not well
        // formed refuses the command.
        if (!IsCertID(id)) return Fail(Cat("a certificate ID is 16 to 64 lower-case hex digits, not \"", id, "\""));
      }
      c.RevokeCerts = *certs;
    }
  }
  if (j.contains("clock")) {
    const json& v = j["clock"];
    // Only these two texts are accepted; a boolean or any other value fails.
    if (v == "freeze") c.FreezeClock = true;
    else if (v == "release") c.FreezeClock = false;
    else return Fail("clock must be \"freeze\" or \"release\"");
  }
  if (j.contains("balancer")) {
    const json& v = j["balancer"];
    if (auto ok = OnlyKeys(v, "balancer", {"available", "kerberos", "kerberos_clears_on_recheck"}); !ok) {
      return Fail(ok.error());
    }
    if (v.contains("available")) {
      auto b = Bool(v["available"], "available");
      if (!b) return Fail(b.error());
      c.BalancerAvailable = *b;
    }
    if (v.contains("kerberos")) {
      // As with a node's kerberos, null stores an empty string.
      if (v["kerberos"].is_null()) {
        c.BalancerKerberos = "";
      } else {
        auto k = Text(v["kerberos"], "kerberos");
        if (!k) return Fail(k.error());
        c.BalancerKerberos = *k;
      }
    }
    if (v.contains("kerberos_clears_on_recheck")) {
      auto b = Bool(v["kerberos_clears_on_recheck"], "kerberos_clears_on_recheck");
      if (!b) return Fail(b.error());
      // BalancerKerberosClears is a plain flag that ApplyControl passes on only together with
      // BalancerKerberos. Sending it alone has no effect.
      c.BalancerKerberosClears = *b;
    }
  }
  if (j.contains("nodes")) {
    const json& v = j["nodes"];
    // At most 10000 node changes are accepted; each id is checked against nodeCount by ParseNode.
    if (!v.is_array() || v.size() > 10000) return Fail("nodes must be a list of node changes");
    for (const json& item : v) {
      auto n = ParseNode(item, nodeCount);
      if (!n) return Fail(n.error());
      c.Nodes.push_back(*std::move(n));
    }
  }
  if (j.contains("request_rate")) {
    const json& v = j["request_rate"];
    // Integers and floats both pass, and both bounds are inclusive.
    if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > kMaxRequestRate) {
      return Fail("request_rate must be a number from 0 to 5000");
    }
    c.RequestRate = v.get<double>();
  }
  if (j.contains("spontaneous")) {
    auto b = Bool(j["spontaneous"], "spontaneous");
    if (!b) return Fail(b.error());
    c.Spontaneous = *b;
  }
  if (j.contains("it_charter")) {
    auto b = Bool(j["it_charter"], "it_charter");
    if (!b) return Fail(b.error());
    c.ITCharter = *b;
  }
  return c;
}

// Applies the command's parts without checking them again, in the order written here. Clear runs
// before the new faults are added, so clear_faults together with faults replaces the list.
void ApplyControl(const ControlCommand& c, const ControlTargets& to) {
  if (c.Features) to.faults.SetFeatures(*c.Features);
  if (c.ClearFaults) to.faults.Clear();
  for (const RouteFault& f : c.AddFaults) to.faults.Add(f);
  if (c.RefuseCerts) to.faults.SetRefuseAll(*c.RefuseCerts);
  if (c.ClearRevoked) to.faults.ClearRevoked();
  for (const std::string& u : c.RevokeUsers) to.faults.RevokeUser(u);
  for (const std::string& id : c.RevokeCerts) to.faults.RevokeCert(id);
  if (c.FreezeClock) {
    if (*c.FreezeClock) to.clock.Freeze();
    else to.clock.Release();
  }
  if (c.BalancerAvailable) to.cluster.SetBalancerAvailable(*c.BalancerAvailable);
  if (c.BalancerKerberos) to.cluster.SetBalancerKerberos(*c.BalancerKerberos, c.BalancerKerberosClears);
  // Override's result is dropped, since ParseNode already limited the node ids to the cluster's
  // range.
  for (const NodeOverride& n : c.Nodes) (void)to.cluster.Override(n);
  if (c.RequestRate) to.cluster.SetRequestRate(*c.RequestRate);
  if (c.Spontaneous) to.cluster.SetSpontaneous(*c.Spontaneous);
  if (c.ITCharter) to.cluster.SetITCharterEnabled(*c.ITCharter);
}

// Builds the report read by GET /control and sent after a POST. now_ms is the simulated clock
// converted to Unix milliseconds.
json DescribeControl(const ControlTargets& of) {
  json faults = json::array();
  for (const RouteFault& f : of.faults.List()) faults.push_back(FaultToJSON(f));
  return json{
      {"features", of.faults.Features()},
      {"faults", std::move(faults)},
      {"refuse_certs", of.faults.RefuseAll()},
      {"revoked", {{"users", of.faults.RevokedUsers()}, {"certs", of.faults.RevokedCerts()}}},
      {"clock", of.clock.Frozen() ? "frozen" : "running"},
      {"now_ms", model::ToUnixMs(of.clock.Now())},
      {"nodes", of.cluster.config().Nodes},
  };
}

}  // namespace tarvolin::sim
