// The API client against real TLS peers on loopback: an HTTPS server with
// canned replies, `openssl s_server` and nginx, with certificates made by the
// simulated cluster's issuer.
#include "client/checks.h"
#include "client/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/client_peers.h"
#include "integration/raw_tls_peer.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "model/wire.h"
#include "support/temp_dir.h"

namespace tarvolin::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CannedReply;
using testing::PeerTLS;
using testing::TestServer;

// The reply size limit under test: 8 × 1024 × 1024 = 8388608 bytes.
constexpr size_t kMiB8 = 8 * 1024 * 1024;
const std::string kSummaryPath = "/tarvolin/console/summary";

// nlohmann sorts object keys, so the compact text reads {"data":…,"error":null,"success":true}.
std::string Success(const json& data) {
  return json{{"success", true}, {"error", nullptr}, {"data", data}}.dump();
}
// An empty code or message leaves that key out, so tests can build envelopes that lack either;
// data stays null unless given.
std::string Failure(const std::string& code, const std::string& message,
                    const json& data = nullptr) {
  json error = json::object();
  if (!code.empty()) error["code"] = code;
  if (!message.empty()) error["message"] = message;
  return json{{"success", false}, {"error", error}, {"data", data}}.dump();
}

// Fixed values, so a decoded reply can be compared with a fresh SampleSummary() using ==.
model::Summary SampleSummary() {
  model::Summary s;
  s.ObservedAtMs = 1700000000000;
  s.LoadBalancer.Name = "lb1";
  model::Node n;
  n.ID = 3;
  n.Name = "proxy-3";
  n.State = "up";
  s.Nodes.push_back(n);
  return s;
}

// Certificates shared by every test: made once, since key generation is the
// slow part.
class ClientTest : public ::testing::Test {
 protected:
  // Runs once for the suite; static pointers hold the material every test shares until
  // TearDownTestSuite. A failed ASSERT here returns early and leaves the later pointers null.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // Two independent authorities: nothing issued by the foreign one may pass as the cluster's.
    auto cluster = sim::Authority::Create("Tarvolin Test Cluster CA");
    auto foreign = sim::Authority::Create("Foreign CA");
    ASSERT_TRUE(cluster && foreign);
    // The server's certificate names "localhost" only: every successful call
    // shows that the name check uses it rather than the dialled address.
    auto server = cluster->IssueServer(
        {.commonName = "localhost", .dnsNames = {"localhost"}, .ipAddresses = {}, .validity = {}});
    auto otherName = cluster->IssueServer({.commonName = "other.example",
                                           .dnsNames = {"other.example"},
                                           .ipAddresses = {"127.0.0.1"},
                                           .validity = {}});
    auto foreignServer = foreign->IssueServer();
    // The cluster's own certificate with an RSA key, which allows a key
    // exchange the server does not sign.
    auto rsaServer = cluster->IssueServer({.commonName = "localhost",
                                           .dnsNames = {"localhost"},
                                           .ipAddresses = {},
                                           .validity = {},
                                           .keyType = sim::KeyType::kRsa2048});
    // The console's own client certificate, sent by every client built through OptionsFor.
    auto access = cluster->IssueAccess();
    ASSERT_TRUE(server && otherName && foreignServer && rsaServer && access);
    // ca.crt also serves as the client CA that ServerTLS hands to peers by default.
    WriteAll(Path("ca.crt"), cluster->CertPEM());
    WriteAll(Path("foreign-ca.crt"), foreign->CertPEM());
    WritePair("server", *server);
    WritePair("other-name", *otherName);
    WritePair("foreign-server", *foreignServer);
    caDER_ = new std::string(cluster->CertDER());
    // Only the DER of the RSA certificate is kept; its key is written nowhere, which the raw TLS
    // peer case relies on.
    rsaServerDER_ = new std::string(rsaServer->certDER);
    access_ = new sim::Issued(*access);
  }
  static void TearDownTestSuite() {
    // Freed in reverse order of creation.
    delete access_;
    delete rsaServerDER_;
    delete caDER_;
    delete dir_;
  }

  static std::filesystem::path Path(const std::string& name) { return *dir_ / name; }
  static void WritePair(const std::string& stem, const sim::Issued& issued) {
    WriteAll(Path(stem + ".crt"), issued.certPEM);
    WriteAll(Path(stem + ".key"), issued.keyPEM);
  }
  static void WriteAll(const std::filesystem::path& p, std::string_view data) {
    testing::WriteAll(p, data);
  }
  // The cause of a fatal alert that is no refusal by the cluster.
  static std::string AlertCause(std::string_view name) {
    return "the server sent the TLS alert \"" + std::string(name) +
           "\" before this certificate was checked by the cluster";
  }
  // By default a peer presents the cluster-issued "localhost" certificate and trusts ca.crt for
  // client certificates, which accepts the console's access certificate; passing foreign-ca.crt
  // makes the peer refuse it.
  static PeerTLS ServerTLS(const std::string& stem = "server",
                           const std::string& clientCA = "ca.crt") {
    return {Path(stem + ".crt"), Path(stem + ".key"), Path(clientCA)};
  }

  // Target keeps the address exactly as given, without brackets, e.g. "::1:65535"; ClusterCA
  // carries only the DER.
  static Options OptionsFor(int port, const std::string& address = "127.0.0.1") {
    Options o;
    o.Address = address;
    o.Port = port;
    o.Certificate.Chain = {access_->certDER};
    o.Certificate.KeyPEM = access_->keyPEM;
    o.ClusterCA = certificates::Certificate{
        .DER = *caDER_, .PEM = "", .Subject = "", .NotBefore = {}, .NotAfter = {}};
    o.Target = address + ":" + std::to_string(port);
    return o;
  }
  // When Client::New refuses the options, this records a test failure with the error's message and
  // returns null.
  static std::shared_ptr<Client> NewClient(Options o) {
    auto c = Client::New(std::move(o));
    EXPECT_TRUE(c.has_value()) << c.error().message();
    return c ? *c : nullptr;
  }

  // The classified error of `r`, failing the test when there is none.
  template <class T>
  static ClassifiedError ErrorOf(const Result<T>& r) {
    if (r.has_value()) {
      ADD_FAILURE() << "the call succeeded";
      return {};
    }
    // AsClassified yields nothing for an error without a classification; such an error fails the
    // test with its message, and the default ClassifiedError returned in either failure case makes
    // the following EXPECT_EQs report plain mismatches.
    std::optional<ClassifiedError> c = AsClassified(r.error());
    if (!c) ADD_FAILURE() << "not classified: " << r.error().message();
    return c.value_or(ClassifiedError{});
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline std::string* caDER_ = nullptr;
  static inline std::string* rsaServerDER_ = nullptr;  // its key is thrown away
  static inline sim::Issued* access_ = nullptr;
};

TEST_F(ClientTest, NewRefusesMissingAuthorityAndUndialableAddresses) {
  // Without a cluster authority the options are refused before any address is checked.
  Options noCA = OptionsFor(8443);
  noCA.ClusterCA.reset();
  auto r = Client::New(std::move(noCA));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the certificate bundle does not contain the cluster authority");

  struct Case {
    std::string address;
    int port;
    std::string want;
  };
  // Ports 0, 65536 and 70000 lie outside 1–65535. The address is quoted with escapes in the
  // message, so the last row's quote and newline appear as \" and \n.
  const Case cases[] = {
      {"", 8443, "invalid cluster address \"\":8443"},
      {"10.0.0.1", 0, "invalid cluster address \"10.0.0.1\":0"},
      {"10.0.0.1", 65536, "invalid cluster address \"10.0.0.1\":65536"},
      {"a\"b\n", 70000, "invalid cluster address \"a\\\"b\\n\":70000"},
  };
  for (const Case& c : cases) {
    Options o = OptionsFor(c.port, c.address);
    auto got = Client::New(std::move(o));
    ASSERT_FALSE(got.has_value()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }

  // "::1" with port 65535 is accepted; the base URL always names localhost while Target keeps the
  // raw address.
  auto ok = Client::New(OptionsFor(65535, "::1"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)->base(), "https://localhost:65535");
  EXPECT_EQ((*ok)->Target(), "::1:65535");
}

TEST_F(ClientTest, RepliesAreJudgedByStatusAndEnvelope) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  // Serialized once, then used both inside envelopes and as a bare record.
  const std::string summary = model::ToJSON(SampleSummary()).dump();
  struct Case {
    std::string name;
    CannedReply reply;
    std::string kind;  // empty: success
    std::string cause, code;
  };
  // Each row pairs a canned reply with the expected classification; an empty kind means success.
  // The rows fix these rules: 403 gives not_entitled whatever the body, 404 counts as a conflict
  // only with a code, a 404 that is not JSON means the API is absent, and non-JSON or badly typed
  // 200 bodies give bad_response.
  const Case cases[] = {
      {"success", {200, Success(json::parse(summary))}, "", "", ""},
      {"403 with a failure envelope",
       {403, Failure("forbidden", "no")},
       "not_entitled",
       "this certificate is not entitled to the Tarvolin console on this server",
       ""},
      {"404 with a code",
       {404, Failure("unknown_node", "no such node")},
       "conflict",
       "no such node",
       "unknown_node"},
      {"404 without code", {404, Failure("", "gone")}, "server_error", "gone", ""},
      {"404 not JSON",
       {404, "not found", "text/plain"},
       "bad_response",
       "this cluster does not provide the Tarvolin console API",
       ""},
      {"200 with success false", {200, R"({"success":false})"}, "server_error", "HTTP 200", ""},
      {"502 HTML",
       {502, "<html><body>bad gateway</body></html>", "text/html"},
       "server_error",
       "server error (HTTP 502)",
       ""},
      {"500 envelope", {500, Failure("", "database down")}, "server_error", "database down", ""},
      {"400 envelope",
       {400, Failure("bad_request", "")},
       "bad_response",
       "HTTP 400",
       "bad_request"},
      {"409 envelope",
       {409, Failure("state_changed", "moved")},
       "conflict",
       "moved",
       "state_changed"},
      {"401 envelope", {401, Failure("", "who")}, "server_error", "who", ""},
      {"503 with success true", {503, Success(json::object())}, "server_error", "HTTP 503", ""},
      {"200 not JSON",
       {200, "<html></html>", "text/html"},
       "bad_response",
       "unreadable answer from the cluster",
       ""},
      {"200 success of the wrong type",
       {200, R"({"success":"yes","data":{}})"},
       "bad_response",
       "unreadable answer from the cluster",
       ""},
      {"200 without data",
       {200, R"({"success":true})"},
       "bad_response",
       "unexpected data format",
       ""},
      {"200 with data of the wrong shape",
       {200, Success(json{{"observed_at_ms", 1.5}})},
       "bad_response",
       "unexpected data format",
       ""},
      {"200 with null data", {200, Success(nullptr)}, "", "", ""},
  };
  for (const Case& c : cases) {
    // The same path is re-answered each turn, so every call sees only its own row's reply.
    server.Answer(kSummaryPath, c.reply);
    Result<model::Summary> got = client->GetSummary(Context());
    if (c.kind.empty()) {
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
      continue;
    }
    ClassifiedError err = ErrorOf(got);
    EXPECT_EQ(err.Kind, c.kind) << c.name;
    EXPECT_EQ(err.Cause, c.cause) << c.name;
    EXPECT_EQ(err.Code, c.code) << c.name;
    EXPECT_EQ(err.Status, c.reply.status) << c.name;
    EXPECT_EQ(got.error().message(), "refresh of the cluster state failed on 127.0.0.1:" +
                                         std::to_string(server.port()) + ": " + c.cause)
        << c.name;
  }

  server.Answer(kSummaryPath, {200, summary});
  // A bare record is not an envelope with data: its "success" is missing.
  EXPECT_EQ(ErrorOf(client->GetSummary(Context())).Cause, "HTTP 200");
  // The last call checks the decoded value itself, not only that it succeeded.
  server.Answer(kSummaryPath, {200, Success(json::parse(summary))});
  auto ok = client->GetSummary(Context());
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, SampleSummary());
}

TEST_F(ClientTest, ReplyOfEightMiBIsAcceptedAndOneByteMoreIsRefused) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  // Builds a success envelope of exactly total bytes. The compact frame
  // {"data":{"pad":""},"error":null,"success":true} is 47 bytes and its first "" is the pad value,
  // so inserting total − 47 x's between those quotes gives total bytes, for any total of at least
  // 47.
  const auto sized = [](size_t total) {
    const std::string frame = Success(json{{"pad", ""}});  // {"...":{"pad":""}}
    std::string body = frame;
    body.insert(body.find("\"\"") + 1, std::string(total - frame.size(), 'x'));
    return body;
  };
  // 8 MiB passes and 8 MiB + 1 fails, pinning the limit to exactly 8388608 bytes.
  for (const auto& [size, accepted] : {std::pair{kMiB8, true}, std::pair{kMiB8 + 1, false}}) {
    const std::string body = sized(size);
    ASSERT_EQ(body.size(), size);
    server.Answer("/tarvolin/console/big", {200, body});
    size_t padLength = 0;
    Result<void> got =
        client->Do(Context(), {.method = "GET",
                               .path = "/tarvolin/console/big",
                               .result = [&](const json& data) -> Result<void> {
                                 // The result callback sees the decoded data; a pad longer than
                                 // kMiB8 − 100 shows the whole body reached it.
                                 padLength = data["pad"].get_ref<const std::string&>().size();
                                 return {};
                               },
                               .label = "big"});
    if (accepted) {
      EXPECT_TRUE(got.has_value()) << got.error().message();
      EXPECT_GT(padLength, kMiB8 - 100);
    } else {
      ClassifiedError err = ErrorOf(got);
      EXPECT_EQ(err.Kind, "bad_response");
      EXPECT_EQ(err.Cause, "response larger than 8 MB");
      // The refusal keeps the status of the oversized reply.
      EXPECT_EQ(err.Status, 200);
    }
  }
}

TEST_F(ClientTest, QuotedApikeyAnywhereInDataIsRefused) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  const json summary = model::ToJSON(SampleSummary());
  struct Case {
    std::string name;
    json extra;
    bool refused;
  };
  // The refused rows hold "apikey" as a whole key or value, even nested in an array; the accepted
  // row has it only inside a longer key or a sentence.
  const Case cases[] = {
      {"nested key", json{{"deep", json::array({json{{"apikey", "s3cr3t"}}})}}, true},
      {"value", json{{"field", "apikey"}}, true},
      {"other words", json{{"apikeys", "x"}, {"note", "apikey rotated"}}, false},
  };
  for (const Case& c : cases) {
    json data = summary;
    // The extra field sits beside an otherwise valid summary, so any refusal comes from the secret
    // check alone.
    data["extra"] = c.extra;
    server.Answer(kSummaryPath, {200, Success(data)});
    Result<model::Summary> got = client->GetSummary(Context());
    if (!c.refused) {
      EXPECT_TRUE(got.has_value()) << c.name;
      continue;
    }
    ClassifiedError err = ErrorOf(got);
    EXPECT_EQ(err.Kind, "bad_response") << c.name;
    EXPECT_EQ(err.Cause, "the cluster sent a secret field (apikey); refused") << c.name;
  }
}

TEST_F(ClientTest, EmptyLabelReadsAsRequest) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  server.Answer("/tarvolin/console/x", {500, Failure("", "boom")});
  // A Call without a label appears as "request" in the message.
  Result<void> got = client->Do(Context(), {.method = "GET", .path = "/tarvolin/console/x"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "request failed on 127.0.0.1:" + std::to_string(server.port()) + ": boom");
}

TEST_F(ClientTest, OperationsSendTheirMethodPathBodyAndLabel) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  // Inputs whose JSON form must reach the server unchanged as request bodies.
  model::DistRuleInput rule{.Name = "Office",
                            .Enabled = true,
                            .Sources = {"10.0.0.0/8"},
                            .NodeIDs = {1, 2},
                            .SortOrder = 5};
  model::ActionRequest drain{.Action = "drain", .ExpectedState = "up", .ConfirmClusterStop = false};
  model::RequestFilters filters{
      .Node = "", .Client = "", .User = "bob", .Site = "", .Status = "5xx"};
  using Op = std::function<std::optional<Error>(const Client&)>;
  // Reduces any Result to an optional error, so one table can hold operations with different
  // result types.
  const auto err = [](const auto& r) -> std::optional<Error> {
    if (r) return std::nullopt;
    return r.error();
  };
  struct Case {
    std::string label;
    Op op;
    std::string method, path, query;
    json body;  // null: none sent
  };
  // Each row gives the label expected as What, the method, the path under /tarvolin/console/, the
  // exact raw query and the JSON body, null meaning none. The GetEvents rows expect a limit of 0
  // to become 200 and 9999 to be capped at 500; the GetRequests rows expect 5000 to be capped at
  // 1000, 0 raised to 1, after_ms sent only when non-zero and empty filters left out.
  const Case cases[] = {
      {"connection to the cluster", [&](const Client& c) { return err(c.GetSession(Context())); },
       "GET", "session", "", nullptr},
      {"refresh of the cluster state",
       [&](const Client& c) { return err(c.GetSummary(Context())); }, "GET", "summary", "",
       nullptr},
      {"refresh of the event journal",
       [&](const Client& c) { return err(c.GetEvents(Context(), 0, 0)); }, "GET", "events",
       "limit=200", nullptr},
      {"refresh of the event journal",
       [&](const Client& c) { return err(c.GetEvents(Context(), 1700000000000, 9999)); }, "GET",
       "events", "limit=500&since_ms=1700000000000", nullptr},
      {"real-time requests",
       [&](const Client& c) { return err(c.GetRequests(Context(), 0, 5000, filters)); }, "POST",
       "requests", "", json{{"max", 1000}, {"filters", {{"user", "bob"}, {"status", "5xx"}}}}},
      {"real-time requests",
       [&](const Client& c) { return err(c.GetRequests(Context(), 42, 0, {})); }, "POST",
       "requests", "", json{{"after_ms", 42}, {"max", 1}, {"filters", json::object()}}},
      {"load of the traffic history",
       [&](const Client& c) { return err(c.GetHistory(Context(), "24h")); }, "GET", "history",
       "range=24h", nullptr},
      {"refresh of the cluster settings",
       [&](const Client& c) { return err(c.GetSettings(Context())); }, "GET", "settings", "",
       nullptr},
      {"refresh of the node metrics",
       [&](const Client& c) { return err(c.GetNodeMetrics(Context(), 7)); }, "GET",
       "nodes/7/metrics", "", nullptr},
      {"refresh of the distribution rules",
       [&](const Client& c) { return err(c.GetDistribution(Context())); }, "GET", "distribution",
       "", nullptr},
      {"creation of the rule", [&](const Client& c) { return err(c.SaveRule(Context(), 0, rule)); },
       "POST", "distribution", "", model::ToJSON(rule)},
      {"update of the rule", [&](const Client& c) { return err(c.SaveRule(Context(), 12, rule)); },
       "PUT", "distribution/12", "", model::ToJSON(rule)},
      {"deletion of the rule", [&](const Client& c) { return err(c.DeleteRule(Context(), 12)); },
       "DELETE", "distribution/12", "", nullptr},
      {"move of the rule",
       [&](const Client& c) { return err(c.MoveRule(Context(), 12, MoveDirection::Up)); }, "POST",
       "distribution/12/move", "", json{{"direction", "up"}}},
      {"move of the rule",
       [&](const Client& c) { return err(c.MoveRule(Context(), 12, MoveDirection::Down)); }, "POST",
       "distribution/12/move", "", json{{"direction", "down"}}},
      {"application of the distribution rules",
       [&](const Client& c) { return err(c.ApplyDistribution(Context())); }, "POST",
       "distribution/apply", "", nullptr},
      {"refresh of the IT charter sessions",
       [&](const Client& c) { return err(c.GetITCharter(Context())); }, "GET", "itcharter", "",
       nullptr},
      {"Kerberos check", [&](const Client& c) { return err(c.RecheckKerberos(Context())); }, "POST",
       "kerberos/recheck", "", nullptr},
      {"drain of node 4",
       [&](const Client& c) { return err(c.NodeAction(Context(), 4, drain).Result); }, "POST",
       "nodes/4/action", "", model::ToJSON(drain)},
      {"leave of the Active Directory emergency of node 4",
       [&](const Client& c) { return err(c.LeaveADEmergency(Context(), 4).Result); }, "POST",
       "nodes/4/leave-ad-emergency", "", nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = "/tarvolin/console/" + c.path;
    // Every path answers 500, so each operation fails as server_error and one loop checks both its
    // label and what reached the server.
    server.Answer(path, {500, Failure("", "boom")});
    // Counting before and after shows that each operation sent exactly one request.
    const size_t before = server.Seen().size();
    std::optional<Error> got = c.op(*client);
    ASSERT_TRUE(got.has_value()) << c.label;
    std::optional<ClassifiedError> classified = AsClassified(*got);
    ASSERT_TRUE(classified.has_value()) << c.label;
    EXPECT_EQ(classified->What, c.label) << c.path;
    EXPECT_EQ(classified->Kind, "server_error") << c.path;

    const std::vector<testing::SeenRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), before + 1) << c.path;
    const testing::SeenRequest& req = seen.back();
    EXPECT_EQ(req.method, c.method) << c.path;
    EXPECT_EQ(req.path, path);
    EXPECT_EQ(req.query, c.query) << c.path;
    EXPECT_EQ(req.accept, "application/json") << c.path;
    // The Host header names localhost, matching the base URL, although the client dialled
    // 127.0.0.1.
    EXPECT_EQ(req.host, "localhost:" + std::to_string(server.port())) << c.path;
    // A call without a body sends neither a body nor a Content-Type.
    if (c.body.is_null()) {
      EXPECT_EQ(req.body, "") << c.path;
      EXPECT_EQ(req.contentType, "") << c.path;
    } else {
      EXPECT_EQ(json::parse(req.body), c.body) << c.path;
      EXPECT_EQ(req.contentType, "application/json") << c.path;
    }
  }
}

TEST_F(ClientTest, OperationsDecodeTheirReplies) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));

  model::Session session;
  session.APIVersion = 2;
  session.Username = "operator";
  session.Features = {"actions", "events"};
  server.Answer("/tarvolin/console/session", {200, Success(model::ToJSON(session))});
  auto gotSession = client->GetSession(Context());
  ASSERT_TRUE(gotSession.has_value()) << gotSession.error().message();
  EXPECT_EQ(gotSession->Session, session);
  EXPECT_GT(gotSession->Duration, std::chrono::steady_clock::duration::zero());

  model::DistRuleInput rule{
      .Name = "r", .Enabled = true, .Sources = {"10.0.0.1"}, .NodeIDs = {1}, .SortOrder = 0};
  // 4200000000 lies above the 32-bit signed range, so the created ID must come back intact as a
  // wider integer; an ID sent as the string "7" is refused.
  server.Answer("/tarvolin/console/distribution", {200, Success(json{{"id", 4200000000}})});
  auto created = client->SaveRule(Context(), 0, rule);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(*created, 4200000000);
  server.Answer("/tarvolin/console/distribution", {200, Success(json{{"id", "7"}})});
  EXPECT_EQ(ErrorOf(client->SaveRule(Context(), 0, rule)).Cause, "unexpected data format");
  // An update returns the rule's own ID whatever the reply holds.
  server.Answer("/tarvolin/console/distribution/12", {200, Success(json{{"id", 99}})});
  auto updated = client->SaveRule(Context(), 12, rule);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(*updated, 12);

  server.Answer("/tarvolin/console/distribution/apply", {200, Success(json{{"changed", true}})});
  auto applied = client->ApplyDistribution(Context());
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(applied->Changed);
}

TEST_F(ClientTest, NodeActionsReturnTheNodeTheClusterSeesOnFailure) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  model::Node node;
  node.ID = 4;
  node.Name = "proxy-4";
  node.State = "draining";
  const json conflictData = {{"node", model::ToJSON(node)}};
  model::ActionRequest drain{.Action = "drain", .ExpectedState = "up", .ConfirmClusterStop = false};
  struct Case {
    std::string name;
    CannedReply reply;
    std::string kind, code;
    bool node;
  };
  // ConflictNode is filled only when a conflict's data holds a readable node object; a null node,
  // a node given as a string or an HTML 500 leave it empty, while the error keeps the server's
  // code.
  const Case cases[] = {
      {"409 with the node",
       {409, Failure("state_changed", "node changed", conflictData)},
       "conflict",
       "state_changed",
       true},
      {"404 with a code and the node",
       {404, Failure("unknown_node", "gone", conflictData)},
       "conflict",
       "unknown_node",
       true},
      {"409 with a null node",
       {409, Failure("last_serving_node", "last", {{"node", nullptr}})},
       "conflict",
       "last_serving_node",
       false},
      {"409 with unreadable data",
       {409, Failure("state_changed", "x", {{"node", "up"}})},
       "conflict",
       "state_changed",
       false},
      {"500 HTML", {500, "<html></html>", "text/html"}, "server_error", "", false},
  };
  for (const Case& c : cases) {
    server.Answer("/tarvolin/console/nodes/4/action", c.reply);
    model::ActionOutcome got = client->NodeAction(Context(), 4, drain);
    ClassifiedError err = ErrorOf(got.Result);
    EXPECT_EQ(err.Kind, c.kind) << c.name;
    EXPECT_EQ(err.Code, c.code) << c.name;
    ASSERT_EQ(got.ConflictNode.has_value(), c.node) << c.name;
    if (c.node) {
      EXPECT_EQ(*got.ConflictNode, node) << c.name;
    }
  }

  // On success the outcome carries the decoded result and no ConflictNode.
  model::ActionResult result{
      .Action = "drain", .Applied = true, .Persistent = true, .Node = node, .ObservedAtMs = 5};
  server.Answer("/tarvolin/console/nodes/4/action", {200, Success(model::ToJSON(result))});
  model::ActionOutcome ok = client->NodeAction(Context(), 4, drain);
  ASSERT_TRUE(ok.Result.has_value()) << ok.Result.error().message();
  EXPECT_EQ(*ok.Result, result);
  EXPECT_FALSE(ok.ConflictNode.has_value());
}

TEST_F(ClientTest, LeavingADEmergencyOnClustersWithoutTheEndpointIsNotSupported) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  const std::string notSupported =
      "this cluster version cannot take a node out of Active Directory emergency mode "
      "(pelorinrest update needed)";
  struct Case {
    std::string name;
    CannedReply reply;
    std::string kind, code, cause;
  };
  // Any 404 and a 403 count as a missing endpoint with code not_supported while keeping their
  // kinds; a 409 or 500 passes the server's own code and message through.
  const Case cases[] = {
      {"404 page",
       {404, "404 page not found", "text/plain"},
       "bad_response",
       "not_supported",
       notSupported},
      {"404 envelope without code",
       {404, Failure("", "no route")},
       "bad_response",
       "not_supported",
       notSupported},
      {"403", {403, "forbidden", "text/plain"}, "not_entitled", "not_supported", notSupported},
      {"409 with a code",
       {409, Failure("node_unreachable", "agent down")},
       "conflict",
       "node_unreachable",
       "agent down"},
      {"500 without code", {500, Failure("", "boom")}, "server_error", "", "boom"},
  };
  for (const Case& c : cases) {
    server.Answer("/tarvolin/console/nodes/9/leave-ad-emergency", c.reply);
    ClassifiedError err = ErrorOf(client->LeaveADEmergency(Context(), 9).Result);
    EXPECT_EQ(err.Kind, c.kind) << c.name;
    EXPECT_EQ(err.Code, c.code) << c.name;
    EXPECT_EQ(err.Cause, c.cause) << c.name;
    EXPECT_EQ(err.Status, c.reply.status) << c.name;
    // The label carries the node ID of the call.
    EXPECT_EQ(err.What, "leave of the Active Directory emergency of node 9") << c.name;
  }
}

TEST_F(ClientTest, RefusedInputIsSentNowhere) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  const std::string target = "127.0.0.1:" + std::to_string(server.port());
  model::ActionRequest drain{.Action = "drain", .ExpectedState = "up", .ConfirmClusterStop = false};
  model::ActionRequest reboot{
      .Action = "reboot", .ExpectedState = "up", .ConfirmClusterStop = false};
  using Op = std::function<std::optional<Error>(const Client&)>;
  const auto err = [](const auto& r) -> std::optional<Error> {
    if (r) return std::nullopt;
    return r.error();
  };
  struct Case {
    std::string name;
    Op op;
    std::string what, cause, target;
  };
  // Every row is input the client must refuse before dialling: rule IDs -5, 1000000000 and 0, node
  // ID 0, range "2h", action "reboot" and status "5XX". Target is the server's address in every
  // row except the filter row, whose target is "console".
  const Case cases[] = {
      {"SaveRule -5", [&](const Client& c) { return err(c.SaveRule(Context(), -5, {})); },
       "rule update", "invalid rule id", target},
      {"SaveRule 1e9",
       [&](const Client& c) { return err(c.SaveRule(Context(), 1'000'000'000, {})); },
       "rule update", "invalid rule id", target},
      {"DeleteRule 0", [&](const Client& c) { return err(c.DeleteRule(Context(), 0)); },
       "rule deletion", "invalid rule id", target},
      {"MoveRule -1",
       [&](const Client& c) { return err(c.MoveRule(Context(), -1, MoveDirection::Up)); },
       "rule move", "invalid rule id", target},
      {"GetNodeMetrics 0", [&](const Client& c) { return err(c.GetNodeMetrics(Context(), 0)); },
       "node metrics", "invalid node id", target},
      {"GetHistory 2h", [&](const Client& c) { return err(c.GetHistory(Context(), "2h")); },
       "history", "invalid range 2h", target},
      {"NodeAction node 0",
       [&](const Client& c) { return err(c.NodeAction(Context(), 0, drain).Result); },
       "node action", "invalid node or action", target},
      {"NodeAction reboot",
       [&](const Client& c) { return err(c.NodeAction(Context(), 3, reboot).Result); },
       "node action", "invalid node or action", target},
      {"LeaveADEmergency 0",
       [&](const Client& c) { return err(c.LeaveADEmergency(Context(), 0).Result); },
       "leave of the Active Directory emergency of node 0", "invalid node id", target},
      {"GetRequests with 5XX",
       [&](const Client& c) {
         return err(
             c.GetRequests(Context(), 0, 10,
                           {.Node = "", .Client = "", .User = "", .Site = "", .Status = "5XX"}));
       },
       "request filter", "status filter must look like 404 or 5xx", "console"},
  };
  for (const Case& c : cases) {
    std::optional<Error> got = c.op(*client);
    ASSERT_TRUE(got.has_value()) << c.name;
    std::optional<ClassifiedError> e = AsClassified(*got);
    ASSERT_TRUE(e.has_value()) << c.name;
    EXPECT_EQ(e->Kind, "bad_response") << c.name;
    EXPECT_EQ(e->What, c.what) << c.name;
    EXPECT_EQ(e->Cause, c.cause) << c.name;
    EXPECT_EQ(e->Target, c.target) << c.name;
    // No reply exists, so Status stays 0.
    EXPECT_EQ(e->Status, 0) << c.name;
    // Only a refused filter carries a code: the console words it for the operator.
    EXPECT_EQ(e->Code, c.what == "request filter" ? kFilterBadStatus : std::string_view()) << c.name;
  }
  // Across all rows no request reached the server.
  EXPECT_TRUE(server.Seen().empty());
}

TEST_F(ClientTest, TransportFailuresAreClassifiedAgainstRealPeers) {
  const std::string untrusted = "the server certificate is not issued by this cluster's authority";
  const std::string refused =
      "the cluster refused this certificate (revoked, expired, or replaced)";
  struct Case {
    std::string name;
    PeerTLS tls;
    std::vector<std::string> args;
    std::string kind, cause;
  };
  // Rows with no client CA let s_server skip the client check, and rows with foreign-ca.crt refuse
  // the console's certificate. Where a peer is both untrusted and refusing, the table expects
  // server_untrusted, so the server's certificate is judged before the refusal counts. The TLS 1.0
  // and 1.1 rows set security level 0 so s_server will run those versions at all.
  const Case cases[] = {
      {"server from a foreign authority",
       {Path("foreign-server.crt"), Path("foreign-server.key"), {}},
       {},
       "server_untrusted",
       untrusted},
      {"server for another name",
       {Path("other-name.crt"), Path("other-name.key"), {}},
       {},
       "server_untrusted",
       untrusted},
      {"client refused in TLS 1.2",
       ServerTLS("server", "foreign-ca.crt"),
       {"-tls1_2"},
       "client_rejected",
       refused},
      {"client refused in TLS 1.3",
       ServerTLS("server", "foreign-ca.crt"),
       {"-tls1_3"},
       "client_rejected",
       refused},
      // Servers that answer the first message with an alert, or that hold a
      // certificate of the cluster's authority for another name, refuse
      // nothing of the cluster's.
      {"TLS 1.0 only",
       ServerTLS(),
       {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"},
       "unreachable",
       AlertCause("protocol_version")},
      {"TLS 1.1 only",
       ServerTLS(),
       {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"},
       "unreachable",
       AlertCause("protocol_version")},
      {"a cipher the console does not offer",
       ServerTLS(),
       {"-tls1_2", "-cipher", "NULL-SHA256:@SECLEVEL=0"},
       "unreachable",
       AlertCause("handshake_failure")},
      {"server for another name refusing in TLS 1.2",
       ServerTLS("other-name", "foreign-ca.crt"),
       {"-tls1_2"},
       "server_untrusted",
       untrusted},
      {"server for another name refusing in TLS 1.3",
       ServerTLS("other-name", "foreign-ca.crt"),
       {"-tls1_3"},
       "server_untrusted",
       untrusted},
      {"server from a foreign authority refusing",
       ServerTLS("foreign-server", "foreign-ca.crt"),
       {},
       "server_untrusted",
       untrusted},
  };
  for (const Case& c : cases) {
    // Each row gets its own directory and s_server, both gone when the row's scope ends.
    testing::TempDir peerDir;
    testing::OpenSSLServer peer(peerDir.path(), c.tls, c.args);
    // s_server's log is printed when it never reported a port.
    ASSERT_GT(peer.port(), 0) << c.name << ": " << peer.log();
    auto client = NewClient(OptionsFor(peer.port()));
    ClassifiedError err = ErrorOf(client->GetSummary(Context()));
    EXPECT_EQ(err.Kind, c.kind) << c.name;
    EXPECT_EQ(err.Cause, c.cause) << c.name;
    // Each failure happens before any HTTP reply, so Status stays 0.
    EXPECT_EQ(err.Status, 0) << c.name;
  }

  // A port nobody listens on.
  auto client = NewClient(OptionsFor(testing::FreePort()));
  ClassifiedError err = ErrorOf(client->GetSummary(Context()));
  EXPECT_EQ(err.Kind, "unreachable");
  EXPECT_EQ(err.Cause, "connection failed: Connection refused");
  EXPECT_EQ(err.Status, 0);
}

TEST_F(ClientTest, AlertsFromAServerThatProvedNothingAreNoRefusal) {
  using testing::kAlertFatal;
  using testing::TlsAlert;
  struct Case {
    std::string name;
    std::string reply, afterClient;
    std::string cause;
  };
  // Each row gives the bytes the peer sends in answer to the client's first message and, when not
  // empty, the bytes it sends after the client's next flight; the expected cause names the alert
  // that row pairs with its code.
  const Case cases[] = {
      {"handshake_failure to the first message", TlsAlert(kAlertFatal, 40), "",
       AlertCause("handshake_failure")},
      {"certificate_required to the first message", TlsAlert(kAlertFatal, 116), "",
       AlertCause("certificate_required")},
      {"bad_certificate to the first message", TlsAlert(kAlertFatal, 42), "",
       AlertCause("bad_certificate")},
      {"access_denied to the first message", TlsAlert(kAlertFatal, 49), "",
       AlertCause("access_denied")},
      {"an alert numbered like none", TlsAlert(kAlertFatal, 201), "", AlertCause("alert 201")},
      // The connection then ends without a word: the transport's own text.
      {"a warning to the first message", TlsAlert(testing::kAlertWarning, 42), "", ""},
      // The cluster's certificate is public; without its key the server
      // cannot sign a key exchange, so it picks one that needs no signature
      // and refuses the certificate the console then presents.
      {"the cluster's certificate without its key, refusing the console's",
       testing::Tls12RsaFlight(*rsaServerDER_), TlsAlert(kAlertFatal, 42),
       AlertCause("bad_certificate")},
  };
  for (const Case& c : cases) {
    // RawTlsPeer plays the row's bytes against the client; completed() at least 1 confirms the
    // exchange ran to its end, so the verdict covers the whole exchange.
    testing::RawTlsPeer peer(c.reply, c.afterClient);
    ASSERT_GT(peer.port(), 0) << c.name;
    auto client = NewClient(OptionsFor(peer.port()));
    ClassifiedError err = ErrorOf(client->GetSummary(Context()));
    // Every row is unreachable, never client_rejected, since none of these servers proved it holds
    // a certificate of the cluster.
    EXPECT_EQ(err.Kind, "unreachable") << c.name;
    // An empty expected cause means the transport's own text, which must not mention an alert.
    if (c.cause.empty()) {
      EXPECT_EQ(err.Cause.find("alert"), std::string::npos) << c.name << ": " << err.Cause;
    } else {
      EXPECT_EQ(err.Cause, c.cause) << c.name;
    }
    EXPECT_EQ(err.Status, 0) << c.name;
    EXPECT_GE(peer.completed(), 1) << c.name << ": the attack did not run to its end";
  }
}

TEST_F(ClientTest, SlowAndHalfRepliesAreUnreachable) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  Options o = OptionsFor(server.port());
  // A 150 ms limit against an 800 ms delay makes the first call time out before any reply.
  o.Timeout = 150ms;
  auto client = NewClient(std::move(o));
  const std::string body = Success(model::ToJSON(SampleSummary()));

  server.Answer(kSummaryPath, {.status = 200, .body = body, .delay = 800ms});
  ClassifiedError slow = ErrorOf(client->GetSummary(Context()));
  EXPECT_EQ(slow.Kind, "unreachable");
  EXPECT_EQ(slow.Cause, "no answer before the timeout");
  EXPECT_EQ(slow.Status, 0);

  // The second reply announces the whole body but sends half; the headers did arrive, so the error
  // keeps status 200 while the call still counts as unreachable, and since the cause is the
  // transport's text only its presence is checked.
  server.Answer(kSummaryPath, {.status = 200, .body = body, .cutAfter = body.size() / 2});
  ClassifiedError half = ErrorOf(client->GetSummary(Context()));
  EXPECT_EQ(half.Kind, "unreachable");
  EXPECT_EQ(half.Status, 200);
  EXPECT_FALSE(half.Cause.empty());
}

TEST_F(ClientTest, DefaultAndPerCallLimits) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  const std::string body = Success(model::ToJSON(SampleSummary()));
  // Every call on this path waits 600 ms for its answer.
  server.Answer(kSummaryPath, {.status = 200, .body = body, .delay = 600ms});
  const Call summary{.method = "GET",
                     .path = kSummaryPath,
                     .result = [](const json&) -> Result<void> { return {}; },
                     .label = "refresh of the cluster state"};

  // A zero limit in the options means 4 s: long enough for this reply.
  auto byDefault = NewClient(OptionsFor(server.port()));
  // The 600 ms delay fits within the default.
  EXPECT_TRUE(byDefault->GetSummary(Context()).has_value());

  Options shortOptions = OptionsFor(server.port());
  // 100 ms is shorter than the delay, so calls without their own limit time out.
  shortOptions.Timeout = 100ms;
  auto shortClient = NewClient(std::move(shortOptions));
  EXPECT_EQ(ErrorOf(shortClient->Do(Context(), summary)).Cause, "no answer before the timeout");
  Call slowCall = summary;
  // kSlowTimeout overrides the options' limit for this copy of the Call only.
  slowCall.limit = kSlowTimeout;
  EXPECT_TRUE(shortClient->Do(Context(), slowCall).has_value());
  // The per-call limit holds for that call only.
  EXPECT_EQ(ErrorOf(shortClient->Do(Context(), summary)).Cause, "no answer before the timeout");
  // The caller's deadline still wins over a longer limit.
  EXPECT_EQ(ErrorOf(byDefault->Do(Context().WithTimeout(100ms), slowCall)).Cause,
            "no answer before the timeout");
}

TEST_F(ClientTest, CancellingTheCallerEndsTheCall) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  server.Answer(kSummaryPath,
                {.status = 200, .body = Success(model::ToJSON(SampleSummary())), .delay = 1500ms});
  Options o = OptionsFor(server.port());
  // With a 60 s limit and a 1.5 s delay, only cancellation can end the call early.
  o.Timeout = 60s;
  auto client = NewClient(std::move(o));
  StopSource stop;
  // The canceller waits until Seen shows the request, so the stop hits a call already in flight.
  std::jthread canceller([&] {
    // Cancel once the request has reached the server.
    while (server.Seen().empty()) std::this_thread::sleep_for(5ms);
    stop.request_stop();
  });
  ClassifiedError err = ErrorOf(client->GetSummary(Context(stop.get_token())));
  EXPECT_EQ(err.Kind, "unreachable");
  EXPECT_EQ(err.Cause, "call cancelled");

  // An already cancelled context sends nothing.
  const size_t seen = server.Seen().size();
  // The token is already stopped, so the call fails without sending; the unchanged Seen size shows
  // nothing new arrived.
  EXPECT_EQ(ErrorOf(client->GetSummary(Context(stop.get_token()))).Cause, "call cancelled");
  EXPECT_EQ(server.Seen().size(), seen);
}

TEST_F(ClientTest, IPv6AddressIsDialledInBracketsWhileTheURLNamesLocalhost) {
  // The server binds to ::1 only, so the call succeeds only if the client dials the IPv6 address;
  // the Host header must still read localhost.
  TestServer server(ServerTLS(), "::1");
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port(), "::1"));
  server.Answer(kSummaryPath, {200, Success(model::ToJSON(SampleSummary()))});
  auto got = client->GetSummary(Context());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(server.Seen().size(), 1u);
  EXPECT_EQ(server.Seen()[0].host, "localhost:" + std::to_string(server.port()));
}

// Sets environment variables for the life of the scope.
class ScopedEnv {
 public:
  // Saves each variable's prior value, or its absence, before setting it; a null optional unsets
  // the variable.
  ScopedEnv(const std::vector<std::pair<std::string, std::optional<std::string>>>& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // Restores the saved variables in the order they were saved, unsetting those that were absent
  // before.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ClientTest, ProxyVariablesOfTheEnvironmentPlayNoPart) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  // The proxy points at a port nobody listens on, so a client using it would fail to connect;
  // removing no_proxy leaves nothing exempting loopback.
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(testing::FreePort());
  ScopedEnv env({{"https_proxy", deadProxy},
                 {"HTTPS_PROXY", deadProxy},
                 {"all_proxy", deadProxy},
                 {"ALL_PROXY", deadProxy},
                 {"no_proxy", std::nullopt},
                 {"NO_PROXY", std::nullopt}});
  auto client = NewClient(OptionsFor(server.port()));
  server.Answer(kSummaryPath, {200, Success(model::ToJSON(SampleSummary()))});
  auto got = client->GetSummary(Context());
  EXPECT_TRUE(got.has_value()) << got.error().message();
}

TEST_F(ClientTest, ConnectionsAreReusedUntilClose) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  server.Answer(kSummaryPath, {200, Success(model::ToJSON(SampleSummary()))});
  // Five calls in a row must share one connection.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->GetSummary(Context()).has_value());
  EXPECT_EQ(server.Connections(), 1u);
  // Close drops the pooled connection, so the next call opens a second one.
  client->Close();
  ASSERT_TRUE(client->GetSummary(Context()).has_value());
  EXPECT_EQ(server.Connections(), 2u);
}

TEST_F(ClientTest, AConnectionIsReusedOnlyUntilItsLifeEnds) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  Options o = OptionsFor(server.port());
  // With a 1 s life and calls every 100 ms for 2.5 s, about 25 calls, the connection is never idle
  // yet must be replaced at least once, while still carrying several calls each.
  o.ConnectionLife = 1s;
  auto client = NewClient(std::move(o));
  server.Answer(kSummaryPath, {200, Success(model::ToJSON(SampleSummary()))});
  ASSERT_TRUE(client->GetSummary(Context()).has_value());
  ASSERT_TRUE(client->GetSummary(Context()).has_value());
  EXPECT_EQ(server.Connections(), 1u) << "a young connection is reused";
  // Never idle for long, the connection still ends with its life (counted in
  // whole seconds, so more than two must pass).
  int calls = 2;
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(client->GetSummary(Context()).has_value());
    ++calls;
  }
  EXPECT_GE(server.Connections(), 2u);
  EXPECT_LT(server.Connections(), static_cast<size_t>(calls)) << "reuse goes on within the life";
}

TEST_F(ClientTest, ManyThreadsShareOneClient) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  auto client = NewClient(OptionsFor(server.port()));
  server.Answer(kSummaryPath, {200, Success(model::ToJSON(SampleSummary()))});
  constexpr int kThreads = 6;
  constexpr int kCalls = 8;
  std::atomic<int> succeeded{0};
  {
    // Leaving this scope joins every jthread before the count is checked.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          auto got = client->GetSummary(Context());
          // Only replies equal to the sample summary count as successes.
          if (got && *got == SampleSummary()) ++succeeded;
        }
      });
    }
  }
  // 6 × 8 = 48 calls, all expected to succeed.
  EXPECT_EQ(succeeded.load(), kThreads * kCalls);
  // Each connection carried more than one call.
  EXPECT_LT(server.Connections(), static_cast<size_t>(kThreads * kCalls));
}

TEST_F(ClientTest, QuietCallsLogAtDebugWithoutTheErrorAndLoudOnesAtWarnWithIt) {
  TestServer server(ServerTLS());
  ASSERT_TRUE(server.ok());
  testing::TempDir logDir;
  auto logger = logs::Logger::New(logDir.path(), logs::Level::Debug);
  ASSERT_TRUE(logger.has_value());
  Options o = OptionsFor(server.port());
  o.Logger = *logger;
  auto client = NewClient(std::move(o));
  // Both paths fail with the same conflict, so only the operation decides the log level.
  server.Answer(kSummaryPath, {409, Failure("state_changed", "moved")});
  server.Answer("/tarvolin/console/session", {409, Failure("state_changed", "moved")});
  ASSERT_FALSE(client->GetSummary(Context()).has_value());  // quiet
  ASSERT_FALSE(client->GetSession(Context()).has_value());  // loud
  server.Answer("/tarvolin/console/session", {200, Success(json::object())});
  ASSERT_TRUE(client->GetSession(Context()).has_value());
  // The logger is closed before its file is read.
  ASSERT_TRUE((*logger)->Close().has_value());

  std::vector<std::string> calls;
  std::istringstream lines(testing::ReadAll(logDir / "console.log"));
  for (std::string line; std::getline(lines, line);) {
    // Only call records are kept, in the order written.
    if (line.find(" msg=call ") != std::string::npos) calls.push_back(line);
  }
  ASSERT_EQ(calls.size(), 3u);
  const std::string target = "127.0.0.1:" + std::to_string(server.port());
  struct Want {
    std::string level, route, outcome;
    bool errorPair;
  };
  // Rows in call order: the failed summary logs at debug without an error pair, the failed session
  // at warn with one, and the successful session at info.
  const Want wants[] = {
      {"debug", "/tarvolin/console/summary", "conflict:state_changed", false},
      {"warn", "/tarvolin/console/session", "conflict:state_changed", true},
      {"info", "/tarvolin/console/session", "ok", false},
  };
  for (size_t i = 0; i < 3; ++i) {
    const std::string& line = calls[i];
    const Want& w = wants[i];
    // The fixed pairs must appear in this order up to duration_ms, whose value varies; the outcome
    // must come after it.
    const std::string pairs = " level=" + w.level + " msg=call method=GET route=" + w.route +
                              " target=" + target + " duration_ms=";
    EXPECT_NE(line.find(pairs), std::string::npos) << line;
    const size_t outcome = line.find(" outcome=" + w.outcome);
    EXPECT_NE(outcome, std::string::npos) << line;
    EXPECT_GT(outcome, line.find(" duration_ms=")) << line;
    EXPECT_EQ(line.find(" error=") != std::string::npos, w.errorPair) << line;
  }
  // The warn line's error repeats the full message, using the session's label "connection to the
  // cluster".
  EXPECT_NE(calls[1].find("error=\"connection to the cluster failed on " + target + ": moved\""),
            std::string::npos)
      << calls[1];
}

TEST_F(ClientTest, NginxPagesMeetTheRulesForRepliesThatAreNotJSON) {
  // Skips when nginx is at none of the paths Binary tries.
  if (!testing::NginxServer::Binary()) GTEST_SKIP() << "nginx is not installed";
  testing::TempDir nginxDir;
  testing::NginxServer nginx(nginxDir.path(), ServerTLS());
  ASSERT_GT(nginx.port(), 0) << nginx.error();
  auto client = NewClient(OptionsFor(nginx.port()));
  struct Case {
    std::string path;
    std::string kind, cause;
    int status;
  };
  // nginx answers with its own HTML pages: 403 and 502 by exact path, and 404 for the summary path
  // through location /.
  const Case cases[] = {
      {"/tarvolin/console/forbidden", "not_entitled",
       "this certificate is not entitled to the Tarvolin console on this server", 403},
      {"/tarvolin/console/summary", "bad_response",
       "this cluster does not provide the Tarvolin console API", 404},
      {"/tarvolin/console/gateway", "server_error", "server error (HTTP 502)", 502},
  };
  for (const Case& c : cases) {
    ClassifiedError err = ErrorOf(client->Do(
        Context(), {.method = "GET", .path = c.path, .label = "refresh of the cluster state"}));
    EXPECT_EQ(err.Kind, c.kind) << c.path;
    EXPECT_EQ(err.Cause, c.cause) << c.path;
    EXPECT_EQ(err.Status, c.status) << c.path;
  }
  // The leave-ad-emergency path falls to nginx's 404, which the client reports as not_supported.
  ClassifiedError leave = ErrorOf(client->LeaveADEmergency(Context(), 2).Result);
  EXPECT_EQ(leave.Kind, "bad_response");
  EXPECT_EQ(leave.Code, "not_supported");
  EXPECT_EQ(leave.Status, 404);
}

}  // namespace
}  // namespace tarvolin::client
