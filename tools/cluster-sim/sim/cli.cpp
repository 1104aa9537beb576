/*
 * Turns the simulator's command line into a Command. The first argument selects help, serve, issue
 * or control, and a help flag anywhere after it wins. Args walks the remaining arguments and
 * accepts both "--name value" and "--name=value". Each parser checks its options one at a time and
 * returns at the first error. ParseServe gathers its behaviour switches into one JSON control
 * object, which ParseControl then checks the same way as a command sent to the control endpoint.
 * HelpText holds the usage text.
 */
#include "sim/cli.h"

#include <charconv>
#include <optional>

#include "sim/text.h"

namespace tarvolin::sim {
namespace {

using nlohmann::json;

// Reads "--name value" and "--name=value" pairs one at a time.
class Args {
 public:
  // Keeps only a reference to the vector, which must outlive the Args; in ParseCommandLine `rest`
  // lives for the whole parse.
  explicit Args(const std::vector<std::string>& args) : args_(args) {}

  bool Done() const { return i_ >= args_.size(); }
  // The next option name (without its "=value" part).
  std::string Next() {
    // Splits only at the first '=' and only when the argument starts with "--". "--nodes=4" gives
    // the name "--nodes" with "4" pending, while "a=b" stays whole. The reset keeps a value from
    // carrying over to the next option.
    std::string a = args_[i_++];
    pending_.reset();
    if (auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
      pending_ = a.substr(eq + 1);
      a.resize(eq);
    }
    return a;
  }
  // A pending "=value" comes first. Otherwise the next argument is taken even if it starts with
  // "--", so "--name --calm" sets the name to "--calm".
  Result<std::string> Value(const std::string& name) {
    if (pending_) {
      std::string v = *pending_;
      pending_.reset();
      return v;
    }
    if (Done()) return Fail(Cat(name, " needs a value"));
    return args_[i_++];
  }
  // An option that takes no value must not have been given one.
  Result<void> NoValue(const std::string& name) {
    // Only an inline "=value" can be caught here, for example "--calm=1".
    if (pending_) return Fail(Cat(name, " takes no value"));
    return {};
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_ = 0;
  std::optional<std::string> pending_;
};

// The whole text must be consumed and lo and hi are inclusive. "12x", "" and "+5" fail, because
// from_chars takes no '+' and no spaces.
Result<int64_t> Number(const std::string& name, const std::string& text, int64_t lo, int64_t hi) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
    return Fail(Cat(name, " must be a whole number from ", lo, " to ", hi));
  }
  return v;
}

// The negated range test also rejects NaN. "inf" parses but lies above hi. The error message shows
// the bounds truncated to whole numbers.
Result<double> Real(const std::string& name, const std::string& text, double lo, double hi) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(v >= lo && v <= hi)) {
    return Fail(Cat(name, " must be a number from ", static_cast<int64_t>(lo), " to ", static_cast<int64_t>(hi)));
  }
  return v;
}

// Skips empty items and trims nothing: "a,,b," gives {"a","b"}, "a, b" gives {"a"," b"}, and ""
// gives an empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Returns the error from the enclosing function; on success it moves the value into `lhs`.
#define TRY_ASSIGN(lhs, expr)            \
  do {                                   \
    auto tmp_ = (expr);                  \
    if (!tmp_) return Fail(tmp_.error()); \
    lhs = *std::move(tmp_);              \
  } while (0)

// Each branch first reads its value or checks that it has none. If that read fails, `v` stays
// empty, and the check of `step` after the branches returns the error. Branches that store `v`
// without checking (--state, --name, --revoke-user and the others) therefore only store an empty
// string just before that return.
Result<Command> ParseServe(Args& a) {
  ServeCommand c;
  SimOptions& o = c.Options;
  json initial = json::object();
  json faults = json::array();
  bool haveState = false;
  std::optional<std::filesystem::path> scenario;
  while (!a.Done()) {
    const std::string name = a.Next();
    std::string v;
    auto value = [&]() -> Result<void> {
      auto got = a.Value(name);
      if (!got) return Fail(got.error());
      v = *got;
      return {};
    };
    auto flag = [&]() { return a.NoValue(name); };
    Result<void> step;
    // --state is only recorded here; it is required after the loop.
    if (name == "--state") {
      step = value();
      o.StateDir = v;
      haveState = true;
    } else if (name == "--listen") {
      step = value();
      if (step) TRY_ASSIGN(o.Listen, ParseListen(v));
    } else if (name == "--nodes") {
      step = value();
      // The node count also bounds the node ids that ParseControl and LoadScenario accept, which
      // is why both run after the loop.
      if (step) TRY_ASSIGN(o.Cluster.Nodes, Number(name, v, 1, kMaxNodes));
    } else if (name == "--sites") {
      step = value();
      if (step) TRY_ASSIGN(o.Cluster.Sites, Number(name, v, 1, 200));
    } else if (name == "--seed") {
      step = value();
      if (step) TRY_ASSIGN(o.Cluster.Seed, Number(name, v, 0, INT64_MAX));
    } else if (name == "--name") {
      step = value();
      o.Cluster.Name = v;
    } else if (name == "--failover") {
      step = flag();
      o.Cluster.Failover = true;
    } else if (name == "--request-rate") {
      step = value();
      if (step) TRY_ASSIGN(o.Cluster.RequestRate, Real(name, v, 0, kMaxRequestRate));
    } else if (name == "--calm") {
      step = flag();
      o.Cluster.Spontaneous = false;
    } else if (name == "--steady-figures") {
      step = flag();
      o.Cluster.SteadyFigures = true;
    } else if (name == "--no-demo-issues") {
      step = flag();
      o.Cluster.DemoIssues = false;
    } else if (name == "--action-delay") {
      step = value();
      int64_t ms = 0;
      if (step) TRY_ASSIGN(ms, Number(name, v, 0, 600'000));
      // ms keeps its 0 only when the value failed, and then the loop returns before the option is
      // used.
      o.Cluster.ActionDelay = std::chrono::milliseconds(ms);
    } else if (name == "--ad-leave-delay") {
      step = value();
      int64_t ms = 0;
      if (step) TRY_ASSIGN(ms, Number(name, v, 0, 600'000));
      o.Cluster.ADLeaveDelay = std::chrono::milliseconds(ms);
    } else if (name == "--features") {
      step = value();
      // "all" stays a string and "none" becomes an empty list. Any other text is split on commas,
      // and the feature names are checked by ParseControl.
      if (v == "all") initial["features"] = "all";
      else if (v == "none") initial["features"] = json::array();
      else initial["features"] = SplitList(v);
    } else if (name == "--latency") {
      step = value();
      const size_t eq = v.find('=');
      // Splits at the first '=': "summary=250" gives the route "summary" with a latency of 250.
      // The route name is checked later by ParseControl along with the other faults.
      if (step && eq == std::string::npos) return Fail("--latency takes ROUTE=MILLISECONDS");
      int64_t ms = 0;
      if (step) TRY_ASSIGN(ms, Number(name, v.substr(eq + 1), 0, 600'000));
      if (step) faults.push_back(json{{"route", v.substr(0, eq)}, {"latency_ms", ms}});
    } else if (name == "--fault") {
      step = value();
      // With exceptions turned off, bad syntax gives a discarded value instead of throwing. Any
      // valid JSON value is kept, and ParseControl decides whether it is an acceptable fault.
      json f = json::parse(v, nullptr, false);
      if (step && f.is_discarded()) return Fail("--fault takes a JSON object");
      if (step) faults.push_back(std::move(f));
    } else if (name == "--refuse-certs") {
      step = flag();
      initial["refuse_certs"] = true;
    } else if (name == "--revoke-user") {
      step = value();
      // The first use creates the "revoke" object and its "users" list. Each repetition of the
      // option appends another name.
      initial["revoke"]["users"].push_back(v);
    } else if (name == "--revoke-cert") {
      step = value();
      initial["revoke"]["certs"].push_back(v);
    } else if (name == "--freeze-clock") {
      step = flag();
      initial["clock"] = "freeze";
    } else if (name == "--scenario") {
      step = value();
      scenario = v;
    } else if (name == "--verbose") {
      step = flag();
      o.Verbose = true;
    } else if (name == "--hostile") {
      step = flag();
      o.Hostile = true;
    } else {
      return Fail(Cat("unknown option ", name, " for serve"));
    }
    // Reports the first failed read, even when the branch did nothing else with it.
    if (!step) return Fail(step.error());
  }
  // The other options all have defaults; only the state folder is required.
  if (!haveState) return Fail("serve needs --state DIR");
  // The "faults" key is added only when some fault was given, so an empty list never reaches
  // ParseControl.
  if (!faults.empty()) initial["faults"] = std::move(faults);
  // Runs after the loop so that --nodes applies wherever it appears on the line, and before the
  // scenario, which is checked against the same node count.
  auto parsed = ParseControl(initial, o.Cluster.Nodes);
  if (!parsed) return Fail(parsed.error());
  o.Initial = *std::move(parsed);
  if (scenario) {
    auto s = LoadScenario(*scenario, o.Cluster.Nodes);
    if (!s) return Fail(s.error());
    o.Script = *std::move(s);
  }
  return c;
}

// Every issue option takes a value, so the value is read before the name is matched. --user and
// --out must be non-empty, while --state only has to appear.
Result<Command> ParseIssue(Args& a) {
  IssueCommand c;
  IssueRequest& r = c.Request;
  bool haveState = false, haveUser = false, haveOut = false;
  while (!a.Done()) {
    const std::string name = a.Next();
    auto v = a.Value(name);
    if (!v) return Fail(v.error());
    if (name == "--state") {
      r.StateDir = *v;
      haveState = true;
    } else if (name == "--user") {
      r.User = *v;
      haveUser = !v->empty();
    } else if (name == "--out") {
      r.Out = *v;
      haveOut = !v->empty();
    } else if (name == "--format") {
      if (*v == "p12") r.Format = AccessFormat::kPKCS12;
      else if (*v == "pem") r.Format = AccessFormat::kPEM;
      else return Fail("--format must be p12 or pem");
    } else if (name == "--valid-days") {
      // ValidDays runs from 1 to 3650.
      TRY_ASSIGN(r.ValidDays, Number(name, *v, 1, 3650));
    } else if (name == "--rights") {
      // An empty or all-comma list gives no rights at all.
      r.Rights = SplitList(*v);
    } else {
      return Fail(Cat("unknown option ", name, " for issue"));
    }
  }
  if (!haveState || !haveUser || !haveOut) return Fail("issue needs --state DIR, --user NAME and --out PATH");
  return c;
}

// The first argument that does not start with "--" is the JSON command. A second such argument, or
// anything else, is refused. Without JSON the command stays empty.
Result<Command> ParseControlLine(Args& a) {
  ControlCommandLine c;
  bool haveState = false;
  while (!a.Done()) {
    const std::string name = a.Next();
    if (name == "--state") {
      auto v = a.Value(name);
      if (!v) return Fail(v.error());
      c.StateDir = *v;
      haveState = true;
    } else if (!name.starts_with("--") && !c.Command) {
      // A parse error gives a discarded value, which is not an object, so bad syntax and a
      // non-object get the same message.
      json j = json::parse(name, nullptr, false);
      if (!j.is_object()) return Fail("the control command must be a JSON object");
      c.Command = std::move(j);
    } else {
      return Fail(Cat("unexpected argument ", name, " for control"));
    }
  }
  // --state is required; the JSON command is optional.
  if (!haveState) return Fail("control needs --state DIR");
  return c;
}

}  // namespace

// The help flags are looked for before any parsing, so help is shown even when the rest would
// fail, and even when "-h" is meant as an option's value.
Result<Command> ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("a command is needed: serve, issue or control (see --help)");
  const std::string& verb = args[0];
  if (verb == "--help" || verb == "-h" || verb == "help") return HelpCommand{};
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& r : rest) {
    if (r == "--help" || r == "-h") return HelpCommand{};
  }
  Args a(rest);
  if (verb == "serve") return ParseServe(a);
  if (verb == "issue") return ParseIssue(a);
  if (verb == "control") return ParseControlLine(a);
  return Fail(Cat("unknown command ", verb, " (see --help)"));
}

// Returns a raw string literal with static storage, so the pointer stays valid for the whole run.
const char* HelpText() {
  return R"(tarvolin-cluster-sim: a simulated cluster console service for Tarvolin Console.

It plays the cluster's console REST service over HTTPS with client
certificates, from a simulated cluster whose figures move over time, and can
be told to misbehave so that the console meets every failure for real.

USAGE
  tarvolin-cluster-sim serve   --state DIR [--listen HOST[:PORT]] [options]
  tarvolin-cluster-sim issue   --state DIR --user NAME --out PATH
                               [--format p12|pem] [--valid-days N] [--rights LIST]
  tarvolin-cluster-sim control --state DIR [JSON]
  tarvolin-cluster-sim --help

SERVE
  Listens for HTTPS (HTTP/1.1, TLS 1.2 or later, client certificate required)
  on HOST:PORT; the default is 127.0.0.1 and a free port (port 0 or no port
  picks one). IPv6 addresses go in brackets: [::1]:8443. On first use it
  creates in DIR the cluster authority (ca.crt, ca.key) and a server
  certificate for "localhost", 127.0.0.1 and ::1 (server.crt, server.key).
  Once it accepts connections it writes the bound address to DIR/listen,
  the control endpoint's address and token to DIR/control (mode 0600), and
  prints one line:  listening on ADDRESS:PORT
  SIGINT or SIGTERM stop it cleanly; DIR/listen and DIR/control are removed.
  One state folder serves one simulator at a time; run two side by side with
  two folders.

  Every route under /tarvolin/console/ answers with the JSON envelope
  {"success", "error": {"code", "message"}, "data"}:
    GET    session                 GET  summary             GET events?since_ms=&limit=
    POST   requests                GET  history?range=1h|6h|24h (steps 60, 300, 900 s)
    GET    settings                GET  nodes/ID/metrics    GET itcharter
    GET    distribution            POST distribution        PUT/DELETE distribution/ID
    POST   distribution/ID/move    POST distribution/apply  POST kerberos/recheck
    POST   nodes/ID/action         POST nodes/ID/leave-ad-emergency
  Paths outside the API, and routes of features the cluster does not offer,
  answer 404 without envelope. A certificate whose metadata lacks the right
  "HA" gets 403.

  Node actions ("drain", "disable", "enable", "out_of_service") need
  "expected_state" equal to the node's state (else 409 "state_changed" with the
  node in "data"), refuse to leave no node serving unless
  "confirm_cluster_stop" is set (409 "last_serving_node"), and show in the
  summary after --action-delay. Leaving Active Directory emergency mode shows
  after --ad-leave-delay and fails with "unknown_node" (404),
  "action_in_progress" or "state_changed" (409), "node_unreachable" (502) or
  "haproxy_unavailable" (503).

  Cluster:
    --nodes N            proxy nodes, 1 to 5000 (default 6); histories list
                         the first 256
    --sites N            sites the nodes are spread over (default 3)
    --failover           the balancer is one of a failover pair
    --name TEXT          cluster name (default sim-cluster)
    --seed N             seed of the simulation (default 1): the same seed and
                         clock give the same cluster
    --request-rate N     request lines per second, 0 to 5000 (default 20); the
                         stream keeps about the last two minutes
    --calm               no spontaneous changes (flapping nodes, failover peer,
                         new IT-charter acceptances)
    --steady-figures     node figures keep their values of the start, but for
                         the request counter: each summary changes one figure
                         of every node
    --no-demo-issues     start without the demo conditions (node 2 in Active
                         Directory emergency mode, Kerberos issues on node 3,
                         which a recheck clears, and on the last node)
    --action-delay MS    time until an accepted node action shows (3000)
    --ad-leave-delay MS  time until leaving AD emergency mode shows (8000)

  Behaviour (the same switches as the control endpoint):
    --features LIST      offered features, comma-separated, or all or none:
                         actions, events, requests, history, settings,
                         distribution, itcharter, node_metrics, kerberos_recheck
    --latency ROUTE=MS   delay the answers of a route (repeatable)
    --fault JSON         a route fault (repeatable; see FAULTS)
    --refuse-certs       refuse every client certificate with a TLS alert
    --revoke-user NAME   refuse the certificates of this user (TLS alert
                         "certificate revoked"; repeatable)
    --revoke-cert ID     refuse this certificate: 16 to 64 hex digits of its
                         SHA-256, as "issue" prints (repeatable)
    --freeze-clock       the simulated clock stands still until released
    --scenario FILE      play a scenario file (see SCENARIOS)
    --verbose            one line per request on stderr
    --hostile            hostile data, to test the console's escaping and
                         layout: every free text of every reply (names,
                         sites, addresses, reasons, event texts and codes,
                         request lines, rule names and sources, settings,
                         charters, Kerberos fields, failure messages) gets
                         markup and script payloads that set window.__pwned
                         if ever run, &#39;, U+2028, U+202E and, except in
                         request lines, sometimes a 10 kB unbroken word in
                         front. States, severities, features, rights and
                         numbers stay as they are, so every reply decodes

  Routes (for faults): session summary events requests history settings
    node_metrics distribution rule_create rule_update rule_delete rule_move
    distribution_apply itcharter kerberos_recheck node_action
    leave_ad_emergency, or * for all.

FAULTS
  A fault is a JSON object; the first fault that matches a request applies:
    "route"         a route name or "*" (default "*")
    "latency_ms"    wait this long before answering
    "status"        answer with this HTTP status and a failure envelope ...
    "code", "message"  ... holding this error code and message
    "error_object"  false: the envelope carries "error": null
    "envelope"      false: a plain-text body instead of the envelope
    "html"          true: an HTML page (with "status", or 200)
    "body", "content_type"  this raw body instead of anything else
    "apikey"        true: "data" gains a field named apikey
    "malformed"     true: an integer in "data" becomes fractional
    "pad_to"        pad the body with spaces to this many bytes
    "oversize"      true: pad to 8 MiB + 1 bytes
    "drop"          "before_reply" (close without answering) or "mid_body"
                    (close after the headers and half the body); clients
                    retry once on a kept-alive connection closed without an
                    answer, so a drop seen there needs "times" of 2
    "times"         apply to this many requests only (default: until cleared)
  Example: --fault '{"route":"summary","status":502,"html":true}'

CONTROL
  tarvolin-cluster-sim control --state DIR [JSON] sends a command to the
  running simulator (or, without JSON, prints the switches in force). The
  endpoint is plain HTTP on 127.0.0.1; DIR/control holds its port and a
  bearer token and is readable by its owner only:
    curl -H "Authorization: Bearer TOKEN" http://127.0.0.1:PORT/control
    curl -H "Authorization: Bearer TOKEN" -d JSON http://127.0.0.1:PORT/control
  A command is a JSON object; every key is optional and the whole command is
  checked before any of it applies:
    "features"       list of features, or "all"
    "clear_faults"   true: remove every fault
    "faults"         list of faults to add (see FAULTS)
    "refuse_certs"   true or false
    "revoke"         {"users": [...], "certs": [...]}
    "clear_revoked"  true: forget every revocation
    "clock"          "freeze" or "release" (time continues from the freeze)
    "balancer"       {"available": false, "kerberos": "kinit_failed" or null,
                      "kerberos_clears_on_recheck": true}
    "nodes"          [{"id": 3, "state": "down", "reason": "...",
                       "ad_emergency": true, "kerberos": "spn_not_registered",
                       "kerberos_clears_on_recheck": true, "metrics": false}]
                     states: up partial down draining maintenance out_of_service
    "request_rate"   lines per second
    "spontaneous"    true or false
    "it_charter"     true or false

SCENARIOS
  A scenario file lists control commands with their time in seconds after the
  start; "repeat_s" starts the list again every so many seconds:
    {"repeat_s": 120, "steps": [
      {"at_s": 10, "control": {"nodes": [{"id": 2, "state": "down"}]}},
      {"at_s": 40, "control": {"nodes": [{"id": 2, "state": "up"}]}},
      {"at_s": 60, "control": {"faults": [{"route": "summary", "status": 503, "times": 3}]}}]}

ISSUE
  Writes an operator access certificate signed by the authority in DIR whose
  metadata names the address in DIR/listen (so the simulator must be running,
  or have run), with the user NAME and the rights LIST (default HA):
    --format p12   a PKCS#12 bundle at PATH with the authority inside; its
                   password comes from the environment variable
                   TARVOLIN_CERT_PASSWORD (default format)
    --format pem   the certificate at PATH, its key at STEM.key and the
                   authority at STEM.ca.crt
    --valid-days N validity in days (default 365)
  It prints the certificate ID used by --revoke-cert.

EXIT STATUS
  0 success, 1 failure, 2 wrong command line.
)";
}

}  // namespace tarvolin::sim
