// Start-up pieces that run without a window: the command line, the folders,
// the password sources and the scripted commands on real certificates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "certificates/bundle.h"
#include "entry/dirs.h"
#include "entry/options.h"
#include "entry/scripted.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "support/file_access.h"
#include "support/temp_dir.h"
#include "unit/entry_test_fixture.h"
#include "vault/store.h"

namespace tarvolin::entry {
namespace {

// Wraps ParseOptions so each case can pass a braced list of string views.
Result<Options> Parse(std::vector<std::string_view> args) { return ParseOptions(args); }

// Fields left out of a designated initializer keep their defaults, so `{}` wants no option set.
// `-debug=false` leaves Debug at its default, and everything after `--` is dropped without error,
// unlike the `stray` case in the next test.
TEST(OptionsTest, ParsesTheSingleAndDoubleDashForms) {
  struct Case {
    std::vector<std::string_view> args;
    Options want;
  };
  const Case cases[] = {
      {{}, {}},
      {{"-config-dir", "/tmp/x"}, {.ConfigDir = "/tmp/x"}},
      {{"-config-dir=/tmp/y"}, {.ConfigDir = "/tmp/y"}},
      {{"--config-dir=/tmp/z", "-debug"}, {.ConfigDir = "/tmp/z", .Debug = true}},
      {{"-headless=true", "-debug=false"}, {.Headless = true}},
      {{"-serve", "127.0.0.1:0"}, {.Serve = "127.0.0.1:0"}},
      {{"-import", "a.p12", "-password-file", "pw"}, {.Import = "a.p12", .PasswordFile = "pw"}},
      {{"-inspect=b.pem"}, {.Inspect = "b.pem"}},
      {{"-h"}, {.Help = true}},
      {{"--help"}, {.Help = true}},
      {{"-debug", "--", "ignored"}, {.Debug = true}},
  };
  for (const Case& c : cases) {
    // Joins the arguments into a label for failure messages; for the empty case it stays empty.
    std::string name;
    for (auto a : c.args) name += std::string(a) + " ";
    Result<Options> got = Parse(c.args);
    // `got.error()` is only evaluated when the assertion fails, which is exactly when no value is
    // held. ASSERT then ends the whole test rather than comparing fields of a missing result.
    ASSERT_TRUE(got.has_value()) << name << got.error().message();
    EXPECT_EQ(got->ConfigDir, c.want.ConfigDir) << name;
    EXPECT_EQ(got->Headless, c.want.Headless) << name;
    EXPECT_EQ(got->Debug, c.want.Debug) << name;
    EXPECT_EQ(got->Serve, c.want.Serve) << name;
    EXPECT_EQ(got->Inspect, c.want.Inspect) << name;
    EXPECT_EQ(got->Import, c.want.Import) << name;
    EXPECT_EQ(got->PasswordFile, c.want.PasswordFile) << name;
    EXPECT_EQ(got->Help, c.want.Help) << name;
  }
}

// Each refusal must carry exactly this message. The `-password` case shows that no flag accepts a
// password.
TEST(OptionsTest, RefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view message;
  };
  const Case cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-config-dir"}, "flag needs an argument: -config-dir"},
      {{"-debug=maybe"}, "invalid boolean value \"maybe\" for -debug"},
      {{"stray"}, "unexpected argument \"stray\""},
      // The password never comes from the command line.
      {{"-password", "x"}, "flag provided but not defined: -password"},
  };
  for (const Case& c : cases) {
    Result<Options> got = Parse(c.args);
    // Stops before `error()` is read when a case unexpectedly parses.
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

TEST(OptionsTest, UsageListsEveryOptionWithItsHelp) {
  const std::string usage = Usage();
  // Options that take a value must be listed with their placeholder (DIR, ADDR, FILE); the bare
  // flags are matched only as substrings.
  for (std::string_view name : {"-config-dir DIR", "-headless", "-debug", "-serve ADDR",
                                "-inspect FILE", "-import FILE", "-password-file FILE"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
  EXPECT_NE(usage.find("print the imported clusters and their status, then exit"),
            std::string::npos);
  EXPECT_NE(usage.find("debug logging and WebView developer tools"), std::string::npos);
}

// A given folder becomes Config with `logs` beneath it. An empty string selects a per-user folder
// named TarvolinConsole, with logs nested the same way.
TEST(DirsTest, UsesTheGivenFolderOrThePerUserOne) {
  app::Dirs given = DefaultDirs("/srv/console");
  EXPECT_EQ(given.Config, "/srv/console");
  EXPECT_EQ(given.Logs, "/srv/console/logs");

  app::Dirs standard = DefaultDirs("");
  EXPECT_EQ(standard.Config.filename(), "TarvolinConsole");
  EXPECT_EQ(standard.Logs, standard.Config / "logs");
}

TEST(TerminalSafeTest, EscapesControlsAndDirectionControlsAndReplacesBrokenText) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"op@10.0.0.1:8443", "op@10.0.0.1:8443"},
      {"Zoë 東京 עברית", "Zoë 東京 עברית"},
      {"a\x1b[31mred", "a\\u001B[31mred"},
      {"tab\there", "tab\\u0009here"},
      {"c1\xC2\x9B", "c1\\u009B"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"evil\u202Eop@10.0.0.1", "evil\\u202Eop@10.0.0.1"},
      {"\u2068x\u2069 \u200F \u061C", "\\u2068x\\u2069 \\u200F \\u061C"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalSafe(c.in), c.want) << c.in;
}

TEST(PasswordTest, ComesFromTheFileOrTheEnvironment) {
  testing::TempDir dir;
  // Only the first line is used, with its CRLF removed.
  testing::WriteAll(dir / "pw", "first line\r\nsecond line\n");
  Result<std::string> fromFile = ReadPassword(dir / "pw");
  ASSERT_TRUE(fromFile.has_value());
  EXPECT_EQ(*fromFile, "first line");

  // A missing file is an error, not an empty password.
  EXPECT_FALSE(ReadPassword(dir / "missing").has_value());

  testing::SetEnv(kPasswordVariable, "from env");
  // An empty path reads the password from the variable named by kPasswordVariable.
  EXPECT_EQ(ReadPassword("").value_or(""), "from env");
  // Passing nullptr unsets the variable. `value_or("x")` returning "" shows that an unset variable
  // still succeeds, with an empty password.
  testing::SetEnv(kPasswordVariable, nullptr);
  EXPECT_EQ(ReadPassword("").value_or("x"), "");
}

using fixture::ImportCommandTest;
using fixture::InspectTest;

TEST_F(InspectTest, DescribesAUsableCertificateAndSucceeds) {
  auto path = Issue({});
  std::ostringstream out, err;
  // Output is aligned `key:` lines; the password `right` must appear nowhere in it.
  EXPECT_EQ(InspectCertificate(path, "right", SystemNow(), out, err), 0);
  const std::string text = out.str();
  for (std::string_view want : {"file:        alice.p12", "format:      pkcs12",
                                "status:      ok", "cluster:     alice@10.1.2.3:8443"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  EXPECT_EQ(text.find("right"), std::string::npos) << "the password must never be printed";
}

TEST_F(InspectTest, FailsForAWrongPasswordOrAnExpiredCertificate) {
  struct Case {
    std::string_view name;
    sim::Validity validity;
    std::string password;
    std::string_view status;
  };
  const Case cases[] = {
      {"wrong password", {}, "wrong", "status:      unreadable"},
      {"expired", sim::Validity::Expired(), "right", "status:      expired"},
  };
  for (const Case& c : cases) {
    auto path = Issue(c.validity);
    std::ostringstream out, err;
    // Both failures exit with 1 but still print a status line on `out`.
    EXPECT_EQ(InspectCertificate(path, c.password, SystemNow(), out, err), 1) << c.name;
    EXPECT_NE(out.str().find(c.status), std::string::npos) << c.name << "\n" << out.str();
  }
}

// A small bundle whose MAC claims 2^31-1 iterations is refused by its count,
// not derived.
TEST_F(InspectTest, RefusesABundleClaimingACostlyMacUnopened) {
  auto path = Issue({});
  sim::ClaimedCost cost;
  cost.macIterations = INT32_MAX;
  // Re-encodes the issued bundle so that it claims the given cost, then writes it over the
  // original file for InspectCertificate to read.
  tarvolin::Result<std::string> hostile = sim::ClaimCost(testing::ReadAll(path), "right", cost);
  ASSERT_TRUE(hostile.has_value()) << hostile.error().message();
  ASSERT_TRUE(sim::WriteFile(path, *hostile).has_value());
  std::ostringstream out, err;
  EXPECT_EQ(InspectCertificate(path, "right", SystemNow(), out, err), 1);
  // The reason line must be exactly kReasonTooCostly followed by a newline.
  const std::string want =
      "reason:      " + std::string(certificates::kReasonTooCostly) + "\n";
  EXPECT_NE(out.str().find(want), std::string::npos) << out.str();
}

TEST_F(InspectTest, ReportsAFileThatCannotBeRead) {
  std::ostringstream out, err;
  // A file that cannot be read prints nothing on `out` and a message on `err`. An unreadable
  // bundle, by contrast, reports its status on `out`.
  EXPECT_EQ(InspectCertificate(dir_ / "none.p12", "", SystemNow(), out, err), 1);
  EXPECT_TRUE(out.str().empty());
  EXPECT_FALSE(err.str().empty());
}

// ---- -import -------------------------------------------------------------------

TEST_F(ImportCommandTest, StoresAndChecksTheCertificateAndStartsNoSession) {
  const auto path = Issue({});
  std::ostringstream out, err;
  {
    auto app = NewApp();
    EXPECT_EQ(ImportCertificate(*app, path, "right", out, err), 0) << err.str();
    const app::Snapshot s = app->Snapshot();
    EXPECT_FALSE(s.Active.has_value()) << "a session was opened";
    ASSERT_EQ(s.Profiles.size(), 1u);
    // Closed inside the block, so this app is finished before the output and log are checked and
    // before a second app is made.
    app->Close();
  }
  // One tab-separated line per profile: cluster, file, status and an empty fourth field, each
  // followed by a tab.
  EXPECT_EQ(out.str(), "alice@10.1.2.3:8443\talice.p12\tok\t\n");
  EXPECT_EQ(err.str(), "");
  // Nothing was called: no poller ran, and none was cancelled.
  const std::string log = LogText();
  EXPECT_NE(log.find("msg=\"certificate imported\""), std::string::npos) << log;
  // Each of these substrings would mean a cluster call, an activation or poller activity after the
  // import.
  for (std::string_view unwanted : {"msg=call", "cluster activated", "refresh failing", "cancelled"}) {
    EXPECT_EQ(log.find(unwanted), std::string::npos) << unwanted << "\n" << log;
  }
  // The next start opens the imported profile.
  auto again = NewApp();
  // `at(0)` throws if the new app loaded no profile, which fails the test instead of reading out
  // of range.
  const std::string id = again->Profiles().at(0).ID;
  // Reading the vault directly with the same folders and protector shows the import recorded the
  // new profile as the last one used.
  EXPECT_EQ(vault::Store(Config(), platform::UserProtector(Keys()), nullptr)
                .Load()
                .LastProfileID,
            id);
  // Start must open that recorded profile by itself, with no further import or selection.
  again->Start();
  ASSERT_TRUE(again->Snapshot().Active.has_value());
  EXPECT_EQ(again->Snapshot().Active->ID, id);
}

}  // namespace
}  // namespace tarvolin::entry
