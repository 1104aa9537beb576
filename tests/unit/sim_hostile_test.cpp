// The simulator's hostile mode: two clusters built alike, one answering
// plainly and one with hostile texts, must give replies of the same shape
// that still decode, equal in every number, flag and vocabulary word, and
// whose every other text is the plain one made hostile.
#include "sim/hostile.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/wire.h"
#include "sim/cli.h"
#include "sim/cluster.h"
#include "sim/faults.h"
#include "sim/routes.h"

namespace tarvolin::sim {
namespace {

using nlohmann::json;

// Both sides read this one fixed instant as their clock, and nothing in this file moves it, so the
// plain and hostile clusters stay in step and any difference between their replies can only come
// from the hostile texts.
const TimePoint kStart = TimePoint(std::chrono::milliseconds(1'735'689'600'000));

// One cluster with its routes, plain or hostile; the demo conditions give
// Kerberos issues and an emergency mode to carry texts too.
struct Side {
  // Both sides get the same configuration: four nodes, no spontaneous changes and a request rate
  // of 5. The demo conditions are left at their default, and only the hostile flag handed to
  // Routes differs between the two sides.
  explicit Side(bool hostile) {
    ClusterConfig config;
    config.Nodes = 4;
    config.Spontaneous = false;
    config.RequestRate = 5;
    cluster = std::make_unique<Cluster>(config, [] { return kStart; });
    routes = std::make_unique<Routes>(*cluster, faults, hostile);
  }
  // Call builds an ApiRequest under the API prefix for a user holding the HA right, hands it to
  // Routes::Handle and parses the body; a body that is not JSON makes json::parse throw, which
  // fails the test.
  json Call(const std::string& method, const std::string& path, const std::string& body,
            std::map<std::string, std::string> query) {
    const ApiRequest req{.Method = method, .Path = std::string(kAPIPrefix) + path,
                         .Query = std::move(query), .Body = body,
                         .From = Peer{.Username = "alice", .Rights = {"HA"}}};
    return json::parse(routes->Handle(req).Body);
  }
  std::unique_ptr<Cluster> cluster;
  Faults faults;
  // routes is declared after cluster and faults, so both exist before Routes is built from them
  // and outlive it on destruction.
  std::unique_ptr<Routes> routes;
};

// Compares the hostile reply with the plain one member by member; `kept`
// is true inside members that keep their words.
void ExpectHostileTwin(const json& plain, const json& hostile, LongTexts longTexts, bool kept,
                       const std::string& where) {
  // A hostile reply must never change a member's JSON type, so a number that turned into a string
  // fails here before any deeper comparison.
  ASSERT_EQ(plain.type(), hostile.type()) << where;
  if (plain.is_string()) {
    const std::string& p = plain.get_ref<const std::string&>();
    // Inside kept members the string must be byte for byte the plain one; everywhere else it must
    // equal HostileText of the plain string under the same long-text rule.
    EXPECT_EQ(hostile, kept ? p : HostileText(p, longTexts)) << where;
  } else if (plain.is_object()) {
    ASSERT_EQ(plain.size(), hostile.size()) << where;
    for (auto it = plain.begin(); it != plain.end(); ++it) {
      ASSERT_TRUE(hostile.contains(it.key())) << where << "." << it.key();
      // These keys carry vocabulary words the client must recognise, so each one and everything
      // beneath it stays plain; once kept is true it is passed down unchanged through the whole
      // subtree.
      const bool keep = kept || it.key() == "state" || it.key() == "admin_state" ||
                        it.key() == "health" || it.key() == "severity" || it.key() == "features" ||
                        it.key() == "rights" || it.key() == "range" || it.key() == "action";
      ExpectHostileTwin(it.value(), hostile[it.key()], longTexts, keep, where + "." + it.key());
    }
  } else if (plain.is_array()) {
    ASSERT_EQ(plain.size(), hostile.size()) << where;
    // Elements inherit kept from their parent, so each entry of a "features" or "rights" array
    // stays plain.
    for (size_t i = 0; i < plain.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      ExpectHostileTwin(plain[i], hostile[i], longTexts, kept, at);
    }
  } else {
    // Numbers, booleans and null fall through to here and must match exactly.
    EXPECT_EQ(plain, hostile) << where;
  }
}

// Decodes turns model::Decode<T> into a plain yes/no, so each case can hold the decoder for its
// reply type in a std::function.
template <class T>
bool Decodes(const json& data) {
  return model::Decode<T>(data).has_value();
}

TEST(SimHostileTest, EveryReplyKeepsItsShapeNumbersAndWordsAndStillDecodes) {
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    std::function<bool(const json&)> decodes;  // null for replies without a record
    std::map<std::string, std::string> query = {};
  };
  const Case cases[] = {
      {"GET", "session", "", Decodes<model::Session>},
      {"GET", "summary", "", Decodes<model::Summary>},
      {"GET", "events", "", Decodes<model::EventsPage>},
      {"POST", "requests", R"({"max":1000})", Decodes<model::RequestsPage>},
      {"GET", "history", "", Decodes<model::History>, {{"range", "1h"}}},
      {"GET", "settings", "", Decodes<model::Settings>},
      {"GET", "nodes/1/metrics", "", Decodes<model::NodeMetricsPage>},
      {"GET", "distribution", "", Decodes<model::DistributionPage>},
      {"GET", "itcharter", "", Decodes<model::ITCharterPage>},
      {"POST", "kerberos/recheck", "", Decodes<model::KerberosRecheck>},
      {"POST", "nodes/1/action", R"({"action":"drain","expected_state":"up"})",
       Decodes<model::ActionResult>},
      // Refusals: the code stays, the message and the node in "data" turn hostile.
      {"POST", "nodes/2/action", R"({"action":"drain","expected_state":"down"})", nullptr},
      {"GET", "nodes/99/metrics", "", nullptr},
  };
  // Both sides receive the same calls in the same order, so a change such as the drain of node 1
  // happens on both before the refusals that follow it.
  Side plain(false);
  Side hostile(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const json p = plain.Call(c.method, c.path, c.body, c.query);
    const json h = hostile.Call(c.method, c.path, c.body, c.query);
    // Only the request stream is checked with LongTexts::kNever, so its texts must be made hostile
    // without the long leading word; every other route allows it.
    const LongTexts longTexts =
        std::string_view(c.path) == "requests" ? LongTexts::kNever : LongTexts::kAllowed;
    ExpectHostileTwin(p["data"], h["data"], longTexts, false, "data");
    EXPECT_EQ(p["success"], h["success"]);
    // For a refusal the error code must stay as it is, while the message must be the hostile form
    // with long texts allowed.
    if (p["error"].is_object()) {
      EXPECT_EQ(h["error"]["code"], p["error"]["code"]);
      EXPECT_EQ(h["error"]["message"],
                HostileText(p["error"]["message"].get<std::string>(), LongTexts::kAllowed));
    }
    if (c.decodes) {
      EXPECT_TRUE(c.decodes(h["data"])) << h["data"].dump().substr(0, 400);
    }
  }
}

TEST(SimHostileTest, ATextCarriesEveryPayloadAndTheSameTextAlwaysReadsTheSame) {
  int longOnes = 0;
  for (int i = 1; i <= 60; ++i) {
    const std::string name = "proxy-" + std::to_string(i);
    const std::string text = HostileText(name, LongTexts::kAllowed);
    SCOPED_TRACE(name);
    std::string tail;
    // tail is every payload joined in list order, so each hostile text must end with the original
    // name followed by all payloads.
    for (std::string_view p : kHostilePayloads) tail += p;
    EXPECT_TRUE(text.ends_with(name + tail));
    // A second call with the same input must return the same text, so the result depends on the
    // input alone.
    EXPECT_EQ(text, HostileText(name, LongTexts::kAllowed));
    // The comparison adds 0 or 1, counting the texts that reach kHostileLongBytes; the kNever form
    // must stay under that size for every name.
    longOnes += text.size() >= kHostileLongBytes;
    EXPECT_LT(HostileText(name, LongTexts::kNever).size(), kHostileLongBytes);
  }
  // Across the 60 names, at least one and fewer than 30 may lead with the long word.
  EXPECT_GT(longOnes, 0) << "some texts lead with the 10 kB word";
  EXPECT_LT(longOnes, 30) << "most do not";
}

TEST(SimHostileTest, TheServeOptionTurnsItOn) {
  // --hostile is a bare flag: left out it reads false, given it reads true, and a value form such
  // as "--hostile=yes" is refused.
  auto plain = ParseCommandLine({"serve", "--state", "/tmp/x"});
  auto hostile = ParseCommandLine({"serve", "--state", "/tmp/x", "--hostile"});
  ASSERT_TRUE(plain && hostile);
  EXPECT_FALSE(std::get<ServeCommand>(*plain).Options.Hostile);
  EXPECT_TRUE(std::get<ServeCommand>(*hostile).Options.Hostile);
  EXPECT_FALSE(ParseCommandLine({"serve", "--state", "/tmp/x", "--hostile=yes"}));
  EXPECT_NE(std::string(HelpText()).find("--hostile"), std::string::npos);
}

}  // namespace
}  // namespace tarvolin::sim
