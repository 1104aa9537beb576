// The App's profile handling, settings and snapshot without a cluster: the
// certificates point at a closed port on 127.0.0.1, so an activated session
// only ever fails to connect.

#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "actions/journal.h"
#include "app/profiles.h"
#include "app/settings.h"
#include "base/mutex.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "support/temp_dir.h"
#include "vault/store.h"

namespace tarvolin::app {
namespace {

using namespace std::chrono_literals;
using certificates::Status;

constexpr int kClosedPort = 1;  // nothing listens there
// Issue exports every PKCS#12 bundle with this password and ImportOK imports with it, so a test
// gets kUnreadable only by passing some other password.
constexpr std::string_view kPassword = "secret";

// A clock that tests move.
class TestClock {
 public:
  // Now is the fixed start plus the offset in seconds; the offset is atomic, so a read through
  // AsClock from another thread never sees a torn value while the test advances it.
  TimePoint Now() const { return start_ + std::chrono::seconds(offset_.load()); }
  // Coarser durations convert to seconds here: Advance(1h) adds 3600 and Advance(days(3)) adds
  // 259200.
  void Advance(std::chrono::seconds by) { offset_ += by.count(); }
  // The lambda captures this, so the Clock is valid only while this TestClock lives; the fixture
  // owns the clock and outlives every App a test makes.
  Clock AsClock() {
    return [this] { return Now(); };
  }

 private:
  // The start is fixed when the fixture is built, so every time in one test shares one base and
  // LastUsed can be compared for equality with clock_.Now().
  const TimePoint start_ = SystemNow();
  std::atomic<int64_t> offset_{0};
};

// Each test gets a fresh temporary folder, a key store inside it, a certificate authority and a
// movable clock; every App made by NewApp shares them, so a second App in the same test reads what
// an earlier one saved.
class AppTest : public ::testing::Test {
 protected:
  // The protector's keys live under dir_, which works because dir_ is declared first and so is
  // constructed before protector_ and the authority.
  AppTest()
      : protector_(platform::UserProtector(dir_ / "keys")),
        ca_(*sim::Authority::Create("Test cluster authority")) {}

  // The logs folder sits inside the config folder; Vault and LoadSettings read the same Config
  // path the App writes to.
  Dirs AppDirs() const { return {dir_ / "config", dir_ / "config" / "logs"}; }

  // Notify records only the name of each event's body, under mu_, because events may arrive from
  // the App's own tasks while the test reads them through Kinds.
  std::unique_ptr<App> NewApp() {
    Options o;
    o.Dirs = AppDirs();
    o.Protector = protector_;
    o.Notify = [this](const Event& e) {
      MutexLock lock(&mu_);
      kinds_.emplace_back(EventName(e.Body));
    };
    o.Version = "test";
    o.Now = clock_.AsClock();
    return App::New(std::move(o));
  }

  // A PKCS#12 access certificate for the closed port.
  std::filesystem::path Issue(const std::string& name, sim::Validity validity = {},
                              std::vector<std::string> rights = {"HA"}) {
    // The rights default to {"HA"}; the import test passes {"WEB"} instead to get kWrongConsole.
    sim::AccessSpec certReq;
    certReq.port = kClosedPort;
    certReq.username = name;
    certReq.validity = validity;
    certReq.rights = std::move(rights);
    auto issued = ca_.IssueAccess(certReq);
    // EXPECT_* rather than ASSERT_*, since ASSERT_* can only return from a function returning
    // void.
    EXPECT_TRUE(issued.has_value());
    sim::PKCS12Options p12;
    p12.password = std::string(kPassword);
    auto der = sim::ExportPKCS12(*issued, p12);
    EXPECT_TRUE(der.has_value());
    // The file name comes from the user name, so Import reports FileName "alice.p12" for "alice".
    const auto path = dir_ / (name + ".p12");
    EXPECT_TRUE(sim::WriteFile(path, *der).has_value());
    return path;
  }

  // Returns the new profile's ID; when the import fails the failure is recorded and the returned
  // ID is empty.
  std::string ImportOK(App& app, const std::string& name, sim::Validity validity = {}) {
    ImportResult r = app.Import(Issue(name, validity), kPassword);
    EXPECT_FALSE(r.Err.has_value()) << name << ": " << (r.Err ? r.Err->message() : "");
    return r.View.ID;
  }

  // Opens the same vault file with the same protector, so tests can read what an App stored or
  // plant data before one starts.
  vault::Store Vault() const { return vault::Store(AppDirs().Config, protector_, nullptr); }

  // Returns a copy taken under the lock, so callers can inspect it without holding mu_.
  std::vector<std::string> Kinds() {
    MutexLock lock(&mu_);
    return kinds_;
  }

  // Empty when the snapshot has no active profile.
  static std::optional<std::string> ActiveID(const App& app) {
    const Snapshot s = app.Snapshot();
    if (!s.Active) return std::nullopt;
    return s.Active->ID;
  }

  tarvolin::testing::TempDir dir_;
  std::shared_ptr<const platform::Protector> protector_;
  sim::Authority ca_;
  TestClock clock_;
  Mutex mu_;
  std::vector<std::string> kinds_ GUARDED_BY(mu_);
};

// ---- Start profile ----------------------------------------------------------------

TEST(PickStartProfileTest, PrefersTheLastProfileThenTheMostRecentUsableOne) {
  // Profile times are t0 plus lastUsedMin minutes, so a larger number means more recently used.
  const TimePoint t0 = SystemNow();
  struct P {
    std::string id;
    Status status;
    int lastUsedMin;
    bool refused = false;
  };
  // want is an index into profiles, or nullopt when no profile can be started.
  struct Case {
    std::string name;
    std::vector<P> profiles;
    std::string last;
    std::optional<size_t> want;
  };
  // Worked cases: "expired last profile" skips a, then picks the latest usable profile, c at
  // minute 3 over b at 2, giving index 2; "refused" makes a unusable even with kOK; "zz" matches
  // no profile, so the later b wins with index 1; in the last case every profile is expired,
  // unreadable or refused.
  const std::vector<Case> cases = {
      {"no profiles", {}, "", std::nullopt},
      {"usable last profile wins over a later one",
       {{"a", Status::kOK, 1}, {"b", Status::kOK, 5}}, "a", 0},
      {"expiring soon is usable", {{"a", Status::kExpiringSoon, 1}, {"b", Status::kOK, 5}}, "a", 0},
      {"expired last profile: latest usable",
       {{"a", Status::kExpired, 9}, {"b", Status::kOK, 2}, {"c", Status::kOK, 3}}, "a", 2},
      {"refused last profile: latest usable",
       {{"a", Status::kOK, 9, true}, {"b", Status::kOK, 2}}, "a", 1},
      {"equal times: first in list", {{"a", Status::kOK, 4}, {"b", Status::kOK, 4}}, "", 0},
      {"unknown last profile", {{"a", Status::kOK, 1}, {"b", Status::kOK, 2}}, "zz", 1},
      {"nothing usable",
       {{"a", Status::kExpired, 1}, {"b", Status::kUnreadable, 2}, {"c", Status::kOK, 3, true}},
       "c", std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Profile> profiles;
    for (const P& p : c.profiles) {
      Profile prof;
      prof.Entry.ID = p.id;
      prof.Entry.LastUsed = t0 + std::chrono::minutes(p.lastUsedMin);
      prof.Entry.RejectedByCluster = p.refused;
      prof.Bundle.Status = p.status;
      profiles.push_back(prof);
    }
    // PickStartProfile's result is compared as an optional index, so "nothing usable" must yield
    // nullopt rather than some default index.
    EXPECT_EQ(PickStartProfile(profiles, c.last), c.want) << c.name;
  }
}

TEST_F(AppTest, StartsWithTheValidProfileWhenTheLastOneExpired) {
  std::string shortLived, longLived;
  {
    auto app = NewApp();
    // "short" is valid for two days; importing it activates it.
    shortLived = ImportOK(*app, "short", sim::Validity::ExpiringInDays(2));
    clock_.Advance(1h);
    longLived = ImportOK(*app, "long");
    clock_.Advance(1h);
    // Activating short afterwards makes it the last profile the vault remembers, even though long
    // was imported later.
    ASSERT_TRUE(app->Activate(shortLived).has_value());
    EXPECT_EQ(ActiveID(*app), shortLived);
  }
  // Three days is past short's two-day validity, so at Start the last profile is expired and the
  // usable long takes over.
  clock_.Advance(std::chrono::days(3));
  auto app = NewApp();
  app->Start();
  EXPECT_EQ(ActiveID(*app), longLived);
  const auto views = app->Profiles();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].ID, longLived) << "most recently used first: just activated";
  EXPECT_TRUE(views[0].Active);
  // The expired profile stays listed, now with its status updated.
  EXPECT_EQ(views[1].Status, Status::kExpired);
  EXPECT_FALSE(app->Locked());
}

TEST_F(AppTest, WithoutProfilesStartDoesNothingAndTheConsoleIsLocked) {
  auto app = NewApp();
  app->Start();
  EXPECT_TRUE(app->Locked());
  const Snapshot s = app->Snapshot();
  EXPECT_TRUE(s.Locked);
  EXPECT_TRUE(s.Profiles.empty());
  EXPECT_FALSE(s.Active.has_value());
  EXPECT_FALSE(s.Connected);
  EXPECT_EQ(s.View, kStartView);
  EXPECT_EQ(s.ConfigDir, AppDirs().Config.string());
  // Without a connection every view is available, and only itcharter is hidden, because the
  // charter flag is off in an empty summary.
  for (const std::string_view view : {"topology", "events", "requests", "telemetry", "itcharter"}) {
    EXPECT_TRUE(s.Available(view)) << view;
    EXPECT_EQ(s.Shown(view), view != "itcharter") << view;
  }
  // Start with nothing to activate emits no event at all, not even a shell render.
  EXPECT_TRUE(Kinds().empty());
}

// ---- Import ------------------------------------------------------------------------

TEST_F(AppTest, ImportStoresTheProfileAndActivatesIt) {
  std::string id;
  {
    auto app = NewApp();
    // Import both stores and activates, so the profile is active without a separate Activate call.
    ImportResult r = app->Import(Issue("alice"), kPassword);
    ASSERT_FALSE(r.Err.has_value()) << r.Err->message();
    id = r.View.ID;
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(r.View.Display, "alice@127.0.0.1:1");
    EXPECT_EQ(r.View.Status, Status::kOK);
    EXPECT_EQ(r.View.FileName, "alice.p12");
    EXPECT_EQ(ActiveID(*app), id);
    ASSERT_EQ(app->Profiles().size(), 1u);
    EXPECT_TRUE(app->Profiles()[0].Active);
    // The new session's first poll may report before the shell does.
    EXPECT_TRUE(std::ranges::count(Kinds(), std::string("shell")) == 1);
  }
  // Read after the App is gone, which shows the import was written to disk and not only kept in
  // memory.
  const vault::Data saved = Vault().Load();
  ASSERT_EQ(saved.Profiles.size(), 1u);
  EXPECT_EQ(saved.Profiles[0].ID, id);
  EXPECT_EQ(saved.LastProfileID, id);
  auto again = NewApp();
  again->Start();
  EXPECT_EQ(ActiveID(*again), id) << "the vault brings the profile back";
}

TEST_F(AppTest, ImportRefusesCertificatesThatCannotBeUsedAndStoresNothing) {
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string password;
    Status want;
  };
  // Each case fails at a different stage: the file read, the PKCS#12 password, the validity check
  // and the console rights check.
  const std::vector<Case> cases = {
      {"missing file", dir_ / "nowhere.p12", std::string(kPassword), Status::kUnreadable},
      {"wrong password", Issue("pw"), "wrong", Status::kUnreadable},
      {"expired", Issue("old", sim::Validity::Expired()), std::string(kPassword), Status::kExpired},
      {"another console", Issue("other", {}, {"WEB"}), std::string(kPassword),
       Status::kWrongConsole},
  };
  auto app = NewApp();
  for (const Case& c : cases) {
    ImportResult r = app->Import(c.path, c.password);
    ASSERT_TRUE(r.Err.has_value()) << c.name;
    // Every refusal must carry a NotUsable status and a non-empty reason that is exactly the error
    // message.
    const auto notUsable = AsNotUsable(*r.Err);
    ASSERT_TRUE(notUsable.has_value()) << c.name << ": " << r.Err->message();
    EXPECT_EQ(notUsable->Status, c.want) << c.name;
    EXPECT_EQ(r.Err->message(), notUsable->Reason) << c.name;
    EXPECT_FALSE(notUsable->Reason.empty()) << c.name;
    EXPECT_TRUE(r.View.ID.empty()) << c.name;
  }
  EXPECT_TRUE(app->Profiles().empty());
  // A refused import must not even create the vault file.
  EXPECT_FALSE(std::filesystem::exists(Vault().Path()));
  EXPECT_FALSE(ActiveID(*app).has_value());
}

TEST_F(AppTest, ImportingACertificateAgainReplacesItInPlaceAndClearsTheRefusal) {
  const auto alice = Issue("alice");
  std::string a, b;
  {
    auto app = NewApp();
    // The minute between the imports gives alice and bob different LastUsed times.
    a = app->Import(alice, kPassword).View.ID;
    clock_.Advance(1min);
    b = ImportOK(*app, "bob");
  }
  // The cluster refused alice's certificate in an earlier run.
  vault::Data data = Vault().Load();
  ASSERT_EQ(data.Profiles.size(), 2u);
  data.Profiles[0].RejectedByCluster = true;
  ASSERT_TRUE(Vault().Save(data).has_value());

  auto app = NewApp();
  Snapshot s = app->Snapshot();
  ASSERT_EQ(s.Profiles.size(), 2u);
  EXPECT_EQ(s.Profiles[0].Status, Status::kRejectedByCluster);
  EXPECT_EQ(s.Profiles[0].Reason, kReasonRejectedByCluster);
  // A flagged profile is refused before any connection attempt, with the fixed rejection reason as
  // its message.
  const auto refused = app->Activate(a);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(AsNotUsable(refused.error()).has_value());
  EXPECT_EQ(AsNotUsable(refused.error())->Status, Status::kRejectedByCluster);
  EXPECT_EQ(refused.error().message(), kReasonRejectedByCluster);

  // The hour makes the new LastUsed distinct from the one set at the first import, so the equality
  // check below proves the re-import updated it.
  clock_.Advance(1h);
  ImportResult r = app->Import(alice, kPassword);
  ASSERT_FALSE(r.Err.has_value()) << r.Err->message();
  // The same certificate maps to the same ID, so the entry is updated rather than added: the count
  // stays two.
  EXPECT_EQ(r.View.ID, a);
  s = app->Snapshot();
  ASSERT_EQ(s.Profiles.size(), 2u);
  EXPECT_EQ(s.Profiles[0].ID, a) << "replaced in place";
  EXPECT_EQ(s.Profiles[0].Status, Status::kOK);
  EXPECT_EQ(s.Profiles[0].LastUsed, clock_.Now());
  EXPECT_EQ(s.Profiles[1].ID, b);
  EXPECT_EQ(s.Active->ID, a);
  // The cleared flag reaches the stored vault, not only the in-memory view.
  EXPECT_FALSE(Vault().Load().Profiles[0].RejectedByCluster);
}

// ---- Remove ------------------------------------------------------------------------

TEST_F(AppTest, RemovingProfilesRebuildsTheSessionFromWhatIsLeft) {
  auto app = NewApp();
  // An unknown ID fails with kErrUnknownProfile even while no profile exists.
  EXPECT_EQ(app->Remove("nobody").error().message(), kErrUnknownProfile);
  const std::string a = ImportOK(*app, "alice");
  clock_.Advance(1min);
  const std::string b = ImportOK(*app, "bob");
  clock_.Advance(1min);
  const std::string c = ImportOK(*app, "carol");
  // Each import activates its profile, so the last one, carol, is active.
  ASSERT_EQ(ActiveID(*app), c);

  ASSERT_TRUE(app->Remove(a).has_value()) << "an inactive profile";
  EXPECT_EQ(ActiveID(*app), c);
  ASSERT_TRUE(app->Remove(c).has_value()) << "the active profile";
  EXPECT_EQ(ActiveID(*app), b) << "the other usable profile takes over";
  EXPECT_EQ(Vault().Load().LastProfileID, b);
  // Removing the last profile leaves nothing to activate: the console locks and the vault forgets
  // the last profile ID.
  ASSERT_TRUE(app->Remove(b).has_value());
  EXPECT_FALSE(ActiveID(*app).has_value());
  EXPECT_TRUE(app->Locked());
  const vault::Data saved = Vault().Load();
  EXPECT_TRUE(saved.Profiles.empty());
  EXPECT_TRUE(saved.LastProfileID.empty());
}

TEST_F(AppTest, AProfileWhoseCertificateNoLongerLoadsStaysListedButUnusable) {
  vault::Data data;
  vault::Entry broken;
  // The entry is written straight into the vault with data that is not a PKCS#12 bundle, so only
  // loading the certificate can fail.
  broken.ID = "0123456789abcdef";
  broken.Source.FileName = "broken.p12";
  broken.Source.Format = "pkcs12";
  broken.Source.Data = "not a bundle";
  data.Profiles.push_back(broken);
  data.LastProfileID = broken.ID;
  ASSERT_TRUE(Vault().Save(data).has_value());

  auto app = NewApp();
  app->Start();
  const auto views = app->Profiles();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].Status, Status::kUnreadable);
  EXPECT_EQ(views[0].FileName, "broken.p12");
  EXPECT_TRUE(app->Locked());
  EXPECT_FALSE(ActiveID(*app).has_value());
  // Both Activate and TestConnection report the load failure as kUnreadable instead of trying to
  // connect.
  EXPECT_EQ(AsNotUsable(app->Activate(broken.ID).error())->Status, Status::kUnreadable);
  EXPECT_EQ(AsNotUsable(app->TestConnection(broken.ID).error())->Status, Status::kUnreadable);
}

TEST_F(AppTest, AVaultThatCannotBeOpenedIsKeptAsideShownAndNeverWrittenOver) {
  // Bytes that no key of this user opens: a vault of another user or machine,
  // or one whose key is lost.
  const std::string foreign = "sealed for someone else";
  // The config folder must exist before the foreign bytes can be written at the vault's path.
  std::filesystem::create_directories(AppDirs().Config);
  tarvolin::testing::WriteAll(Vault().Path(), foreign);

  auto app = NewApp();
  const Snapshot s = app->Snapshot();
  ASSERT_TRUE(s.UnreadableVault.has_value());
  EXPECT_TRUE(s.UnreadableVault->Moved);
  EXPECT_EQ(s.UnreadableVault->Reason, platform::kProtectorOpenFailed);
  // The unreadable file is moved to another name in the config folder, freeing the vault path for
  // a new vault.
  const std::filesystem::path kept = s.UnreadableVault->KeptAs;
  EXPECT_EQ(kept.parent_path(), AppDirs().Config);
  EXPECT_NE(kept, Vault().Path());
  EXPECT_TRUE(s.Locked);

  // The import writes a fresh vault at the freed path, which then loads with the new profile only.
  const std::string id = ImportOK(*app, "alice");
  const vault::Data saved = Vault().Load();
  ASSERT_EQ(saved.Profiles.size(), 1u);
  EXPECT_EQ(saved.Profiles[0].ID, id);
  EXPECT_EQ(tarvolin::testing::ReadAll(kept), foreign) << "the import wrote over the old vault";
  EXPECT_EQ(app->Snapshot().UnreadableVault, s.UnreadableVault) << "the notice stays for the run";
}

TEST_F(AppTest, TestingAnExpiredProfileFailsWithItsStatus) {
  auto app = NewApp();
  // The certificate is valid for one day; two days later it has expired.
  const std::string id = ImportOK(*app, "alice", sim::Validity::ExpiringInDays(1));
  // An unknown ID is reported before any status check.
  EXPECT_EQ(app->TestConnection("nobody").error().message(), kErrUnknownProfile);
  clock_.Advance(std::chrono::days(2));
  const auto r = app->TestConnection(id);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(AsNotUsable(r.error()).has_value()) << r.error().message();
  EXPECT_EQ(AsNotUsable(r.error())->Status, Status::kExpired);
  EXPECT_EQ(app->Profiles()[0].Status, Status::kExpired) << "the test refreshed the status";
}

// ---- Settings and forwarding --------------------------------------------------------

TEST_F(AppTest, SettersRefuseInvalidValuesAndSaveValidOnes) {
  auto app = NewApp();
  struct Case {
    std::string name;
    std::function<Result<void>()> set;
    std::string wantErr;  // empty: accepted
  };
  // The bounds are inclusive: refresh 2 and 60 pass while 1 and 61 fail. "6H" fails where "24h"
  // passes, so the unit's case matters, and "EN" fails where "de" passes.
  const std::vector<Case> cases = {
      {"refresh 1", [&] { return app->SetRefresh(1); }, std::string(kErrRefreshRange)},
      {"refresh 61", [&] { return app->SetRefresh(61); }, std::string(kErrRefreshRange)},
      {"refresh 2", [&] { return app->SetRefresh(2); }, ""},
      {"refresh 60", [&] { return app->SetRefresh(60); }, ""},
      {"range 12h", [&] { return app->SetHistoryRange("12h"); }, std::string(kErrInvalidRange)},
      {"range 6H", [&] { return app->SetHistoryRange("6H"); }, std::string(kErrInvalidRange)},
      {"range 24h", [&] { return app->SetHistoryRange("24h"); }, ""},
      {"language EN", [&] { return app->SetLanguage("EN"); }, std::string(kErrUnsupportedLanguage)},
      {"language pt", [&] { return app->SetLanguage("pt"); }, std::string(kErrUnsupportedLanguage)},
      {"language de", [&] { return app->SetLanguage("de"); }, ""},
  };
  for (const Case& c : cases) {
    const Result<void> r = c.set();
    if (c.wantErr.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), c.wantErr) << c.name;
    }
  }
  // Later accepted values replace earlier ones: refresh 60 follows 2, so 60, "24h" and "de"
  // remain.
  const Settings want{60, "24h", "de"};
  EXPECT_EQ(app->Settings(), want);
  // Loading from disk with a logger that discards its output gives the same values, so each
  // accepted setter also saved the settings.
  EXPECT_EQ(LoadSettings(AppDirs().Config, *logs::Logger::Discard()), want);
  EXPECT_EQ(Kinds(), std::vector<std::string>{std::string("shell")})
      << "only the language change re-renders the shell";
}

TEST_F(AppTest, OperationsThatNeedAClusterRefuseWithoutOne) {
  auto app = NewApp();
  const std::string none(kErrNoActiveCluster);
  // Every call that needs the cluster fails with the same kErrNoActiveCluster message.
  EXPECT_EQ(app->SetRequestFilters("", "", "", "", "").error().message(), none);
  EXPECT_EQ(app->SaveRule(0, {}).error().message(), none);
  EXPECT_EQ(app->DeleteRule(1).error().message(), none);
  EXPECT_EQ(app->MoveRule(1, true).error().message(), none);
  EXPECT_EQ(app->ApplyDistribution().error().message(), none);
  EXPECT_EQ(app->RecheckKerberos().error().message(), none);
  EXPECT_EQ(app->PrepareAction(1, "drain").error().message(), none);
  EXPECT_EQ(app->ConfirmAction(1, false).error().message(), none);
  // These calls return nothing and must simply do nothing without a cluster.
  app->PauseRequests(true);
  app->ClearEvents();
  app->CancelAction(1);
  app->RefreshNow();
  app->SetView("requests");
  app->SetOpenNode(3);
  app->SetSearch("web");
  // View, open node and search are kept locally even without a cluster.
  EXPECT_EQ(app->View(), "requests");
  EXPECT_EQ(app->OpenNode(), 3);
  EXPECT_EQ(app->Search(), "web");
  EXPECT_TRUE(Kinds().empty());
}

TEST_F(AppTest, FeatureChecksComeBeforeTheClusterIsAsked) {
  // Before the identity is read no feature is known: both checks refuse.
  auto app = NewApp();
  // The import activates a session, but it cannot connect, so no features are read and the feature
  // errors come before any connection error.
  ImportOK(*app, "alice");
  EXPECT_EQ(app->RecheckKerberos().error().message(), kErrNoKerberosRecheck);
  EXPECT_EQ(app->PrepareAction(1, "drain").error().message(), kErrNoNodeActions);
}

// ---- Snapshot -----------------------------------------------------------------------

TEST(SnapshotTest, AvailableAndShownFollowTheFeaturesOnceConnected) {
  Snapshot connected;
  connected.Connected = true;
  // charter is copied from connected before its summary is edited, so connected keeps the charter
  // flag off.
  connected.Features.Edit() = {"events", "history", "itcharter"};
  Snapshot charter = connected;
  charter.Summary.Edit().LoadBalancer.ITCharter = true;
  Snapshot offline;  // identity not read yet
  struct Case {
    std::string name;
    const Snapshot* snap;
    std::string view;
    bool available;
    bool shown;
  };
  // Once connected, only a view whose feature is missing, like requests, is unavailable; views
  // with no feature, unknown views and telemetry, which history enables, stay available. Without a
  // connection every view is available, and Shown only depends on the charter flag for itcharter.
  const std::vector<Case> cases = {
      {"feature offered", &connected, "events", true, true},
      {"feature missing", &connected, "requests", false, true},
      {"view without feature", &connected, "topology", true, true},
      {"unknown view", &connected, "whatever", true, true},
      {"telemetry needs history", &connected, "telemetry", true, true},
      {"charter off on the balancer", &connected, "itcharter", true, false},
      {"charter on", &charter, "itcharter", true, true},
      {"not connected", &offline, "requests", true, true},
      {"not connected charter", &offline, "itcharter", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.snap->Available(c.view), c.available) << c.name;
    EXPECT_EQ(c.snap->Shown(c.view), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace tarvolin::app

namespace tarvolin::app {
namespace {

// The action journal is read on a task of its own once its view is shown,
// never on the caller's thread, and again on request; each read is
// announced with the snapshot that holds it.
TEST_F(AppTest, TheActionJournalIsReadOffTheCallersThreadWhenItsViewIsShown) {
  // Both records are written before the App exists, proxy-01 first, so newest first puts proxy-02
  // at index 0.
  auto log = actions::NewLog(AppDirs().Config / kActionLogFileName);
  for (const char* node : {"proxy-01", "proxy-02"}) {
    actions::Record r;
    r.NodeName = node;
    r.Action = "drain";
    r.Outcome = "confirmed";
    ASSERT_TRUE(log->Append(r).has_value());
  }
  std::unique_ptr<App> app = NewApp();
  EXPECT_FALSE(app->Snapshot().Journal->Read) << "nothing is read before the view is shown";
  const auto journals = [this] { return std::ranges::count(Kinds(), std::string("journal")); };

  // The switch to topology must not read the journal; after both switches exactly one journal
  // event is expected.
  app->SetView("topology");
  app->SetView("actions");
  // One 10-second deadline bounds both waits.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (journals() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(journals(), 1);
  Snapshot s = app->Snapshot();
  ASSERT_TRUE(s.Journal->Read);
  ASSERT_EQ(s.Journal->Records.size(), 2u);
  EXPECT_EQ(s.Journal->Records[0].NodeName, "proxy-02") << "newest first";

  actions::Record third;
  third.NodeName = "proxy-03";
  ASSERT_TRUE(log->Append(third).has_value());
  app->RefreshNow();  // on the action log view: reads the journal again
  while (journals() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(journals(), 2);
  EXPECT_EQ(app->Snapshot().Journal->Records.size(), 3u);
  app->Close();
}

}  // namespace
}  // namespace tarvolin::app
