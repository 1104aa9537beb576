// The controller without a cluster: the bound functions and their argument
// decoding, the commands' checks and replies, the certificate pick/import
// flow on real files, and what events send to the page. What needs a live
// cluster is in integration/controller_sim_test.cpp.
#include "ui/controller.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <regex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/event.h"
#include "app/node_sort.h"
#include "app/settings.h"
#include "app/snapshot.h"
#include "base/mutex.h"
#include "certificates/bundle.h"
#include "i18n/translator.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "pages/ctx.h"
#include "pages/patch.h"
#include "pages/topology_view.h"
#include "platform/protector.h"
#include "support/file_access.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace tarvolin::ui {
namespace {

using nlohmann::json;
using testing::RecordingHost;
using testing::Sent;

// This is the password of every bundle IssueP12 writes. Imports with it succeed, other passwords
// are refused, and the logs are checked for it.
constexpr std::string_view kPassword = "right";
// A port nothing listens on: importing activates a session that never
// connects, which these tests do not need.
constexpr int kClosedPort = 9;

// Every test gets a fresh temporary folder, logger, App and Controller. The Controller pushes to a
// RecordingHost that keeps everything sent to the page. App events pass through gate_ into
// ctrl_->OnEvent.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts are the rendered translations, so the catalogue must load before anything
    // draws.
    ASSERT_TRUE(i18n::Load().has_value());
    auto log = logs::Logger::New(dir_ / "logs", logs::Level::Debug);
    ASSERT_TRUE(log.has_value());
    log_ = *log;
    app::Options o;
    o.Dirs = {dir_ / "config", dir_ / "logs"};
    o.Logger = log_;
    o.Protector = platform::UserProtector(dir_ / "keys");
    // Notify runs on whatever thread raises the event. An event raised inside App::New comes
    // before ctrl_ is assigned, so ctrl_ is checked before use.
    o.Notify = [this](const app::Event& e) {
      gate_.Pass();
      if (ctrl_) ctrl_->OnEvent(e);
    };
    o.Version = "test";
    app_ = app::App::New(std::move(o));
    // The Controller is built on the finished App and gets its host at once.
    // WithoutAHostEverythingIsHarmless builds one without a host.
    ctrl_ = std::make_unique<Controller>(*app_);
    ctrl_->SetHost(host_);
  }

  // The gate opens first, so any thread held in Pass can finish. The Controller then closes before
  // the App it refers to.
  void TearDown() override {
    gate_.Open();
    ctrl_->Close();
    app_->Close();
  }

  // Any reply other than a result fails the expectation and prints the call's failure text. The
  // result JSON is returned in either case.
  json Call(std::string_view name, json args) {
    CallReply r = ctrl_->Call(name, args);
    EXPECT_EQ(r.kind, CallReply::Kind::kResult) << name << ": " << r.failure;
    return r.result;
  }

  // This reads the whole console.log each time. The tests search it for logged fields and check
  // that no password is in it.
  std::string Log() const {
    std::ifstream in(dir_ / "logs" / "console.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Each call creates a new authority. It issues a certificate for user on kClosedPort, exports it
  // as PKCS#12 under kPassword, and writes it to <dir>/<user>.p12. EXPECT is used because the
  // function returns a value, so a failure is recorded and the path still comes back.
  std::filesystem::path IssueP12(const std::string& user) {
    auto ca = sim::Authority::Create("Controller Test CA");
    EXPECT_TRUE(ca.has_value());
    sim::AccessSpec certReq;
    certReq.port = kClosedPort;
    certReq.username = user;
    auto issued = ca->IssueAccess(certReq);
    EXPECT_TRUE(issued.has_value());
    sim::PKCS12Options p12;
    p12.password = std::string(kPassword);
    auto der = sim::ExportPKCS12(*issued, p12);
    EXPECT_TRUE(der.has_value());
    auto path = dir_ / (user + ".p12");
    EXPECT_TRUE(sim::WriteFile(path, *der).has_value());
    return path;
  }

  // An event of `body` with a snapshot of the App as it is now.
  app::Event Ev(app::EventBody body) const {
    // The snapshot is taken when Ev is called, so the event carries the App's state at that
    // moment, not at the time it is handled.
    return app::Event{std::move(body), std::make_shared<const app::Snapshot>(app_->Snapshot())};
  }

  // These are the reply shapes commands return. Failed carries the error text, and Pending marks
  // work whose result reaches the page later.
  static json Failed(std::string_view text) { return json{{"ok", false}, {"error", text}}; }
  static json OK() { return json{{"ok", true}}; }
  static json Pending() { return json{{"ok", true}, {"pending", true}}; }

  // The texts the import result region was given, in order.
  static std::vector<std::string> ImportResults(const std::vector<Sent>& sent) {
    std::vector<std::string> out;
    for (const Sent& s : sent) {
      // Only __patch pushes with an array argument hold patches. Every patch aimed at
      // #import-result contributes its html, in the order sent.
      if (s.entryPoint != "__patch" || !s.arg.is_array()) continue;
      for (const json& p : s.arg) {
        if (p.value("selector", "") == "#import-result") out.push_back(p.value("html", ""));
      }
    }
    return out;
  }

  // Imports the picked file: the reply is "pending", and what the import
  // then writes into the result region is returned (empty on success).
  std::string Import(std::string_view password) {
    // Results are counted before the call because the host keeps those of earlier imports. The new
    // result is the one past that count. "(no result)" stands in when WaitFor gives up, so a
    // missing result never passes as an empty one.
    const size_t before = ImportResults(host_->All()).size();
    EXPECT_EQ(Call("importCertificate", json::array({password})), Pending());
    EXPECT_TRUE(host_->WaitFor([&](const std::vector<Sent>& s) {
      return ImportResults(s).size() > before;
    }));
    std::vector<std::string> results = ImportResults(host_->All());
    return results.size() > before ? results.back() : "(no result)";
  }

  // Holds the application's events raised on any thread but the test's
  // while closed: a running import waits there, inside App::Import (its
  // activation announces the new session).
  class EventGate {
   public:
    // The owner is the thread that builds the fixture, which is the test's thread. Its own events
    // pass straight through, so a call that raises an event synchronously never blocks itself.
    EventGate() : owner_(std::this_thread::get_id()) {}
    // Close only sets the flag. Threads that reach Pass after it wait until Open.
    void Close() EXCLUDES(mu_) {
      MutexLock lock(&mu_);
      closed_ = true;
    }
    // SignalAll wakes every waiting thread, which then sees closed_ false and leaves Pass.
    void Open() EXCLUDES(mu_) {
      MutexLock lock(&mu_);
      closed_ = false;
      changed_.SignalAll();
    }
    // held_ is raised and signalled before waiting, so Holding sees the arrival. The count is
    // lowered only once the gate opens.
    void Pass() EXCLUDES(mu_) {
      if (std::this_thread::get_id() == owner_) return;
      MutexLock lock(&mu_);
      ++held_;
      changed_.SignalAll();
      while (closed_) changed_.Wait();
      --held_;
    }
    // True once some thread waits at the closed gate.
    bool Holding() EXCLUDES(mu_) {
      // This waits up to 20 seconds. When WaitUntil reports the deadline, held_ is read once more
      // and decides the answer.
      MutexLock lock(&mu_);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (held_ == 0) {
        if (!changed_.WaitUntil(deadline)) return held_ > 0;
      }
      return true;
    }

   private:
    const std::thread::id owner_;
    Mutex mu_;
    CondVar changed_{&mu_};
    // closed_ starts false, so events flow until a test calls Close.
    bool closed_ GUARDED_BY(mu_) = false;
    // held_ is the number of threads inside Pass right now, whether waiting or about to leave.
    int held_ GUARDED_BY(mu_) = 0;
  };

  // Members are destroyed in reverse order, so host_, ctrl_, app_ and log_ go before gate_ and
  // dir_. The Notify lambda's gate_ and the logger's folder therefore outlive the App.
  testing::TempDir dir_;
  EventGate gate_;
  std::shared_ptr<logs::Logger> log_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<Controller> ctrl_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
};

// The names are compared as sets, so the order BoundNames gives does not matter. "eval" is bound
// to nothing and must get kUnknown, not kRejected.
TEST_F(ControllerTest, BindsExactlyTheThirtyThreePageFunctions) {
  std::set<std::string_view> names;
  for (std::string_view n : Controller::BoundNames()) names.insert(n);
  const std::set<std::string_view> want = {
      "navigate", "switchCluster", "pickCertificate", "dropCertificate", "importCertificate",
      "removeProfile",
      "testConnection", "setRefresh", "setSearch", "sortNodes", "prepareAction", "nodeAction",
      "cancelAction", "openNode", "closeNode", "newRule", "editRule", "saveRule",
      "askDeleteRule", "deleteRule", "moveRule", "toggleRule", "askApplyRules", "applyRules",
      "recheckKerberos", "setRequestFilters", "pauseRequests", "setHistoryRange",
      "clearEventsView", "openLogFolder", "setLanguage", "refreshNow", "redraw"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(ctrl_->Call("eval", json::array()).kind, CallReply::Kind::kUnknown);
}

// Every row is wrong in argument count, type or shape. Examples are a non-array, an integer past
// the int range, a fractional refresh, a drop entry without a name, with non-Base64 or numeric
// data, unread without a size, or 65 files. All must be kRejected with a failure text, and nothing
// may reach the page or move the view from "topology".
TEST_F(ControllerTest, RejectsWrongArgumentsBeforeAnyCommandRuns) {
  struct Case {
    std::string_view name;
    json args;
  };
  const Case cases[] = {
      {"navigate", json::array()},
      {"navigate", json::array({"events", "nodes"})},
      {"navigate", json::array({7})},
      {"navigate", json{{"view", "events"}}},  // not an array
      {"setRefresh", json::array({"5"})},
      {"setRefresh", json::array({5.5})},
      {"setRefresh", json::array({18446744073709551615ull})},
      {"openNode", json::array({true})},
      {"pauseRequests", json::array({1})},
      {"nodeAction", json::array({1, "drain", "up"})},
      {"saveRule", json::array({0, "form"})},
      {"saveRule", json::array({0, json{{"name", 5}}})},
      {"setRequestFilters", json::array({json::array()})},
      {"refreshNow", json::array({1})},
      {"sortNodes", json::array({"name"})},
      {"sortNodes", json::array({1, "asc"})},
      {"sortNodes", json::array({"name", true})},
      {"dropCertificate", json::array({"a.p12"})},
      {"dropCertificate", json::array({json::array({json{{"name", "a.p12"}, {"data", "not base64"}}})})},
      {"dropCertificate", json::array({json::array({json{{"name", "a.p12"}, {"data", 5}}})})},
      {"dropCertificate", json::array({json::array({json{{"data", "AAAA"}}})})},
      {"dropCertificate", json::array({json::array({json{{"name", "a.p12"}}})})},  // unread, no size
      {"dropCertificate", json::array({json(65, json{{"name", "a"}, {"size", 1}})})},
  };
  for (const Case& c : cases) {
    CallReply r = ctrl_->Call(c.name, c.args);
    EXPECT_EQ(r.kind, CallReply::Kind::kRejected) << c.name << " " << c.args.dump();
    EXPECT_FALSE(r.failure.empty()) << c.name;
  }
  EXPECT_TRUE(host_->All().empty()) << "a rejected call must not reach the page";
  EXPECT_EQ(app_->View(), "topology");
}

// Exactly two pushes are expected: the view's content first, then __setNav with the view name.
TEST_F(ControllerTest, NavigateSendsTheViewThenMarksItsEntry) {
  EXPECT_EQ(Call("navigate", json::array({"events"})), OK());
  EXPECT_EQ(app_->View(), "events");
  std::vector<Sent> sent = host_->All();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].entryPoint, "__setContent");
  EXPECT_EQ(sent[1].entryPoint, "__setNav");
  EXPECT_EQ(sent[1].arg, "events");
  // Markup travels inside script text: no raw angle bracket or ampersand.
  for (const std::string& raw : host_->RawPushes()) {
    EXPECT_EQ(raw.find_first_of("<>&"), std::string::npos) << raw.substr(0, 200);
  }
}

// A wrong case, an empty name, a trailing space and a path are each refused with "invalid
// argument". The refused value is logged as given, for example "fn=navigate view=Topology".
TEST_F(ControllerTest, NavigateRefusesViewsNotInTheListAndLogsThem) {
  for (std::string_view view : {"Topology", "", "profiles ", "../x"}) {
    EXPECT_EQ(Call("navigate", json::array({view})), Failed("invalid argument")) << view;
  }
  EXPECT_TRUE(host_->All().empty());
  EXPECT_EQ(app_->View(), "topology");
  const std::string log = Log();
  EXPECT_NE(log.find("bridge: invalid argument"), std::string::npos);
  EXPECT_NE(log.find("fn=navigate view=Topology"), std::string::npos) << log;
}

// Only exact column names of the table with "asc" or "desc" pass, so "Load", "trend" and "up" are
// refused. A refused call leaves the previous NodeSort unchanged, and its values are logged as
// given.
TEST_F(ControllerTest, SortNodesTakesOnlyAColumnOfTheTableAndADirection) {
  struct Case {
    std::string_view column, direction;
    bool ok;
  };
  const Case cases[] = {
      {"load", "desc", true}, {"name", "asc", true},   {"Load", "desc", false},
      {"load", "up", false},  {"", "asc", false},      {"trend", "asc", false},
      {"load ", "asc", false}, {"<b>", "asc", false},
  };
  for (const Case& c : cases) {
    const app::NodeSort before = app_->NodeSort();
    const json got = Call("sortNodes", json::array({c.column, c.direction}));
    EXPECT_EQ(got, c.ok ? OK() : Failed("invalid argument")) << c.column << " " << c.direction;
    if (c.ok) {
      EXPECT_EQ(app_->NodeSort(), app::ParseNodeSort(c.column, c.direction)) << c.column;
    } else {
      EXPECT_EQ(app_->NodeSort(), before) << "a refused order changes nothing: " << c.column;
    }
  }
  EXPECT_NE(Log().find("fn=sortNodes column=Load direction=desc"), std::string::npos) << Log();
}

// The steps are: import a profile, open nodetable, then sort before any summary exists. That sort
// must send no patch for #r-nodetable. The order must survive navigating away and back, and a
// summary drawn later must list its nodes in it.
TEST_F(ControllerTest, TheNodeTableKeepsItsOrderAcrossNavigationAndRefreshes) {
  // A usable profile: the console shows its views rather than the import.
  host_->SetPick(IssueP12("alice").string());
  ASSERT_EQ(Call("pickCertificate", json::array())["ok"], true);
  ASSERT_EQ(Import(kPassword), "");
  ASSERT_EQ(Call("navigate", json::array({"nodetable"})), OK());
  // Before any summary the table is empty and the sort changes nothing on
  // the page: the region the content holds is not sent again.
  host_->Clear();
  ASSERT_EQ(Call("sortNodes", json::array({"name", "desc"})), OK());
  for (const Sent& s : host_->Of("__patch")) {
    for (const json& p : s.arg) EXPECT_NE(p.value("selector", ""), "#r-nodetable") << p.dump();
  }
  ASSERT_EQ(Call("navigate", json::array({"events"})), OK());
  ASSERT_EQ(Call("navigate", json::array({"nodetable"})), OK());
  EXPECT_EQ(app_->NodeSort(), (app::NodeSort{app::NodeColumn::kName, true}));

  // The next summary lists the nodes in that order.
  auto snap = std::make_shared<app::Snapshot>(app_->Snapshot());
  for (std::string_view name : {"proxy-b", "proxy-c", "proxy-a"}) {
    model::Node n;
    // IDs follow the current node count, so they are 1, 2 and 3 when the summary starts empty.
    n.ID = static_cast<int64_t>(snap->Summary->Nodes.size()) + 1;
    n.Name = std::string(name);
    n.State = "up";
    snap->Summary.Edit().Nodes.push_back(n);
  }
  snap->HasSummary = true;
  snap->SummaryFresh = live::kFresh;
  // (Drawn here rather than through an event: the session's own failing
  // polls may reach the page first and turn the region into edits.)
  const auto patches = pages::SummaryPatches(snap->View, pages::NewCtx(snap));
  ASSERT_TRUE(patches.has_value());
  std::string table;
  for (const pages::Patch& p : *patches) {
    if (p.Selector == "#r-nodetable") table = p.HTML.str();
  }
  // Each name is searched between > and < so that only cell text matches. Descending name order
  // puts proxy-c, then proxy-b, then proxy-a.
  const size_t c = table.find(">proxy-c<");
  const size_t b = table.find(">proxy-b<");
  const size_t a = table.find(">proxy-a<");
  ASSERT_NE(a, std::string::npos) << table;
  EXPECT_TRUE(c < b && b < a) << table;
  EXPECT_NE(table.find("aria-sort=\"descending\""), std::string::npos) << table;
}

// A view drawn by a command while a poller's patch is being sent must not
// be older than that patch: the page keeps whichever came last. Here the
// patch is held inside the host while the command runs and the state
// changes; the drawing that follows must show the changed state.
TEST_F(ControllerTest, ContentDrawnBehindAPatchShowsTheStateAfterIt) {
  host_->SetPick(IssueP12("alice").string());
  ASSERT_EQ(Call("pickCertificate", json::array())["ok"], true);
  ASSERT_EQ(Import(kPassword), "");
  ASSERT_EQ(Call("navigate", json::array({"telemetry"})), OK());

  // held tells the test that the poller's first __patch is stuck inside the host. release lets it
  // go on. A shared future is used because the hook waits on it by reference.
  std::promise<void> held;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // exchange lets only the first __patch block. The command's later patches pass straight through.
  std::atomic<bool> first = true;
  host_->SetPushHook([&](std::string_view entryPoint) {
    if (entryPoint != "__patch" || !first.exchange(false)) return;
    held.set_value();
    released.wait();
  });
  // The poller raises its event from a thread of its own, as a live poller would.
  std::thread poller([&] { ctrl_->OnEvent(Ev(app::SourceChanged{app::Source::History, std::nullopt})); });
  held.get_future().wait();
  // The command starts while the patch is held, so its drawing has to queue behind that patch.
  std::thread command([&] { EXPECT_EQ(Call("setHistoryRange", json::array({"6h"})), OK()); });
  // Long enough for the command to reach the push; a slower one reads the
  // new state in any case.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The state moves to 24h after the command has started. The content drawn after the patch must
  // therefore show 24h, not the command's own 6h.
  ASSERT_TRUE(app_->SetHistoryRange("24h").has_value());
  release.set_value();
  poller.join();
  command.join();
  host_->SetPushHook(nullptr);

  const std::vector<Sent> contents = host_->Of("__setContent");
  ASSERT_FALSE(contents.empty());
  // This captures the data-range of the button marked class="on", which is the range the drawn
  // view shows as selected.
  const std::regex on(R"re(<button[^>]*class="on"[^>]*data-range="(\w+)")re");
  std::smatch m;
  const json& arg = contents.back().arg;
  // A __setContent argument is handled either as a plain string or as an object with html.
  const std::string html = arg.is_string() ? arg.get<std::string>() : arg["html"].get<std::string>();
  ASSERT_TRUE(std::regex_search(html, m, on)) << html;
  EXPECT_EQ(m[1], "24h");
}

// The rows bound the arguments. Refresh values 1 and 61 fail while 5 passes. A search of 129 ASCII
// characters fails while 128 Cyrillic letters (256 bytes) pass. A profile ID of 15 or 17
// characters fails. Arguments that pass their checks meet the App's own refusals, such as "no
// active cluster" or rules not loaded yet.
TEST_F(ControllerTest, SimpleCommandsCheckTheirArguments) {
  struct Case {
    std::string_view name;
    json args;
    json want;
  };
  const std::string longSearch(129, 'a');
  std::string cyrillic;
  for (int i = 0; i < 128; ++i) cyrillic += "ж";  // 128 characters, 256 bytes
  const Case cases[] = {
      {"setRefresh", json::array({1}), Failed("invalid argument")},
      {"setRefresh", json::array({61}), Failed("invalid argument")},
      {"setRefresh", json::array({5}), OK()},
      {"setHistoryRange", json::array({"2h"}), Failed("invalid argument")},
      {"setLanguage", json::array({"xx"}), Failed("invalid argument")},
      {"setSearch", json::array({longSearch}), Failed("invalid argument")},
      {"setSearch", json::array({cyrillic}), OK()},
      {"cancelAction", json::array({0}), Failed("invalid argument")},
      {"openNode", json::array({0}), Failed("invalid argument")},
      {"openNode", json::array({5}), Failed("invalid argument")},  // not in the summary
      {"testConnection", json::array({"0123456789abcde"}), Failed("invalid argument")},
      {"testConnection", json::array({"0123456789abcdef0"}), Failed("invalid argument")},
      {"prepareAction", json::array({3, "reboot"}), Failed("invalid argument")},
      {"prepareAction", json::array({0, "drain"}), Failed("invalid argument")},
      {"prepareAction", json::array({3, "drain"}), Failed("no active cluster")},
      {"nodeAction", json::array({3, "drain", "Up", false}), Failed("invalid argument")},
      {"nodeAction", json::array({3, "drain", "sleeping", false}), Failed("invalid argument")},
      {"nodeAction", json::array({3, "leave_ad_emergency", std::string(33, 'x'), false}),
       Failed("invalid argument")},
      {"importCertificate", json::array({std::string(257, 'p')}), Failed("invalid argument")},
      {"importCertificate", json::array({""}), Failed("Choose a certificate file first.")},
      {"newRule", json::array(), Failed("The distribution rules are not loaded yet.")},
      {"askApplyRules", json::array(), Failed("The distribution rules are not loaded yet.")},
      {"applyRules", json::array(), Failed("The distribution rules are not loaded yet.")},
      {"editRule", json::array({1}), Failed("invalid argument")},
      {"askDeleteRule", json::array({1}), Failed("invalid argument")},
      {"deleteRule", json::array({1}), Failed("invalid argument")},
      {"moveRule", json::array({1, "up"}), Failed("invalid argument")},
      {"toggleRule", json::array({1}), Failed("invalid argument")},
      {"saveRule", json::array({-1, json::object()}), Failed("invalid argument")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.name, c.args), c.want) << c.name << " " << c.args.dump();
  }
  // openNode 5 fails because the node is not in the summary, and the refusal is logged with its
  // node.
  EXPECT_NE(Log().find("fn=openNode node=5"), std::string::npos);
}

// The previous table refuses "Up" for drain. Here leave_ad_emergency accepts "Up", which shows
// that it alone ignores case.
TEST_F(ControllerTest, ExpectedStateIsCaseSensitiveExceptForLeavingADEmergency) {
  // Both pass the checks only to meet the App's refusal (no cluster).
  EXPECT_EQ(Call("nodeAction", json::array({3, "drain", "up", false})),
            Failed("no active cluster"));
  EXPECT_EQ(Call("nodeAction", json::array({3, "leave_ad_emergency", "Up", false})),
            Failed("no active cluster"));
}

// The sequence is: pick, then a cancelled pick that keeps the first file, then a wrong password,
// then the right one. After success the pick is used up.
TEST_F(ControllerTest, PickKeepsTheFileUntilAnImportSucceeds) {
  const auto p12 = IssueP12("alice");
  host_->SetPick(p12.string());
  EXPECT_EQ(Call("pickCertificate", json::array()), (json{{"ok", true}, {"file", "alice.p12"}}));
  // The host keeps each file dialog's title, and exactly one dialog was opened.
  EXPECT_EQ(host_->Titles(), std::vector<std::string>{"Choose a certificate file"});

  // A cancelled dialog answers an empty name and keeps the earlier file.
  host_->SetPick("");
  EXPECT_EQ(Call("pickCertificate", json::array()), (json{{"ok", true}, {"file", ""}}));

  // A wrong password: the translated status and the reason in the result
  // region and a notice; the file stays chosen.
  const std::string refused = "Unreadable \u2014 " + std::string(certificates::kReasonBundleUnreadable);
  EXPECT_EQ(Import("wrong"), refused);
  EXPECT_EQ(testing::ToastTexts(host_->All()), std::vector<std::string>{"Error: " + refused});
  EXPECT_TRUE(app_->Profiles().empty());

  EXPECT_EQ(Import(kPassword), "");
  ASSERT_EQ(app_->Profiles().size(), 1u);
  EXPECT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
    std::vector<std::string> toasts = testing::ToastTexts(s);
    return !toasts.empty() && toasts.back() == "Certificate imported: alice@127.0.0.1:9";
  }));

  // The file was used up: a new import needs a new pick.
  EXPECT_EQ(Call("importCertificate", json::array({kPassword})),
            Failed("Choose a certificate file first."));
  // The password must never be logged as a quoted value.
  EXPECT_EQ(Log().find(std::string(kPassword) + "\""), std::string::npos);
}

// An import runs beside the page's other calls: its reply comes at once,
// other calls are answered while it runs, and a second import waits for it.
TEST_F(ControllerTest, ImportRunsBesideOtherCallsOneAtATime) {
  host_->SetPick(IssueP12("alice").string());
  ASSERT_EQ(Call("pickCertificate", json::array())["ok"], true);
  // With the gate closed, the import's activation event waits in Pass inside App::Import, which
  // keeps the import running.
  gate_.Close();
  EXPECT_EQ(Call("importCertificate", json::array({kPassword})), Pending());
  // Holding confirms that a thread is waiting at the gate before the other calls are made.
  ASSERT_TRUE(gate_.Holding()) << "the import is under way";

  EXPECT_EQ(Call("navigate", json::array({"profiles"})), OK());
  EXPECT_EQ(Call("setRefresh", json::array({5})), OK());
  EXPECT_EQ(Call("importCertificate", json::array({kPassword})),
            Failed("An import is already running: wait for its result."));
  // The import has not finished yet, so no toast may have been sent.
  EXPECT_TRUE(testing::ToastTexts(host_->All()).empty());

  // Opening the gate releases the held event, and the import finishes with its success toast.
  gate_.Open();
  EXPECT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
    std::vector<std::string> toasts = testing::ToastTexts(s);
    return !toasts.empty() && toasts.back() == "Certificate imported: alice@127.0.0.1:9";
  }));
  EXPECT_EQ(Call("importCertificate", json::array({kPassword})),
            Failed("Choose a certificate file first."));
}

// A bundle that claims 2^31-1 MAC iterations is refused by its count, in
// the operator's words, and its password reaches no log.
TEST_F(ControllerTest, ImportRefusesACostlyBundleInTheResultRegion) {
  const std::string password = "c0stly-bundle-passw0rd";
  auto ca = sim::Authority::Create("Controller Test CA");
  ASSERT_TRUE(ca.has_value());
  auto issued = ca->IssueAccess({});
  ASSERT_TRUE(issued.has_value());
  sim::PKCS12Options p12;
  p12.password = password;
  auto der = sim::ExportPKCS12(*issued, p12);
  ASSERT_TRUE(der.has_value());
  // ClaimCost rewrites the bundle to claim INT32_MAX MAC iterations while keeping its password.
  // The import must refuse it by that count, with kReasonTooCostly.
  sim::ClaimedCost cost;
  cost.macIterations = INT32_MAX;
  auto hostile = sim::ClaimCost(*der, password, cost);
  ASSERT_TRUE(hostile.has_value());
  ASSERT_TRUE(sim::WriteFile(dir_ / "costly.p12", *hostile).has_value());
  host_->SetPick((dir_ / "costly.p12").string());
  ASSERT_EQ(Call("pickCertificate", json::array())["ok"], true);

  EXPECT_EQ(Import(password), "Unreadable \u2014 " + std::string(certificates::kReasonTooCostly));
  EXPECT_TRUE(app_->Profiles().empty());
  // A distinctive password makes any copy of it in the log easy to find.
  EXPECT_EQ(Log().find(password), std::string::npos);
}

// The page sends dropped files as {name, size, data (Base64)}.
json Dropped(std::string_view name, std::string_view content) {
  // The buffer holds 4 characters per 3 bytes, rounded up, plus the NUL that EVP_EncodeBlock
  // writes. For example, 10 bytes need 4*4+1 = 17 places and yield 16 characters.
  std::string b64(4 * ((content.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                reinterpret_cast<const unsigned char*>(content.data()),
                                static_cast<int>(content.size()));
  // The resize drops the NUL and keeps the n characters EVP_EncodeBlock returned.
  b64.resize(static_cast<std::size_t>(n));
  return json{{"name", name}, {"size", content.size()}, {"data", b64}};
}

TEST_F(ControllerTest, DroppedFilesArePickedAndRefusedInTheOperatorsWords) {
  // The size (1<<20)+1 = 1,048,577 bytes is one past 1 MB, and null data marks the file as unread.
  const json unreadBig = json{{"name", "big.p12"}, {"size", (1u << 20) + 1}, {"data", nullptr}};
  json nine = json::array();
  for (int i = 0; i < 9; ++i) nine.push_back(Dropped("f" + std::to_string(i) + ".key", "k"));
  struct Case {
    json files;
    json want;
  };
  const Case cases[] = {
      {json::array({Dropped("alice.key", "k"), Dropped("notes.txt", "n")}),
       Failed("None of the dropped files is a certificate file (.p12, .pfx, .crt or .pem).")},
      {json::array({Dropped("a.p12", "1"), Dropped("b.pem", "2")}),
       Failed("More than one certificate was dropped: drop one certificate with its key and "
              "authority files.")},
      {nine, Failed("Too many files: drop the certificate with its key and authority files only "
                    "(at most 8).")},
      {json::array({unreadBig}),
       Failed("A dropped file is too large to be a certificate file (at most 1 MB).")},
      {json::array({Dropped("../a.p12", "1"), Dropped("a.p12", "2")}),
       Failed("The dropped files could not be kept: upload: a.p12 was sent twice")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("dropCertificate", json::array({c.files})), c.want) << c.files.dump();
  }
  EXPECT_EQ(Call("importCertificate", json::array({kPassword})),
            Failed("Choose a certificate file first."))
      << "a refused drop picks nothing";

  // The certificate is found among its companions, kept with them, and
  // imported as a picked file would be.
  std::ifstream in(IssueP12("bob"), std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(in)), {});
  const json drop = json::array(
      {json::array({Dropped("ca.crt", "authority"), Dropped("C:\\certs\\bob.p12", der)})});
  // "C:\\certs\\bob.p12" is reduced to its last component, "bob.p12", and the certificate is found
  // among its companion files.
  EXPECT_EQ(Call("dropCertificate", drop), (json{{"ok", true}, {"file", "bob.p12"}}));
  EXPECT_EQ(Import(kPassword), "");
  ASSERT_EQ(app_->Profiles().size(), 1u);
  EXPECT_EQ(app_->Profiles()[0].FileName, "bob.p12");
}

TEST_F(ControllerTest, AnImportThatCannotBeStoredShowsWhyAndKeepsTheFile) {
  // A file where the configuration folder should be: the vault cannot be
  // written on any system.
  testing::WriteAll(dir_ / "config", "not a folder");
  host_->SetPick(IssueP12("alice").string());
  ASSERT_EQ(Call("pickCertificate", json::array()), (json{{"ok", true}, {"file", "alice.p12"}}));

  const std::string text = Import(kPassword);
  // The translated lead, filled with an empty error, is the start of the result text.
  const std::string lead = i18n::New("en").Tf("import.not_stored", "error", "");
  EXPECT_TRUE(text.starts_with(lead)) << text;
  EXPECT_NE(text.find("not a directory"), std::string::npos) << text;
  EXPECT_TRUE(app_->Profiles().empty());
  EXPECT_FALSE(app_->Snapshot().Active.has_value());
  EXPECT_EQ(testing::ToastTexts(host_->All()), std::vector<std::string>{"Error: " + text});
  EXPECT_NE(Log().find("level=error msg=\"vault write failed\""), std::string::npos) << Log();

  // The picked file stays for another try once the folder is fixed.
  std::filesystem::remove(dir_ / "config");
  EXPECT_EQ(Import(kPassword), "");
  EXPECT_EQ(app_->Profiles().size(), 1u);
}

TEST_F(ControllerTest, DroppedFilesAreOnDiskOnlyWhileTheyAreImported) {
  // The runtime and temporary folders of this test alone: whatever the
  // console writes there is seen.
  const std::filesystem::path run = dir_ / "run";
  const std::filesystem::path tmp = dir_ / "tmp";
  for (const auto& d : {run, tmp}) {
    std::filesystem::create_directories(d);
    std::filesystem::permissions(d, std::filesystem::perms::owner_all);
  }
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // The previous values are saved so the end of the test can restore them, and unset those that
  // were absent.
  const std::optional<std::string> oldRun = saved("XDG_RUNTIME_DIR");
  const std::optional<std::string> oldTmp = saved("TMPDIR");
  testing::SetEnv("XDG_RUNTIME_DIR", run.string().c_str());
  testing::SetEnv("TMPDIR", tmp.string().c_str());
  // This counts every entry in both folders. Any file the drop or import left behind makes it
  // non-zero.
  const auto left = [&] {
    return std::distance(std::filesystem::directory_iterator(run), {}) +
           std::distance(std::filesystem::directory_iterator(tmp), {});
  };

  std::ifstream in(IssueP12("carol"), std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(in)), {});
  const json drop = json::array({json::array({Dropped("carol.p12", der), Dropped("ca.crt", "x")})});
  EXPECT_EQ(Call("dropCertificate", drop), (json{{"ok", true}, {"file", "carol.p12"}}));
  EXPECT_EQ(left(), 0) << "a drop keeps its files in memory";
  EXPECT_NE(Import("wrong"), "");
  EXPECT_EQ(left(), 0) << "a failed import leaves nothing";
  EXPECT_EQ(Import(kPassword), "") << "the drop stays picked";
  EXPECT_EQ(left(), 0) << "an import leaves nothing";
  ASSERT_EQ(app_->Profiles().size(), 1u);
  EXPECT_EQ(Call("importCertificate", json::array({kPassword})),
            Failed("Choose a certificate file first."));

  // A null value unsets a variable that was not set before the test.
  testing::SetEnv("XDG_RUNTIME_DIR", oldRun ? oldRun->c_str() : nullptr);
  testing::SetEnv("TMPDIR", oldTmp ? oldTmp->c_str() : nullptr);
}

// An unknown profile still gets "pending" at once. The failure then arrives as one patch of
// #test-<id> and an error toast.
TEST_F(ControllerTest, ConnectionTestReportsInItsRegionAndAToast) {
  const std::string id = "0123456789abcdef";  // no such profile
  EXPECT_EQ(Call("testConnection", json::array({id})), (json{{"ok", true}, {"pending", true}}));
  ASSERT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
    return !testing::ToastTexts(s).empty();
  }));
  std::vector<Sent> sent = host_->All();
  EXPECT_EQ(testing::PatchSelectors(sent), std::vector<std::string>{"#test-" + id});
  EXPECT_EQ(testing::ToastTexts(sent).front(), "Error: unknown profile");
}

TEST_F(ControllerTest, EventsBecomeToastsDocumentsOrNothing) {
  // A toast event becomes a single __toast with the translated text filled in. The markup in the
  // argument is passed on in the argument as given.
  ctrl_->OnEvent(Ev(app::Toast{"error", "toast.error", {"error", "<b>x</b>"}}));
  // In this state the three SourceChanged events each send nothing, as the reasons beside them
  // say.
  ctrl_->OnEvent(Ev(app::SourceChanged{app::Source::NodeSweep, std::nullopt}));  // draws nothing
  // The requests view is not shown.
  ctrl_->OnEvent(Ev(app::SourceChanged{app::Source::Requests, std::nullopt}));
  // No node dialog is open.
  ctrl_->OnEvent(Ev(app::SourceChanged{app::Source::NodeMetrics, std::nullopt}));
  std::vector<Sent> sent = host_->All();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].entryPoint, "__toast");
  EXPECT_EQ(sent[0].arg, (json{{"level", "error"}, {"text", "Error: <b>x</b>"}}));

  host_->Clear();
  // ShellChanged sends a whole new document through SetHTML.
  ctrl_->OnEvent(Ev(app::ShellChanged{}));
  sent = host_->All();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].entryPoint, "SetHTML");
  EXPECT_TRUE(sent[0].arg.get<std::string>().starts_with("<!DOCTYPE html>"));
}

// The page shows one dialog at a time: an action update closes it only when
// it is the confirmation of that update's own node.
TEST_F(ControllerTest, OnlyTheUpdatesOwnConfirmationIsClosed) {
  // Builds an update that asks the page to confirm an action on the given node, carrying its
  // prompt.
  auto prompt = [](int64_t node) {
    actions::Update u{.NodeID = node, .Phase = actions::Phase::Confirming};
    u.Prompt = actions::Prompt{.NodeID = node, .NodeName = "proxy-" + std::to_string(node),
                               .State = "up", .Action = "drain"};
    return u;
  };
  // Builds an update for a node's action being sent, which answers that node's confirmation.
  auto sending = [](int64_t node) {
    return actions::Update{.NodeID = node, .Phase = actions::Phase::Sending};
  };
  // Builds an update for a node's finished action, with its record.
  auto ended = [](int64_t node) {
    actions::Update u{.NodeID = node, .Outcome = actions::Outcome::Confirmed};
    actions::Record r;
    r.NodeID = node;
    r.NodeName = "proxy-" + std::to_string(node);
    r.Action = "drain";
    r.ObservedState = "draining";
    r.Outcome = "confirmed";
    u.Record = r;
    return u;
  };
  struct Step {
    std::string_view name;
    std::optional<actions::Update> update;  // absent: the page loads a new document
    std::optional<bool> closes;             // absent: a dialog is shown
  };
  const Step steps[] = {
      {"node 2's confirmation opens", prompt(2), std::nullopt},
      {"node 1's action ends", ended(1), false},
      {"node 1's action is sent", sending(1), false},
      {"node 2's confirmation is answered", sending(2), true},
      {"node 3's confirmation opens", prompt(3), std::nullopt},
      {"node 4's reopened prompt takes its place", prompt(4), std::nullopt},
      {"node 3's replaced action ends", ended(3), false},
      {"the page loads a new document", std::nullopt, false},
      {"node 4's action ends after the document dropped its dialog", ended(4), false},
  };
  // Each step starts with a cleared host and counts __modal pushes. One non-empty push means a
  // dialog was shown, one empty push means it was closed, and none means it was left alone.
  for (const Step& step : steps) {
    host_->Clear();
    if (step.update) {
      ctrl_->OnEvent(Ev(app::ActionChanged{*step.update}));
    } else {
      // RenderDocument stands for the page loading a new document, which drops any dialog it
      // showed.
      ASSERT_TRUE(ctrl_->RenderDocument().has_value()) << step.name;
    }
    std::vector<Sent> modals = host_->Of("__modal");
    if (!step.closes) {
      ASSERT_EQ(modals.size(), 1u) << step.name;
      EXPECT_NE(modals[0].arg.get<std::string>(), "") << step.name;
    } else if (*step.closes) {
      ASSERT_EQ(modals.size(), 1u) << step.name;
      EXPECT_EQ(modals[0].arg, "") << step.name;
    } else {
      EXPECT_TRUE(modals.empty()) << step.name;
    }
  }
}

TEST_F(ControllerTest, LanguageChangeReRendersThePageInThatLanguage) {
  // A language change sends exactly one new document, marked lang="de".
  EXPECT_EQ(Call("setLanguage", json::array({"de"})), OK());
  std::vector<Sent> docs = host_->Of("SetHTML");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_NE(docs[0].arg.get<std::string>().find("lang=\"de\""), std::string::npos);
}

TEST_F(ControllerTest, OpenLogFolderShowsTheLogFolder) {
  EXPECT_EQ(Call("openLogFolder", json::array()), OK());
  // The host is asked to open exactly the logs folder.
  EXPECT_EQ(host_->Folders(), std::vector<std::filesystem::path>{dir_ / "logs"});
}

// Without SetHost, calls still reply and a pick answers an empty file name. Events and Close run
// without a host.
TEST_F(ControllerTest, WithoutAHostEverythingIsHarmless) {
  Controller bare(*app_);
  EXPECT_EQ(bare.Call("navigate", json::array({"events"})).result, OK());
  EXPECT_EQ(bare.Call("pickCertificate", json::array()).result,
            (json{{"ok", true}, {"file", ""}}));
  bare.OnEvent(Ev(app::ShellChanged{}));
  bare.Close();
}

}  // namespace
}  // namespace tarvolin::ui
