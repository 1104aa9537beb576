// The real API client against the simulated cluster over real mutual TLS on
// loopback: every endpoint, every fault switch, the TLS refusals, the control
// endpoint, and two simulator processes side by side. The simulator runs
// in-process, except in the last test, which starts the program itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "certificates/loaders.h"
#include "client/client.h"
#include "client/kinds.h"
#include "issuer/issuer.h"
#include "sim/simulator.h"
#include "sim/state_dir.h"
#include "support/temp_dir.h"

// The process environment; Child copies every entry of it after its own extra variables, so the
// spawned program also sees whatever the test process was started with.
extern char** environ;

namespace tarvolin::sim {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Protects every PKCS#12 bundle the tests make, both through IssueRequest in-process and through
// TARVOLIN_CERT_PASSWORD for the child program; LoadIssued opens all of them with the same value.
constexpr char kPassword[] = "sim-test-password";

// The cluster's clock, moved by the tests so that delays pass without waiting.
class TestClock {
 public:
  // BaseClock hands this method to the simulator, which may read the time while the test thread
  // advances it, so both sides take the mutex.
  TimePoint Now() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return now_;
  }
  // Tests call this in place of sleeping: after Advance(3100ms), for example, a drain that was
  // accepted earlier shows as "draining".
  void Advance(std::chrono::milliseconds d) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    now_ += d;
  }

 private:
  Mutex mu_;
  // Starts at the real system time so timestamps look current; after that only Advance moves it.
  TimePoint now_ GUARDED_BY(mu_) = SystemNow();
};

std::shared_ptr<client::Client> ClientFrom(const std::string& address, int port,
                                           certificates::TLSIdentity identity,
                                           std::optional<certificates::Certificate> ca,
                                           std::chrono::milliseconds timeout = 0ms,
                                           std::chrono::seconds life = 0s) {
  client::Options o;
  o.Address = address;
  o.Port = port;
  o.Certificate = std::move(identity);
  o.ClusterCA = std::move(ca);
  o.Target = address + ":" + std::to_string(port);
  o.Timeout = timeout;
  o.ConnectionLife = life;
  auto c = client::Client::New(std::move(o));
  EXPECT_TRUE(c) << c.error().message();
  return c ? *c : nullptr;
}

// Reads an access certificate the way the console imports it.
certificates::Bundle LoadIssued(const std::filesystem::path& p12) {
  // Validity is judged against the real system time, not TestClock, the same way the console would
  // judge it.
  return certificates::LoadPKCS12(testing::ReadAll(p12), kPassword, SystemNow());
}

// Only DER and PEM are filled; the subject and validity fields are left empty.
certificates::Certificate AuthorityOf(const Authority& a) {
  return certificates::Certificate{.DER = a.CertDER(), .PEM = a.CertPEM(), .Subject = "",
                                   .NotBefore = {}, .NotAfter = {}};
}

// The user name doubles as the common name. By default the certificate is valid for 30 days and
// holds the single right "HA"; ConnectAs sets the address and port.
AccessSpec AccessFor(std::string user, std::vector<std::string> rights = {"HA"},
               Validity validity = Validity::Days(30)) {
  AccessSpec certReq;
  certReq.commonName = user;
  certReq.username = std::move(user);
  certReq.rights = std::move(rights);
  certReq.validity = validity;
  return certReq;
}

// Expects `r` to hold an error that AsClassified understands. Either miss records a failure and
// yields a default ClassifiedError, so the caller's field checks fail instead of reading an empty
// result.
template <class T>
ClassifiedError Classified(const Result<T>& r) {
  EXPECT_FALSE(r.has_value());
  if (r.has_value()) return {};
  auto c = AsClassified(r.error());
  EXPECT_TRUE(c.has_value()) << r.error().message();
  return c.value_or(ClassifiedError{});
}

// Each test gets a fresh simulator in its own temporary folder, and a client holding alice's
// certificate, issued and imported the way the console does it.
class SimClientTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(); }

  // Boot may run a second time inside one test, as the scenario test does. Resetting sim_ first
  // stops the old simulator before a new one starts on the same state folder.
  void Boot(std::function<void(SimOptions&)> adjust = {}) {
    SimOptions o;
    o.StateDir = dir_ / "sim";
    // The tests depend on these figures: four nodes make node 5 unknown and give every per-node
    // list four entries. Spontaneous is off, and the tests expect node states to change only
    // through their own commands and clock moves.
    o.Cluster.Nodes = 4;
    o.Cluster.Sites = 2;
    o.Cluster.Spontaneous = false;
    o.Cluster.RequestRate = 50;
    // The simulator takes its time from clock_, so clock_.Advance moves simulated time without any
    // real waiting.
    o.BaseClock = [this] { return clock_.Now(); };
    if (adjust) adjust(o);
    sim_.reset();
    // An ASSERT inside Boot ends only Boot; SetUp returns and the test body still runs, with sim_
    // possibly null.
    auto started = Simulator::Start(std::move(o));
    ASSERT_TRUE(started) << started.error().message();
    sim_ = std::move(*started);

    // The console's road: the issue command, then an import of its bundle.
    IssueRequest req{.StateDir = dir_ / "sim", .User = "alice", .Out = dir_ / "alice.p12",
                     .Format = AccessFormat::kPKCS12, .ValidDays = 30, .Rights = {"HA"},
                     .Password = kPassword};
    // The ID that IssueAccessCertificate returns must equal the one read back from the bundle
    // file, which shows that the file on disk is the certificate just issued.
    auto id = IssueAccessCertificate(req);
    ASSERT_TRUE(id) << id.error().message();
    aliceID_ = *id;
    bundle_ = LoadIssued(dir_ / "alice.p12");
    ASSERT_EQ(bundle_.Status, certificates::Status::kOK) << bundle_.Reason;
    EXPECT_EQ(bundle_.ID, aliceID_);
    // Built from the bundle's metadata, so this client reaches whatever address and port the
    // running simulator wrote into the certificate.
    client_ = Connect();
  }

  // Every call makes a new client from alice's bundle; tests pass a short timeout or a connection
  // life when they need a separate client with those limits.
  std::shared_ptr<client::Client> Connect(std::chrono::milliseconds timeout = 0ms,
                                          std::chrono::seconds life = 0s) {
    return ClientFrom(bundle_.Meta.ServerAddress, bundle_.Meta.ServerPort, bundle_.TLS,
                      bundle_.ClusterCA, timeout, life);
  }

  // A client with a certificate of the simulator's authority made to `certReq`.
  std::shared_ptr<client::Client> ConnectAs(AccessSpec certReq) {
    // Issues straight from the authority in the state folder instead of going through the PKCS#12
    // file, so tests can make certificates that are expired, carry other rights, or belong to
    // other users.
    auto authority = Authority::Load(dir_ / "sim");
    EXPECT_TRUE(authority);
    certReq.address = "127.0.0.1";
    certReq.port = sim_->Address().Port;
    auto issued = authority->IssueAccess(certReq);
    EXPECT_TRUE(issued);
    return ClientFrom("127.0.0.1", certReq.port, {.Chain = {issued->certDER}, .KeyPEM = issued->keyPEM, .Leaf = {}},
                      AuthorityOf(*authority));
  }

  // Calls the simulator's control handler in-process, so neither the HTTP control endpoint nor its
  // token is involved. An ASSERT here ends only this helper: a refused command marks the test
  // failed, but the test keeps running.
  void Control(const json& command) {
    auto state = sim_->HandleControl(&command);
    ASSERT_TRUE(state) << state.error().message();
  }

  // Members are destroyed in reverse order: client_ first, then sim_, and only after that clock_
  // and the folder. The simulator's BaseClock therefore never outlives clock_.
  testing::TempDir dir_;
  TestClock clock_;
  std::unique_ptr<Simulator> sim_;
  std::string aliceID_;
  certificates::Bundle bundle_;
  std::shared_ptr<client::Client> client_;
};

// ---- Endpoints -----------------------------------------------------------------

TEST_F(SimClientTest, TheIssuedCertificateNamesTheRunningSimulator) {
  EXPECT_EQ(bundle_.Meta.ServerAddress, "127.0.0.1");
  EXPECT_EQ(bundle_.Meta.ServerPort, sim_->Address().Port);
  EXPECT_EQ(bundle_.Meta.Username, "alice");
  EXPECT_TRUE(bundle_.Meta.IsHAConsole());
  // The simulator records its address in the "listen" file of its state folder as the address text
  // followed by a newline.
  EXPECT_EQ(testing::ReadAll(dir_ / "sim" / "listen"), sim_->Address().Text() + "\n");

  auto session = client_->GetSession(Context());
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->Session.Username, "alice");
  EXPECT_EQ(session->Session.Rights, std::vector<std::string>{"HA"});
  EXPECT_EQ(session->Session.Features, AllFeatures());
  EXPECT_EQ(session->Session.Cluster.Name, "sim-cluster");
}

TEST_F(SimClientTest, EveryReadEndpointAnswersWithItsRecord) {
  const Context ctx;
  auto summary = client_->GetSummary(ctx);
  ASSERT_TRUE(summary) << summary.error().message();
  ASSERT_EQ(summary->Nodes.size(), 4u);
  // Nodes[] is indexed from zero, so Nodes[1] is node 2 and Nodes[2] is node 3; this is the state
  // the simulator starts in.
  EXPECT_TRUE(summary->Nodes[1].ADEmergency) << "demo condition";
  EXPECT_TRUE(summary->Nodes[2].Kerberos.has_value()) << "demo condition";
  EXPECT_EQ(summary->LoadBalancer.Health, "up");

  auto events = client_->GetEvents(ctx, 0, 0);
  ASSERT_TRUE(events) << events.error().message();
  ASSERT_FALSE(events->Events.empty());
  // NextSinceMs is the cursor past the last event returned, so asking again from it gives nothing,
  // because no time has passed.
  EXPECT_TRUE(client_->GetEvents(ctx, events->NextSinceMs, 50)->Events.empty());

  // Three simulated seconds produce request lines; the filter keeps only those from proxy-02, and
  // the loop checks every line returned.
  clock_.Advance(3s);
  auto requests = client_->GetRequests(ctx, 0, 1000, {.Node = "proxy-02", .Client = "", .User = "",
                                                      .Site = "", .Status = ""});
  ASSERT_TRUE(requests) << requests.error().message();
  ASSERT_FALSE(requests->Lines.empty());
  for (const model::RequestLine& l : requests->Lines) EXPECT_EQ(l.Node, "proxy-02");
  EXPECT_EQ(requests->Lines.front().User, "") << "node 2 lets users through in emergency mode";
  clock_.Advance(2s);
  // After two more seconds, asking from the previous cursor with a limit of 5 gives exactly 5
  // lines with Truncated set, and every line is newer than the cursor.
  auto more = client_->GetRequests(ctx, requests->NextAfterMs, 5, {});
  ASSERT_TRUE(more);
  EXPECT_EQ(more->Lines.size(), 5u);
  EXPECT_TRUE(more->Truncated);
  for (const model::RequestLine& l : more->Lines) EXPECT_GT(l.TsMs, requests->NextAfterMs);

  // Each range has a fixed step in seconds: 1h gives 60, 6h gives 300, 24h gives 900. Every
  // history covers all four nodes.
  for (auto [range, step] : {std::pair{"1h", 60}, {"6h", 300}, {"24h", 900}}) {
    auto history = client_->GetHistory(ctx, range);
    ASSERT_TRUE(history) << range << ": " << history.error().message();
    EXPECT_EQ(history->StepS, step) << range;
    EXPECT_EQ(history->Nodes.size(), 4u);
  }

  auto settings = client_->GetSettings(ctx);
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->Sections.size(), 3u);
  EXPECT_EQ(settings->Sections[0].ID, "service");

  auto metrics = client_->GetNodeMetrics(ctx, 1);
  ASSERT_TRUE(metrics) << metrics.error().message();
  EXPECT_TRUE(metrics->Available);
  ASSERT_TRUE(metrics->Report.has_value());
  EXPECT_GT(metrics->Report->CollectedAt, 0);
  // Node IDs run from 1 to 4 here, so asking for node 5 is refused with the code unknown_node.
  EXPECT_EQ(Classified(client_->GetNodeMetrics(ctx, 5)).Code, "unknown_node");

  auto charter = client_->GetITCharter(ctx);
  ASSERT_TRUE(charter);
  EXPECT_TRUE(charter->Enabled);
  // Total counts the sessions in the charter and must match the number actually listed.
  EXPECT_EQ(charter->Total, static_cast<int64_t>(charter->Sessions.size()));

  // The recheck answers at once, but Nodes[2]'s Kerberos entry is expected gone only after four
  // simulated seconds.
  auto recheck = client_->RecheckKerberos(ctx);
  ASSERT_TRUE(recheck) << recheck.error().message();
  EXPECT_TRUE(recheck->LBChecked);
  EXPECT_EQ(recheck->Nodes.size(), 4u);
  clock_.Advance(4s);
  EXPECT_FALSE(client_->GetSummary(ctx)->Nodes[2].Kerberos.has_value()) << "cleared by the recheck";
}

TEST_F(SimClientTest, RulesAreCreatedEditedMovedDeletedAndApplied) {
  const Context ctx;
  auto before = client_->GetDistribution(ctx);
  ASSERT_TRUE(before) << before.error().message();
  ASSERT_EQ(before->Nodes.size(), 4u);
  const model::DistRuleInput input{.Name = "Lab", .Enabled = true, .Sources = {"10.50.0.0/16"},
                                   .NodeIDs = {1, 3}, .SortOrder = 0};
  // An ID of 0 creates a rule and returns its new ID; saving again with that ID edits the same
  // rule and returns the same ID.
  auto id = client_->SaveRule(ctx, 0, input);
  ASSERT_TRUE(id) << id.error().message();
  model::DistRuleInput renamed = input;
  renamed.Name = "Lab 2";
  EXPECT_EQ(*client_->SaveRule(ctx, *id, renamed), *id);
  ASSERT_TRUE(client_->MoveRule(ctx, *id, client::MoveDirection::Up));

  auto page = client_->GetDistribution(ctx);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Rules.size(), before->Rules.size() + 1);
  // The new rule was added last, and moving it up one place puts it second to last. It stays
  // inactive until the distribution is applied.
  const model::DistRule& moved = page->Rules[page->Rules.size() - 2];
  EXPECT_EQ(moved.ID, *id);
  EXPECT_EQ(moved.Name, "Lab 2");
  EXPECT_FALSE(moved.Active);

  auto applied = client_->ApplyDistribution(ctx);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_TRUE(applied->Changed);
  // The first apply reports a change; a second apply with nothing new reports none.
  EXPECT_FALSE(client_->ApplyDistribution(ctx)->Changed);
  ASSERT_TRUE(client_->DeleteRule(ctx, *id));
  EXPECT_EQ(Classified(client_->DeleteRule(ctx, *id)).Code, "unknown_rule");

  model::DistRuleInput wrong = input;
  wrong.NodeIDs = {99};
  // The rule names node 99, which does not exist; the error comes back as a bad response with
  // status 400 rather than as a conflict.
  const ClassifiedError refused = Classified(client_->SaveRule(ctx, 0, wrong));
  EXPECT_EQ(refused.Kind, client::kKindBadResponse);
  EXPECT_EQ(refused.Status, 400);
}

TEST_F(SimClientTest, NodeActionsFollowTheClusterRules) {
  const Context ctx;
  // Node 1 is "up", so an expected state of "partial" is refused with state_changed, and the reply
  // carries the node's current state.
  auto stale = client_->NodeAction(ctx, 1, {.Action = "drain", .ExpectedState = "partial",
                                            .ConfirmClusterStop = false});
  const ClassifiedError changed = Classified(stale.Result);
  EXPECT_EQ(changed.Kind, client::kKindConflict);
  EXPECT_EQ(changed.Code, "state_changed");
  ASSERT_TRUE(stale.ConflictNode.has_value());
  EXPECT_EQ(stale.ConflictNode->State, "up");

  // With nodes 2–4 taken out of service, draining node 1 would stop the whole cluster. The drain
  // is refused unless ConfirmClusterStop is set.
  Control({{"nodes", {{{"id", 2}, {"state", "down"}}, {{"id", 3}, {"state", "maintenance"}},
                      {{"id", 4}, {"state", "out_of_service"}}}}});
  auto last = client_->NodeAction(ctx, 1, {.Action = "drain", .ExpectedState = "up",
                                           .ConfirmClusterStop = false});
  EXPECT_EQ(Classified(last.Result).Code, "last_serving_node");

  auto confirmed = client_->NodeAction(ctx, 1, {.Action = "drain", .ExpectedState = "up",
                                                .ConfirmClusterStop = true});
  ASSERT_TRUE(confirmed.Result) << confirmed.Result.error().message();
  // An accepted action keeps reporting the old state; after 3.1 simulated seconds the summary
  // shows "draining".
  EXPECT_EQ(confirmed.Result->Node.State, "up") << "not yet shown";
  EXPECT_EQ(client_->GetSummary(ctx)->Nodes[0].State, "up");
  clock_.Advance(3100ms);
  EXPECT_EQ(client_->GetSummary(ctx)->Nodes[0].State, "draining");

  auto enable = client_->NodeAction(ctx, 3, {.Action = "enable", .ExpectedState = "maintenance",
                                             .ConfirmClusterStop = false});
  ASSERT_TRUE(enable.Result);
  clock_.Advance(3100ms);
  EXPECT_EQ(client_->GetSummary(ctx)->Nodes[2].State, "up");
}

TEST_F(SimClientTest, LeavingADEmergencyAnswersItsCodes) {
  const Context ctx;
  // LeaveADEmergency takes node IDs, so node 1 here is Nodes[0], which is not in emergency; node 2
  // is Nodes[1], which is in emergency.
  EXPECT_EQ(Classified(client_->LeaveADEmergency(ctx, 1).Result).Code, "state_changed");
  Control({{"balancer", {{"available", false}}}});
  EXPECT_EQ(Classified(client_->LeaveADEmergency(ctx, 2).Result).Code, "haproxy_unavailable");
  // Node 4 is both down and in emergency, so leaving emergency fails because the node cannot be
  // reached.
  Control({{"balancer", {{"available", true}}}, {"nodes", {{{"id", 4}, {"state", "down"}, {"ad_emergency", true}}}}});
  EXPECT_EQ(Classified(client_->LeaveADEmergency(ctx, 4).Result).Code, "node_unreachable");

  auto left = client_->LeaveADEmergency(ctx, 2);
  ASSERT_TRUE(left.Result) << left.Result.error().message();
  // A second request while the first is still running gets action_in_progress; 8.1 simulated
  // seconds later Nodes[1] is out of emergency.
  EXPECT_EQ(Classified(client_->LeaveADEmergency(ctx, 2).Result).Code, "action_in_progress");
  clock_.Advance(8100ms);
  EXPECT_FALSE(client_->GetSummary(ctx)->Nodes[1].ADEmergency);

  // An older cluster without the endpoint.
  Control({{"faults", {{{"route", "leave_ad_emergency"}, {"status", 404}, {"envelope", false}}}}});
  const ClassifiedError old = Classified(client_->LeaveADEmergency(ctx, 2).Result);
  EXPECT_EQ(old.Code, "not_supported");
  EXPECT_EQ(old.Kind, client::kKindBadResponse);
}

// ---- Behaviour switches ----------------------------------------------------------

TEST_F(SimClientTest, FaultSwitchesReachTheClientAsTheirFailureKinds) {
  // A status of 0 leaves the status unchecked; it is used where the connection drops before any
  // reply arrives.
  struct Case {
    const char* name;
    json fault;  // on the summary route
    std::string_view kind;
    std::string code;
    int status;
    std::string cause;  // empty: not checked
  };
  const Case cases[] = {
      {"conflict with code", {{"status", 409}, {"code", "busy"}, {"message", "try later"}},
       client::kKindConflict, "busy", 409, "try later"},
      {"404 with code", {{"status", 404}, {"code", "gone"}}, client::kKindConflict, "gone", 404, ""},
      {"404 envelope without code", {{"status", 404}}, client::kKindServerError, "", 404, "HTTP 404"},
      {"404 without envelope", {{"status", 404}, {"envelope", false}}, client::kKindBadResponse, "", 404,
       std::string(client::kCauseNoConsoleAPI)},
      {"failure sent with 200", {{"status", 200}, {"error_object", false}}, client::kKindServerError, "", 200,
       "HTTP 200"},
      {"400 envelope", {{"status", 400}, {"code", "bad_request"}}, client::kKindBadResponse, "bad_request",
       400, ""},
      {"403", {{"status", 403}, {"code", "denied"}}, client::kKindNotEntitled, "", 403,
       std::string(client::kCauseNotEntitled)},
      {"500 envelope", {{"status", 500}, {"code", "internal"}}, client::kKindServerError, "internal", 500, ""},
      {"502 HTML", {{"status", 502}, {"html", true}}, client::kKindServerError, "", 502,
       "server error (HTTP 502)"},
      {"raw text with 503", {{"status", 503}, {"body", "upstream down"}}, client::kKindServerError, "", 503,
       "server error (HTTP 503)"},
      {"HTML with 200", {{"html", true}}, client::kKindBadResponse, "", 200,
       std::string(client::kCauseUnreadable)},
      {"secret field", {{"apikey", true}}, client::kKindBadResponse, "", 200,
       std::string(client::kCauseSecretField)},
      {"fractional integer", {{"malformed", true}}, client::kKindBadResponse, "", 200,
       std::string(client::kCauseUnexpectedFormat)},
      {"oversized reply", {{"oversize", true}}, client::kKindBadResponse, "", 200,
       std::string(client::kCauseTooLarge)},
      {"connection dropped before the reply", {{"drop", "before_reply"}}, client::kKindUnreachable, "", 0, ""},
      {"connection dropped mid-body", {{"drop", "mid_body"}}, client::kKindUnreachable, "", 200, ""},
  };
  // Each fault is limited to one use on the summary route. The second GetSummary at the end of the
  // loop shows the fault is gone, so the cases do not leak into one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json fault = c.fault;
    fault["route"] = "summary";
    fault["times"] = 1;
    Control({{"faults", {fault}}});
    // A fresh connection: a client retries a request once when a reused
    // connection closes without an answer.
    client_->Close();
    const ClassifiedError e = Classified(client_->GetSummary(Context()));
    EXPECT_EQ(e.Kind, c.kind) << e.Cause;
    EXPECT_EQ(e.Code, c.code);
    if (c.status != 0) {
      EXPECT_EQ(e.Status, c.status);
    }
    if (!c.cause.empty()) {
      EXPECT_EQ(e.Cause, c.cause);
    }
    EXPECT_TRUE(client_->GetSummary(Context())) << "the fault applied once";
  }
}

TEST_F(SimClientTest, AReplyOfExactlyTheLimitIsAccepted) {
  // 8 * 1024 * 1024 is 8,388,608 bytes, the size the test name calls the limit. The "oversized
  // reply" case above expects kCauseTooLarge instead.
  Control({{"faults", {{{"route", "settings"}, {"pad_to", 8 * 1024 * 1024}}}}});
  EXPECT_TRUE(client_->GetSettings(Context()));
}

TEST_F(SimClientTest, SlowRoutesRunIntoTheClientTimeout) {
  // The 1500 ms delay on the events route is five times the 300 ms timeout of the quick client;
  // other routes carry no delay.
  Control({{"faults", {{{"route", "events"}, {"latency_ms", 1500}}}}});
  auto quick = Connect(300ms);
  const ClassifiedError e = Classified(quick->GetEvents(Context(), 0, 10));
  EXPECT_EQ(e.Kind, client::kKindUnreachable);
  EXPECT_EQ(e.Cause, client::kCauseTimeout);
  EXPECT_TRUE(quick->GetSummary(Context())) << "other routes answer at once";
}

TEST_F(SimClientTest, AnOlderClusterOffersFewerFeatures) {
  // A feature list of just "events" makes settings requests fail with kCauseNoConsoleAPI, while
  // events still work.
  Control({{"features", {"events"}}});
  auto session = client_->GetSession(Context());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Session.Features, std::vector<std::string>{"events"});
  EXPECT_TRUE(client_->GetEvents(Context(), 0, 10));
  const ClassifiedError e = Classified(client_->GetSettings(Context()));
  EXPECT_EQ(e.Kind, client::kKindBadResponse);
  EXPECT_EQ(e.Cause, client::kCauseNoConsoleAPI);
}

TEST_F(SimClientTest, RefusedAndRevokedCertificatesEndTheHandshakeWithAnAlert) {
  auto bob = ConnectAs(AccessFor("bob"));
  struct Case {
    const char* name;
    json command;
    bool aliceRefused;
    bool bobRefused;
  };
  // Control state carries over from one case to the next, so each case starts by undoing the
  // previous one: refuse_certs is turned off, or clear_revoked empties the revocations before new
  // ones are added.
  const Case cases[] = {
      {"every certificate", {{"refuse_certs", true}}, true, true},
      {"by user", {{"refuse_certs", false}, {"revoke", {{"users", {"bob"}}}}}, false, true},
      {"by certificate ID", {{"clear_revoked", true}, {"revoke", {{"certs", {aliceID_}}}}}, true, false},
      {"all forgiven", {{"clear_revoked", true}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control(c.command);
    // New connections only: the refusal happens in the handshake.
    client_->Close();
    bob->Close();
    // Both clients run in every case, so each row checks whom a command refuses and also whom it
    // leaves alone.
    for (auto [who, refused] : {std::pair{client_.get(), c.aliceRefused}, {bob.get(), c.bobRefused}}) {
      auto r = who->GetSummary(Context());
      if (refused) {
        const ClassifiedError e = Classified(r);
        EXPECT_EQ(e.Kind, client::kKindClientRejected) << e.Cause;
      } else {
        EXPECT_TRUE(r) << r.error().message();
      }
    }
  }
}

TEST_F(SimClientTest, ARevokedCertificateIsRefusedOnceItsKeptConnectionHasLivedItsLife) {
  // A connection life of 1 s; the handshake count is taken before the first request so that the
  // count below covers this client's connections.
  auto client = Connect(0ms, 1s);
  const uint64_t handshakes = sim_->Handshakes();
  ASSERT_TRUE(client->GetSummary(Context()));
  Control({{"revoke", {{"users", {"alice"}}}}});
  // The kept connection was verified before the revocation ...
  ASSERT_TRUE(client->GetSummary(Context()));
  // Exactly one new handshake across both requests shows that the second request reused the
  // connection verified before the revocation.
  ASSERT_EQ(sim_->Handshakes(), handshakes + 1) << "not a kept connection";
  // ... and, busy enough to stay open, ends with its life (whole seconds:
  // just over two at most).
  Result<model::Summary> r;
  // Polls every 200 ms in real time, for at most 4 s, until a request fails. The failure must come
  // from the revocation at the next handshake.
  const auto until = std::chrono::steady_clock::now() + 4s;
  do {
    std::this_thread::sleep_for(200ms);
    r = client->GetSummary(Context());
  } while (r && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(Classified(r).Kind, client::kKindClientRejected);
}

TEST_F(SimClientTest, CertificatesTheServiceCannotAcceptAreTurnedAway) {
  // An expired certificate is rejected in the handshake. A certificate with only the WEB right
  // connects but is then not entitled, and a client that trusts another authority refuses the
  // server itself.
  auto expired = ConnectAs(AccessFor("old", {"HA"}, Validity::Expired()));
  EXPECT_EQ(Classified(expired->GetSummary(Context())).Kind, client::kKindClientRejected);

  auto web = ConnectAs(AccessFor("web", {"WEB"}));
  EXPECT_EQ(Classified(web->GetSummary(Context())).Kind, client::kKindNotEntitled);

  auto foreign = Authority::Create("Some other cluster");
  ASSERT_TRUE(foreign);
  auto stranger = ClientFrom("127.0.0.1", sim_->Address().Port, bundle_.TLS, AuthorityOf(*foreign));
  EXPECT_EQ(Classified(stranger->GetSummary(Context())).Kind, client::kKindServerUntrusted);
}

TEST_F(SimClientTest, AFrozenClockHoldsTheFiguresUntilReleased) {
  // While the clock is frozen, five simulated seconds leave ObservedAtMs unchanged. After release,
  // 2 s more give frozen + 2000, not 7000, so the frozen time is not made up afterwards.
  Control({{"clock", "freeze"}});
  const int64_t frozen = client_->GetSummary(Context())->ObservedAtMs;
  clock_.Advance(5s);
  EXPECT_EQ(client_->GetSummary(Context())->ObservedAtMs, frozen);
  Control({{"clock", "release"}});
  clock_.Advance(2s);
  EXPECT_EQ(client_->GetSummary(Context())->ObservedAtMs, frozen + 2000);
}

TEST_F(SimClientTest, TheControlEndpointNeedsTheTokenOfTheStateFolder) {
  // ReadControl gets the control port and token from the state folder. The control file must be
  // readable and writable by its owner only.
  auto access = ReadControl(dir_ / "sim");
  ASSERT_TRUE(access) << access.error().message();
  EXPECT_EQ(std::filesystem::status(dir_ / "sim" / "control").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  httplib::Client control("127.0.0.1", access->Port);
  const httplib::Headers good = {{"Authorization", "Bearer " + access->Token}};
  const httplib::Headers bad = {{"Authorization", "Bearer " + std::string(64, '0')}};

  // A wrong token, or a GET with no header at all, both get 401, and RefuseAll stays off.
  auto refused = control.Post("/control", bad, R"({"refuse_certs": true})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(control.Get("/control")->status, 401);
  EXPECT_FALSE(sim_->faults().RefuseAll());

  // The unknown key "nodez" makes the whole command fail with 400; the valid refuse_certs in the
  // same command is not applied either.
  auto typo = control.Post("/control", good, R"({"refuse_certs": true, "nodez": []})", "application/json");
  ASSERT_TRUE(typo);
  EXPECT_EQ(typo->status, 400);
  EXPECT_FALSE(sim_->faults().RefuseAll()) << "nothing of a refused command applies";

  auto applied = control.Post("/control", good, R"({"nodes": [{"id": 3, "state": "down"}]})",
                              "application/json");
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->status, 200);
  EXPECT_EQ(client_->GetSummary(Context())->Nodes[2].State, "down");
  auto state = control.Get("/control", good);
  ASSERT_TRUE(state);
  EXPECT_EQ(json::parse(state->body)["state"]["clock"], "running");
}

TEST_F(SimClientTest, AScenarioPlaysItsStepsInTime) {
  // Step times are in seconds, and 4 is passed to ParseScenario along with the script. Boot then
  // starts a new simulator that plays it.
  auto scenario = ParseScenario(json::parse(R"({"steps": [
      {"at_s": 0, "control": {"nodes": [{"id": 1, "state": "partial", "reason": "scripted"}]}},
      {"at_s": 0.2, "control": {"features": ["events"]}}]})"),
                                4);
  ASSERT_TRUE(scenario) << scenario.error().message();
  Boot([&](SimOptions& o) { o.Script = *scenario; });
  // Waits in real time, polling every 20 ms for at most 10 s, until the second step's single
  // feature shows up. The first step's node state is then checked as well.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (client_->GetSession(Context())->Session.Features.size() != 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  auto summary = client_->GetSummary(Context());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Nodes[0].State, "partial");
  EXPECT_EQ(summary->Nodes[0].StateReason, "scripted");
  EXPECT_EQ(client_->GetSession(Context())->Session.Features, std::vector<std::string>{"events"});
}

// ---- The program ----------------------------------------------------------------

// A child process of the simulator program with its standard output on a pipe.
class Child {
 public:
  // Runs TARVOLIN_SIM_BINARY with its standard output going into the pipe's write end; the child
  // also closes its copy of the read end.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argStore = {TARVOLIN_SIM_BINARY};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv and envp point into argStore and envStore, so these vectors must stay alive until
    // posix_spawn returns.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end so that reads on out_ see end of file once the child
    // exits; otherwise Line would only ever stop at its deadline.
    close(fds[1]);
    out_ = fds[0];
  }
  // A child that was never waited for is killed and then reaped before the pipe is closed.
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(out_);
  }

  // The next line of output, or "" after `patience` or at its end.
  std::string Line(std::chrono::milliseconds patience = 20s) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{.fd = out_, .events = POLLIN, .revents = 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Returns the exit code, or 128 plus the signal number when a signal ended the child; SIGKILL,
  // for example, gives 137.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
};

TEST(SimProgramTest, TwoSimulatorsRunSideBySideAndStopCleanly) {
  testing::TempDir dir;
  struct Run {
    std::string name;
    std::unique_ptr<Child> serve;
    int port = 0;
  };
  std::vector<Run> runs;
  for (std::string name : {"east", "west"}) {
    Run r;
    r.name = name;
    r.serve = std::make_unique<Child>(std::vector<std::string>{
        "serve", "--state", (dir / name).string(), "--listen", "127.0.0.1:0", "--name", name, "--calm"});
    const std::string line = r.serve->Line();
    ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line;
    r.port = std::stoi(line.substr(line.rfind(':') + 1));
    runs.push_back(std::move(r));
  }
  EXPECT_NE(runs[0].port, runs[1].port);

  for (Run& r : runs) {
    SCOPED_TRACE(r.name);
    const auto p12 = dir / (r.name + ".p12");
    // The password reaches the issue command only through the environment. The command prints the
    // certificate ID as its first line, which must match the bundle's ID.
    Child issue({"issue", "--state", (dir / r.name).string(), "--user", "carol", "--out", p12.string()},
                {std::string("TARVOLIN_CERT_PASSWORD=") + kPassword});
    const std::string id = issue.Line();
    EXPECT_EQ(issue.Wait(), 0);
    certificates::Bundle b = LoadIssued(p12);
    ASSERT_EQ(b.Status, certificates::Status::kOK) << b.Reason;
    EXPECT_EQ(b.ID, id);
    EXPECT_EQ(b.Meta.ServerPort, r.port);
    auto c = ClientFrom(b.Meta.ServerAddress, b.Meta.ServerPort, b.TLS, b.ClusterCA);
    auto session = c->GetSession(Context());
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_EQ(session->Session.Cluster.Name, r.name);
    EXPECT_EQ(session->Session.Username, "carol");
  }

  // SIGTERM and SIGINT must both end a simulator with status 0. Each removes its listen file and
  // keeps its authority certificate.
  runs[0].serve->Signal(SIGTERM);
  runs[1].serve->Signal(SIGINT);
  for (Run& r : runs) {
    EXPECT_EQ(r.serve->Wait(), 0) << r.name;
    EXPECT_FALSE(std::filesystem::exists(dir / r.name / "listen")) << r.name;
    EXPECT_TRUE(std::filesystem::exists(dir / r.name / "ca.crt")) << r.name;
  }
}

TEST(SimProgramTest, IssueFailsWithoutARunningSimulatorOrWithAWrongCommandLine) {
  testing::TempDir dir;
  // With no simulator running in the folder, issue exits with 1; missing --user and --out gives
  // exit 2. In neither case is a bundle written.
  Child noRun({"issue", "--state", dir.path().string(), "--user", "a", "--out", (dir / "a.p12").string()},
              {std::string("TARVOLIN_CERT_PASSWORD=") + kPassword});
  EXPECT_EQ(noRun.Wait(), 1);
  Child usage({"issue", "--state", dir.path().string()});
  EXPECT_EQ(usage.Wait(), 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.p12"));
}

}  // namespace
}  // namespace tarvolin::sim
