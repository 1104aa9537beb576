// Input checks of the client and the pure parts of its failure handling: no
// network here.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/checks.h"
#include "client/connection_pool.h"
#include "client/envelope.h"
#include "client/tls_progress.h"
#include "client/transport_error.h"

namespace tarvolin::client {
namespace {

// Builds n copies of unit. The rows use it at length limits, and because "é" takes two bytes in
// UTF-8, Repeat("é", n) is n characters but 2n bytes.
std::string Repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Each row says whether each of the three value sets accepts one text. Matching is exact and
// case-sensitive, so "Drain" and "1H" fail everywhere, "12h" is no history range, and
// "leave_ad_emergency" passes only as a console action.
TEST(ClientChecksTest, ValueSetsHoldExactlyTheirMembers) {
  struct Case {
    std::string_view text;
    bool action, consoleAction, range;
  };
  const Case cases[] = {
      {"drain", true, true, false},
      {"disable", true, true, false},
      {"enable", true, true, false},
      {"out_of_service", true, true, false},
      {"leave_ad_emergency", false, true, false},
      {"Drain", false, false, false},
      {"", false, false, false},
      {"1h", false, false, true},
      {"6h", false, false, true},
      {"24h", false, false, true},
      {"12h", false, false, false},
      {"1H", false, false, false},
  };
  // Streaming c.text names the failing row in the message, because all rows share one test.
  for (const Case& c : cases) {
    EXPECT_EQ(ValidAction(c.text), c.action) << c.text;
    EXPECT_EQ(ValidConsoleAction(c.text), c.consoleAction) << c.text;
    EXPECT_EQ(ValidHistoryRange(c.text), c.range) << c.text;
  }
}

// Both ends of the range are probed from each side: 1 and 999,999,999 pass, while a negative
// value, 0 and 1,000,000,000 fail.
TEST(ClientChecksTest, RuleIDsRunFromOneToNineHundredNinetyNineMillion) {
  EXPECT_FALSE(validRuleID(-5));
  EXPECT_FALSE(validRuleID(0));
  EXPECT_TRUE(validRuleID(1));
  EXPECT_TRUE(validRuleID(999'999'999));
  EXPECT_FALSE(validRuleID(1'000'000'000));
}

// The rows trace the query. A limit of 0 or -7 falls back to 200, 1 and 500 are kept, and 9999
// becomes 500. A since of 0 or -1 is left out. 1700000000123 is added as since_ms after limit, so
// the keys come out in alphabetical order.
TEST(ClientChecksTest, EventsQueryClampsTheLimitAndSortsItsKeys) {
  struct Case {
    int64_t since;
    int limit;
    std::string want;
  };
  const Case cases[] = {
      {0, 0, "limit=200"},
      {0, -7, "limit=200"},
      {0, 1, "limit=1"},
      {0, 500, "limit=500"},
      {0, 9999, "limit=500"},
      {-1, 50, "limit=50"},
      {1700000000123, 50, "limit=50&since_ms=1700000000123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventsQuery(c.since, c.limit), c.want) << c.since << " " << c.limit;
  }
}

// Values above 1000 drop to 1000 and values below 1 rise to 1. For example, 5000 gives 1000, -3
// gives 1 and 37 is unchanged.
TEST(ClientChecksTest, RequestsMaxIsClampedToOneThousand) {
  EXPECT_EQ(ClampRequestsMax(5000), 1000);
  EXPECT_EQ(ClampRequestsMax(1000), 1000);
  EXPECT_EQ(ClampRequestsMax(37), 37);
  EXPECT_EQ(ClampRequestsMax(0), 1);
  EXPECT_EQ(ClampRequestsMax(-3), 1);
}

// The length limit counts characters: 128 "é" (256 bytes) passes while 129 fails. The status
// filter takes "404", "5xx" and "1xx" but refuses uppercase "XX", "600", two or four digits, "40x"
// and a trailing newline. A 129-character status is refused for its length, not its pattern.
TEST(ClientChecksTest, FiltersAreCountedInCharactersAndStatusFollowsItsPattern) {
  const std::string accented128 = Repeat("é", 128);  // 256 bytes
  const std::string accented129 = Repeat("é", 129);
  struct Case {
    std::string name;
    std::string node, client, user, site, status;
    std::string wantCause;  // empty: accepted
  };
  const Case cases[] = {
      {"all empty", "", "", "", "", "", ""},
      {"status 404", "", "", "", "", "404", ""},
      {"status 5xx", "", "", "", "", "5xx", ""},
      {"status 1xx", "", "", "", "", "1xx", ""},
      {"status 5XX", "", "", "", "", "5XX", "status filter must look like 404 or 5xx"},
      {"status 600", "", "", "", "", "600", "status filter must look like 404 or 5xx"},
      {"status 40", "", "", "", "", "40", "status filter must look like 404 or 5xx"},
      {"status 4044", "", "", "", "", "4044", "status filter must look like 404 or 5xx"},
      {"status 40x", "", "", "", "", "40x", "status filter must look like 404 or 5xx"},
      {"status with newline", "", "", "", "", "404\n", "status filter must look like 404 or 5xx"},
      {"128 accented letters", accented128, "", "", "", "", ""},
      {"129 accented letters", accented129, "", "", "", "",
       "node filter longer than 128 characters"},
      {"128 ascii", "", Repeat("a", 128), "", "", "", ""},
      {"129 ascii client", "", Repeat("a", 129), "", "", "",
       "client filter longer than 128 characters"},
      {"129 user", "", "", Repeat("u", 129), "", "", "user filter longer than 128 characters"},
      {"129 site", "", "", "", Repeat("s", 129), "", "site filter longer than 128 characters"},
      {"129 status", "", "", "", "", Repeat("4", 129), "status filter longer than 128 characters"},
  };
  for (const Case& c : cases) {
    // Every row sets at most one bad filter, so the expected cause names exactly that filter.
    Result<void> got = ValidateFilters(c.node, c.client, c.user, c.site, c.status);
    if (c.wantCause.empty()) {
      // gtest builds a streamed message only when the expectation fails, so error() is read only
      // when there is an error.
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
      continue;
    }
    // An ASSERT failure ends the whole test, not just this row, so later rows go unchecked after
    // it.
    ASSERT_FALSE(got.has_value()) << c.name;
    // Filter refusals are classified errors with a fixed Kind, What and Target and a Status of 0.
    // Only the Cause text and the Code differ between rows.
    std::optional<ClassifiedError> err = AsClassified(got.error());
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->Kind, "bad_response") << c.name;
    EXPECT_EQ(err->What, "request filter") << c.name;
    EXPECT_EQ(err->Target, "console") << c.name;
    EXPECT_EQ(err->Cause, c.wantCause) << c.name;
    EXPECT_EQ(err->Status, 0) << c.name;
    // The code tells the console which of its own words to use.
    EXPECT_EQ(err->Code, c.wantCause.starts_with("status filter must") ? kFilterBadStatus : kFilterTooLong)
        << c.name;
  }
}

// The checks run in a fixed order: name, then sources, then nodes, then order. A row with several
// bad fields expects the earliest one. The rows bound the name at 64 characters, with no tab or C1
// control. Sources run from 1 to 1024 non-blank entries of at most 64 bytes, with no inner space
// or quote. Nodes run from 1 to 256 IDs within 1..999,999,999. The order runs from 0 to 1,000,000.
TEST(ClientChecksTest, ValidateRuleChecksNameSourcesNodesAndOrderInThatOrder) {
  const std::vector<std::string> oneSource = {"10.0.0.0/8"};
  const std::vector<int64_t> oneNode = {1};
  // These vectors sit at, and one past, the source and node count limits.
  std::vector<std::string> sources1024(1024, "10.1.2.3");
  std::vector<std::string> sources1025(1025, "10.1.2.3");
  std::vector<int64_t> nodes256(256, 7);
  std::vector<int64_t> nodes257(257, 7);
  struct Case {
    std::string name;
    std::string ruleName;
    std::vector<std::string> sources;
    std::vector<int64_t> nodes;
    int order;
    std::string want;  // empty: accepted
  };
  const Case cases[] = {
      {"plain rule", "Office", oneSource, oneNode, 10, ""},
      {"name of spaces", "   ", oneSource, oneNode, 0, "name"},
      {"name of 64 letters", Repeat("n", 64), oneSource, oneNode, 0, ""},
      {"name of 64 accented letters", Repeat("é", 64), oneSource, oneNode, 0, ""},
      {"name of 65 letters", Repeat("n", 65), oneSource, oneNode, 0, "name"},
      {"name with a tab inside", "Off\tice", oneSource, oneNode, 0, "name"},
      {"name with a C1 control", "Off\xC2\x85ice", oneSource, oneNode, 0, "name"},
      {"bad name wins over bad sources", "", {}, {}, -1, "name"},
      {"sources of empty lines", "r", {"", "  ", "\t"}, oneNode, 0, "sources"},
      {"no sources", "r", {}, oneNode, 0, "sources"},
      {"1024 sources", "r", sources1024, oneNode, 0, ""},
      {"1025 sources", "r", sources1025, oneNode, 0, "sources"},
      {"source with trailing space", "r", {"10.0.0.1 "}, oneNode, 0, ""},
      {"source with inner space", "r", {"10.0.0.1 - 10.0.0.9"}, oneNode, 0, "sources"},
      {"source with a double quote", "r", {"10.0.0.1\""}, oneNode, 0, "sources"},
      {"source with a single quote", "r", {"'10.0.0.1"}, oneNode, 0, "sources"},
      {"source of 64 bytes", "r", {Repeat("1", 64)}, oneNode, 0, ""},
      {"source of 65 bytes", "r", {Repeat("1", 65)}, oneNode, 0, "sources"},
      {"bad sources win over bad nodes", "r", {"a b"}, {}, 0, "sources"},
      {"no nodes", "r", oneSource, {}, 0, "nodes"},
      {"256 nodes", "r", oneSource, nodes256, 0, ""},
      {"257 nodes", "r", oneSource, nodes257, 0, "nodes"},
      {"node 0", "r", oneSource, {1, 0}, 0, "nodes"},
      {"node 999999999", "r", oneSource, {999'999'999}, 0, ""},
      {"node 1000000000", "r", oneSource, {1'000'000'000}, 0, "nodes"},
      {"order 1000000", "r", oneSource, oneNode, 1'000'000, ""},
      {"order 1000001", "r", oneSource, oneNode, 1'000'001, "order"},
      {"order -1", "r", oneSource, oneNode, -1, "order"},
  };
  for (const Case& c : cases) {
    // Here the error message is just the name of the failing field. Unlike filter refusals,
    // AsClassified must find no classification in these errors.
    Result<model::DistRuleInput> got = ValidateRule(c.ruleName, true, c.sources, c.nodes, c.order);
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
      EXPECT_FALSE(AsClassified(got.error()).has_value()) << c.name;
    }
  }
}

// Cleaning trims the name of surrounding whitespace, including U+00A0 and a newline. Blank source
// lines are dropped and each kept source is trimmed, including a trailing carriage return. The
// order of sources and node IDs is kept, and Enabled false is carried through unchanged.
TEST(ClientChecksTest, ValidateRuleReturnsTheCleanedRule) {
  Result<model::DistRuleInput> got = ValidateRule(
      "\u00A0 Office \n", false, {" 10.0.0.0/8 ", "", "  ", "10.1.1.1-10.1.1.9\r"}, {3, 4}, 0);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->Name, "Office");
  EXPECT_FALSE(got->Enabled);
  EXPECT_EQ(got->Sources, (std::vector<std::string>{"10.0.0.0/8", "10.1.1.1-10.1.1.9"}));
  EXPECT_EQ(got->NodeIDs, (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(got->SortOrder, 0);
}

// Letters, digits and "-_.~" pass unchanged and a space becomes "+". Every other byte becomes %XX
// in uppercase hex, one per UTF-8 byte, so "é" becomes "%C3%A9".
TEST(ClientChecksTest, QueryEscapeKeepsUnreservedCharactersOnly) {
  EXPECT_EQ(QueryEscape("24h"), "24h");
  EXPECT_EQ(QueryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(QueryEscape("-_.~"), "-_.~");
}

// shortCause keeps the text after the last ": ", and "https:" does not count because no space
// follows it. A text holding "dial tcp" is prefixed with "connection failed: ". A text with no
// separator, or with nothing after the last one, is returned whole.
TEST(ClientTransportTest, ShortCauseKeepsTheLastPartAndNamesDialFailures) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"GET \"https://localhost:1/x\": dial tcp 127.0.0.1:1: connect: Connection refused",
       "connection failed: Connection refused"},
      {"GET \"https://localhost:1/x\": transfer closed with 10 bytes remaining",
       "transfer closed with 10 bytes remaining"},
      {"no separator here", "no separator here"},
      {"ends with separator: ", "ends with separator: "},
      {"dial tcp without separator", "dial tcp without separator"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortCause(c.text), c.want) << c.text;
}

// Precedence is serverUntrusted, then certificateRefused, then a named alert, then timedOut. With
// none of these set, kind is "unreachable" and the cause is shortCause of text. An alert that is
// not a refusal still outranks the timeout, so the cause names the alert through AlertName.
TEST(ClientTransportTest, ClassificationPrefersTrustThenAlertThenTimeout) {
  struct Case {
    std::string name;
    TransportError err;
    std::string kind, cause;
  };
  const Case cases[] = {
      {"untrusted and refused",
       {.serverUntrusted = true, .certificateRefused = true, .alert = 42, .timedOut = true,
        .text = "x: y"},
       "server_untrusted",
       "the server certificate is not issued by this cluster's authority"},
      {"refused and timed out",
       {.certificateRefused = true, .alert = 44, .timedOut = true, .text = "x: y"},
       "client_rejected",
       "the cluster refused this certificate (revoked, expired, or replaced)"},
      {"an alert that refuses nothing, and timed out",
       {.alert = 40, .timedOut = true, .text = "x: y"},
       "unreachable",
       "the server sent the TLS alert \"handshake_failure\" before this certificate was checked "
       "by the cluster"},
      {"timed out", {.timedOut = true, .text = "x: y"}, "unreachable",
       "no answer before the timeout"},
      {"other",
       {.text = "GET \"u\": dial tcp 1.2.3.4:5: connect: No route to host"},
       "unreachable",
       "connection failed: No route to host"},
  };
  for (const Case& c : cases) {
    TransportClass got = classifyTransport(c.err);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.cause, c.cause) << c.name;
  }
}

// Known alert descriptions map to their protocol names. Any other value is written as "alert "
// plus its number, for example 1 gives "alert 1" and 255 gives "alert 255".
TEST(ClientTransportTest, AlertsAreNamedAsTheProtocolNamesThem) {
  const std::pair<int, std::string> cases[] = {
      {0, "close_notify"},          {40, "handshake_failure"}, {42, "bad_certificate"},
      {44, "certificate_revoked"},  {48, "unknown_ca"},        {49, "access_denied"},
      {70, "protocol_version"},     {116, "certificate_required"},
      {120, "no_application_protocol"}, {1, "alert 1"},        {255, "alert 255"},
  };
  for (const auto& [description, name] : cases) EXPECT_EQ(AlertName(description), name);
}

// Handshake messages as OpenSSL reports them, with their four-byte header.
const std::string kClientHello("\x01\x00\x00\x00", 4);
const std::string kServerKeyExchange("\x0c\x00\x00\x00", 4);
const std::string kCertificate12("\x0b\x00\x00\x06\x00\x00\x03\xaa\xbb\xcc", 10);
const std::string kCertificate13("\x0b\x00\x00\x07\x00\x00\x00\x03\xaa\xbb\xcc", 11);
const std::string kEmptyCertificate12("\x0b\x00\x00\x03\x00\x00\x00", 7);
const std::string kEmptyCertificate13("\x0b\x00\x00\x04\x00\x00\x00\x00", 8);
const std::string kFatalBadCertificate("\x02\x2a", 2);
const std::string kFatalRequired("\x02\x74", 2);
const std::string kWarningBadCertificate("\x01\x2a", 2);

// Sent builds an outgoing record with the same content type Received uses for handshake messages.
// Only sent records carry tls13 and serverVerified, and verified is on by default.
TlsMessage Sent(const std::string& msg, bool tls13 = false, bool verified = true) {
  return {
      .sent = true, .contentType = 22, .bytes = msg, .tls13 = tls13, .serverVerified = verified};
}
TlsMessage Received(const std::string& msg) {
  return {.sent = false, .contentType = 22, .bytes = msg, .tls13 = false, .serverVerified = false};
}
// AlertIn builds an incoming record of another content type, which TlsProgress reads as an alert.
// The row for an alert the console itself sent builds its record inline, with sent true.
TlsMessage AlertIn(const std::string& alert) {
  return {.sent = false, .contentType = 21, .bytes = alert, .tls13 = false, .serverVerified = true};
}

// A fatal alert counts as a refusal only if two things happened first. A non-empty certificate
// must have gone out, and the server must be shown: by TLS 1.3 with serverVerified, or by a
// received key exchange in TLS 1.2. An unverified server, an empty certificate list, an alert
// before the certificate, a warning or an outgoing alert records no refusal. Only the first fatal
// alert is kept.
TEST(ClientTlsProgressTest, OnlyAFatalAlertAfterTheCertificateReachedAProvenServerRefuses) {
  struct Case {
    std::string name;
    std::vector<TlsMessage> messages;
    std::vector<TlsMessage> nextCall;  // after StartCall, on the same connection
    std::optional<int> alert;
    bool refused;
  };
  const Case cases[] = {
      {"TLS 1.3, refused on the first read",
       {Sent(kClientHello), Sent(kCertificate13, true), AlertIn(kFatalRequired)}, {}, 116, true},
      {"TLS 1.2 with a signed key exchange",
       {Sent(kClientHello), Received(kServerKeyExchange), Sent(kCertificate12),
        AlertIn(kFatalBadCertificate)},
       {}, 42, true},
      {"TLS 1.2 with an unsigned key exchange",
       {Sent(kClientHello), Sent(kCertificate12), AlertIn(kFatalBadCertificate)}, {}, 42, false},
      {"a server whose certificate did not verify",
       {Sent(kClientHello), Sent(kCertificate13, true, false), AlertIn(kFatalBadCertificate)}, {},
       42, false},
      {"an empty certificate list in TLS 1.3",
       {Sent(kClientHello), Sent(kEmptyCertificate13, true), AlertIn(kFatalRequired)}, {}, 116,
       false},
      {"an empty certificate list in TLS 1.2",
       {Sent(kClientHello), Received(kServerKeyExchange), Sent(kEmptyCertificate12),
        AlertIn(kFatalRequired)},
       {}, 116, false},
      {"an alert to the first message",
       {Sent(kClientHello), AlertIn(kFatalBadCertificate)}, {}, 42, false},
      {"a warning after the certificate",
       {Sent(kClientHello), Sent(kCertificate13, true), AlertIn(kWarningBadCertificate)}, {},
       std::nullopt, false},
      {"an alert the console sent",
       {Sent(kClientHello), Sent(kCertificate13, true),
        {.sent = true, .contentType = 21, .bytes = kFatalBadCertificate}},
       {}, std::nullopt, false},
      {"the first fatal alert counts",
       {Sent(kClientHello), AlertIn(kFatalBadCertificate), Sent(kCertificate13, true),
        AlertIn(kFatalRequired)},
       {}, 42, false},
      {"a kept connection keeps what its server proved",
       {Sent(kClientHello), Sent(kCertificate13, true), AlertIn(kWarningBadCertificate)},
       {AlertIn(kFatalBadCertificate)}, 42, true},
      {"a new handshake forgets it",
       {Sent(kClientHello), Sent(kCertificate13, true)},
       {Sent(kClientHello), AlertIn(kFatalBadCertificate)}, 42, false},
  };
  for (const Case& c : cases) {
    // Each case starts a call first. A second StartCall on the same object stands for a call on a
    // kept connection: what the handshake showed survives, but a new ClientHello within that call
    // discards it.
    TlsProgress progress;
    progress.StartCall();
    for (const TlsMessage& m : c.messages) progress.Note(m);
    if (!c.nextCall.empty()) {
      progress.StartCall();
      for (const TlsMessage& m : c.nextCall) progress.Note(m);
    }
    EXPECT_EQ(progress.alert(), c.alert) << c.name;
    EXPECT_EQ(progress.refused(), c.refused) << c.name;
  }
  // Outside the table: StartCall also clears an alert left by the previous call, even a fatal one.
  TlsProgress progress;
  progress.Note(Sent(kClientHello));
  progress.Note(AlertIn(kFatalBadCertificate));
  progress.StartCall();
  EXPECT_EQ(progress.alert(), std::nullopt) << "a new call forgets the last one's alert";
}

// The rows set the shape rules. success must be a bool or null, and null, like a body of just
// null, reads as false. error must be an object or null, with string code and message. data() is
// non-null whenever the member is present, even as JSON null. Arrays, HTML and an empty body do
// not parse.
TEST(ClientEnvelopeTest, EnvelopeShapeIsCheckedMemberByMember) {
  struct Case {
    std::string body;
    bool parses;
    bool success;
    std::string code, message;
    bool hasData;
  };
  const Case cases[] = {
      {R"({"success":true,"data":{"a":1}})", true, true, "", "", true},
      {R"({"success":false,"error":{"code":"c","message":"m"}})", true, false, "c", "m", false},
      {R"({"success":false,"error":null,"data":null})", true, false, "", "", true},
      {R"({"success":null})", true, false, "", "", false},
      {"null", true, false, "", "", false},
      {R"({"success":"yes"})", false, false, "", "", false},
      {R"({"success":true,"error":"boom"})", false, false, "", "", false},
      {R"({"success":false,"error":{"code":5}})", false, false, "", "", false},
      {"[1,2]", false, false, "", "", false},
      {"<html>502</html>", false, false, "", "", false},
      {"", false, false, "", "", false},
  };
  for (const Case& c : cases) {
    std::optional<Envelope> env = Envelope::Parse(c.body);
    ASSERT_EQ(env.has_value(), c.parses) << c.body;
    if (!env) continue;
    EXPECT_EQ(env->success(), c.success) << c.body;
    EXPECT_EQ(env->code(), c.code) << c.body;
    EXPECT_EQ(env->message(), c.message) << c.body;
    EXPECT_EQ(env->data() != nullptr, c.hasData) << c.body;
  }
}

TEST(ClientEnvelopeTest, SecretFieldIsFoundAtAnyDepthAsKeyOrValue) {
  struct Case {
    std::string data;
    bool secret;
  };
  const Case cases[] = {
      {R"({"apikey":"x"})", true},
      {R"({"a":[{"b":{"apikey":1}}]})", true},
      {R"(["apikey"])", true},
      {R"({"note":"a\"apikey"})", true},  // encoded: "a\"apikey" holds "apikey"
      {R"({"\u0061pikey":"x"})", true},
      {R"({"apikeys":"x","ApiKey":"y","token":"apikey is rotated"})", false},
      {R"({"msg":"the \"apikey\" word"})", false},
      {R"({"n":null,"v":[1,2.5,true]})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldsSecretField(nlohmann::json::parse(c.data)), c.secret) << c.data;
  }
}

// The innermost string sits 200,000 arrays deep, a depth at which one stack frame per level could
// overflow, so the search must reach it without recursing.
TEST(ClientEnvelopeTest, DeeplyNestedDataIsSearchedWithoutRecursion) {
  const size_t depth = 200'000;
  std::string text = Repeat("[", depth) + "\"apikey\"" + Repeat("]", depth);
  nlohmann::json data = nlohmann::json::parse(text);
  EXPECT_TRUE(HoldsSecretField(data));
}

// With an idle time of 50 ms, six slots are taken and all six given back. No more than kMaxIdle
// may stay idle. The reaper must then empty the pool within 500 polls of 10 ms, about five
// seconds.
TEST(ClientPoolTest, KeepsFourIdleSlotsAndClosesThemAfterTheIdleTime) {
  ConnectionPool pool(std::chrono::milliseconds(50));
  std::vector<std::unique_ptr<Slot>> slots;
  for (int i = 0; i < 6; ++i) slots.push_back(pool.Take());
  for (auto& slot : slots) {
    ASSERT_NE(slot, nullptr);
    pool.Give(std::move(slot));
  }
  EXPECT_LE(pool.IdleCountForTest(), ConnectionPool::kMaxIdle);
  // The reaper closes them once idle long enough; no timing is asserted,
  // only that it happens.
  for (int i = 0; i < 500 && pool.IdleCountForTest() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pool.IdleCountForTest(), 0u);
}

// b was given back after a, and Take returns b, so reuse is last in, first out. CloseIdle then
// drops every idle slot at once instead of waiting for the reaper.
TEST(ClientPoolTest, TakeReusesTheMostRecentIdleSlotAndCloseIdleEmptiesThePool) {
  ConnectionPool pool;
  std::unique_ptr<Slot> a = pool.Take();
  std::unique_ptr<Slot> b = pool.Take();
  Slot* const recent = b.get();
  pool.Give(std::move(a));
  pool.Give(std::move(b));
  EXPECT_EQ(pool.IdleCountForTest(), 2u);
  std::unique_ptr<Slot> again = pool.Take();
  EXPECT_EQ(again.get(), recent);
  pool.Give(std::move(again));
  pool.CloseIdle();
  EXPECT_EQ(pool.IdleCountForTest(), 0u);
}

}  // namespace
}  // namespace tarvolin::client
