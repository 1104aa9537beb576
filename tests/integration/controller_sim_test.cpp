// The controller over a real App connected to the simulated cluster (real
// TLS on 127.0.0.1): what summary events send, the node action flow through
// both confirmations, the rule commands and the one-at-a-time Kerberos
// recheck. The page is a recording host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "app/app.h"
#include "app/event.h"
#include "app/settings.h"
#include "app/snapshot.h"
#include "i18n/translator.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "sim/simulator.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"
#include "ui/controller.h"

namespace tarvolin::ui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RecordingHost;
using testing::Sent;

// Used both to encrypt the exported PKCS#12 file and as the argument to importCertificate, so the
// two must stay the same value.
constexpr std::string_view kPassword = "secret";

// Each test calls StartCluster first. The simulator, App, Controller and recording host are then
// shared by the test body, and TearDown takes them down.
class ControllerSimTest : public ::testing::Test {
 protected:
  // Builds the simulated cluster, then the App and Controller over it, and imports an operator
  // certificate through the controller's own commands. It returns only after the import toast and
  // the first summary, with the host cleared, so each test starts from a connected, quiet
  // recording. ASSERT failures here return from this helper only.
  void StartCluster(int nodes, std::chrono::milliseconds recheckLatency = 0ms) {
    ASSERT_TRUE(i18n::Load().has_value());
    sim::SimOptions so;
    so.StateDir = dir_ / "sim";
    so.Cluster.Nodes = nodes;
    // Spontaneous events, demo issues and action delay are switched off, so only the test's own
    // calls change the cluster.
    so.Cluster.Spontaneous = false;
    so.Cluster.DemoIssues = false;
    so.Cluster.ActionDelay = 0ms;
    // The latency fault is added only when a positive delay is asked for. It slows just the
    // "kerberos_recheck" route of the simulator.
    if (recheckLatency > 0ms) {
      sim::RouteFault slow;
      slow.Route = "kerberos_recheck";
      slow.Latency = recheckLatency;
      so.Initial.AddFaults.push_back(slow);
    }
    auto s = sim::Simulator::Start(std::move(so));
    ASSERT_TRUE(s.has_value()) << s.error().message();
    sim_ = std::move(*s);
    // The authority is loaded from the same state directory the simulator was started with.
    auto ca = sim::Authority::Load(dir_ / "sim");
    ASSERT_TRUE(ca.has_value());

    auto log = logs::Logger::New(dir_ / "logs", logs::Level::Debug);
    ASSERT_TRUE(log.has_value());
    ASSERT_TRUE(app::SaveSettings(dir_ / "config", app::Settings{2, "1h", "en"}).has_value());
    app::Options o;
    o.Dirs = {dir_ / "config", dir_ / "logs"};
    o.Logger = *log;
    o.Protector = platform::UserProtector(dir_ / "keys");
    // The App is created before the controller, so events raised before ctrl_ is assigned are
    // dropped by this check instead of dereferencing null.
    o.Notify = [this](const app::Event& e) {
      if (ctrl_) ctrl_->OnEvent(e);
    };
    o.Version = "test";
    app_ = app::App::New(std::move(o));
    ctrl_ = std::make_unique<Controller>(*app_);
    ctrl_->SetHost(host_);

    sim::AccessSpec certReq;
    // The access certificate is issued for the simulator's listening port, so the imported
    // identity points the App at this cluster.
    certReq.port = sim_->Address().Port;
    auto issued = ca->IssueAccess(certReq);
    ASSERT_TRUE(issued.has_value());
    sim::PKCS12Options p12;
    p12.password = std::string(kPassword);
    auto der = sim::ExportPKCS12(*issued, p12);
    ASSERT_TRUE(der.has_value());
    ASSERT_TRUE(sim::WriteFile(dir_ / "op.p12", *der).has_value());
    // The host answers the next file pick with this path. pickCertificate then reads it, and
    // importCertificate replies "pending" because the import finishes on its own, announced by a
    // toast.
    host_->SetPick((dir_ / "op.p12").string());
    ASSERT_EQ(Call("pickCertificate", json::array())["ok"], true);
    ASSERT_EQ(Call("importCertificate", json::array({kPassword})),
              (json{{"ok", true}, {"pending", true}}));
    ASSERT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
      std::vector<std::string> toasts = testing::ToastTexts(s);
      return std::ranges::any_of(
          toasts, [](const std::string& t) { return t.starts_with("Certificate imported: "); });
    }));
    // The toast alone does not mean data arrived; waiting for HasSummary makes sure the first poll
    // has landed.
    ASSERT_TRUE(WaitFor([this] { return app_->Snapshot().HasSummary; }));
    host_->Clear();  // the import's toast and the first patches
  }

  // The controller is closed before the App it drives, and the simulator goes last, so no task
  // still running can reach a stopped server.
  void TearDown() override {
    if (ctrl_) ctrl_->Close();
    if (app_) app_->Close();
    sim_.reset();
  }

  // Any reply other than a result is a non-fatal failure carrying the controller's failure text.
  // The (then likely empty) result is still returned so the caller's own checks report too.
  json Call(std::string_view name, json args) {
    CallReply r = ctrl_->Call(name, args);
    EXPECT_EQ(r.kind, CallReply::Kind::kResult) << name << ": " << r.failure;
    return r.result;
  }

  // Polls every 10 ms for up to 20 s. It returns false on timeout instead of failing, leaving the
  // caller to ASSERT.
  static bool WaitFor(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!cond()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Matches a whole toast text exactly, not a prefix.
  bool WaitToast(std::string_view text) {
    return host_->WaitFor([&](const std::vector<Sent>& s) {
      auto t = testing::ToastTexts(s);
      return std::find(t.begin(), t.end(), text) != t.end();
    });
  }

  // Counts lines in console.log that hold both "msg=call" and the path, that is, each logged
  // request to that route. A missing log file counts as zero.
  int CallsTo(std::string_view path) const {
    std::ifstream in(dir_ / "logs" / "console.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("msg=call") != std::string::npos && line.find(path) != std::string::npos) ++n;
    }
    return n;
  }

  // Expected texts are built with this translator, so the tests follow the message catalogue
  // instead of fixed English.
  i18n::Translator en_ = i18n::New("en");
  testing::TempDir dir_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<Controller> ctrl_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
};

TEST_F(ControllerSimTest, SummariesSendTheChromeAndTheNavigationOnce) {
  StartCluster(3);
  // The navigation of the document now shown is the reference.
  ASSERT_TRUE(ctrl_->RenderDocument().has_value());
  // Two refreshes give two summaries. The wait below needs both "#conn" patches, so anything a
  // repeat could resend has had its chance.
  app_->RefreshNow();
  app_->RefreshNow();
  ASSERT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
    auto sel = testing::PatchSelectors(s);
    return std::count(sel.begin(), sel.end(), "#conn") >= 2;
  }));
  auto selectors = testing::PatchSelectors(host_->All());
  // The navigation comes first when the cluster's features arrived after the
  // document was drawn (a slow start); then the chrome leads.
  auto first = selectors.begin();
  // At most one leading "#nav" is skipped. With selectors {"#nav", "#conn", ...} the check lands
  // on "#conn".
  if (*first == "#nav") ++first;
  ASSERT_NE(first, selectors.end());
  EXPECT_EQ(*first, "#conn");
  for (std::string_view want : {"#kpi", "#statusbar"}) {
    EXPECT_NE(std::find(selectors.begin(), selectors.end(), want), selectors.end()) << want;
  }
  // Two summaries must not send the navigation twice.
  EXPECT_LE(std::count(selectors.begin(), selectors.end(), "#nav"), 1);
}

// With a single node, draining it leaves nothing serving. The first nodeAction, with false, is
// answered by a request for the cluster-stop confirmation instead of acting.
TEST_F(ControllerSimTest, DrainingTheLastServingNodeNeedsTheSecondConfirmation) {
  StartCluster(1);
  json first = Call("prepareAction", json::array({1, "drain"}));
  ASSERT_EQ(first["ok"], true) << first.dump();
  EXPECT_NE(first["html"].get<std::string>().find("drain"), std::string::npos);

  host_->Clear();
  EXPECT_EQ(Call("nodeAction", json::array({1, "drain", "up", false})),
            (json{{"ok", true}, {"needClusterStop", true}}));
  // The second confirmation is shown as a non-empty "__modal" string.
  ASSERT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
    return std::any_of(s.begin(), s.end(), [](const Sent& x) {
      return x.entryPoint == "__modal" && !x.arg.get<std::string>().empty();
    });
  }));

  // Repeating the call with true is the second confirmation, and the action then runs.
  EXPECT_EQ(Call("nodeAction", json::array({1, "drain", "up", true})), (json{{"ok", true}}));
  ASSERT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
    return std::any_of(s.begin(), s.end(), [](const Sent& x) {
      return x.entryPoint == "__toast" && x.arg.value("level", "") == "ok";
    });
  }));
  auto toasts = testing::ToastTexts(host_->All());
  EXPECT_NE(toasts.back().find(en_.T("outcome.confirmed")), std::string::npos) << toasts.back();
  auto journal = app_->ActionLog().Read(10);
  // Exactly one record: the first, unconfirmed call did not add a journal entry.
  ASSERT_EQ(journal.Records.size(), 1u);
  EXPECT_EQ(journal.Records[0].Outcome, "confirmed");
}

TEST_F(ControllerSimTest, ACancelledConfirmationClosesWithoutAToast) {
  StartCluster(2);
  ASSERT_EQ(Call("prepareAction", json::array({2, "disable"}))["ok"], true);
  host_->Clear();
  EXPECT_EQ(Call("cancelAction", json::array({2})), (json{{"ok", true}}));
  // An empty "__modal" string closes the dialog. No toast may accompany a cancel.
  ASSERT_TRUE(host_->WaitFor([](const std::vector<Sent>& s) {
    return std::any_of(s.begin(), s.end(), [](const Sent& x) {
      return x.entryPoint == "__modal" && x.arg == "";
    });
  }));
  EXPECT_TRUE(testing::ToastTexts(host_->All()).empty());
}

// A confirmation the page no longer shows cannot be answered: its action is
// cancelled and recorded, and its node can be asked again.
TEST_F(ControllerSimTest, AConfirmationThePageLostIsCancelledAndRecorded) {
  StartCluster(3);
  ASSERT_EQ(Call("prepareAction", json::array({1, "drain"}))["ok"], true);
  // Another confirmation takes the dialog's place.
  ASSERT_EQ(Call("prepareAction", json::array({2, "disable"}))["ok"], true);
  // The second prepare replaced node 1's dialog, so node 1 is no longer marked busy.
  EXPECT_EQ(app_->Snapshot().Busy.count(1), 0u);
  // A new document has no dialog at all.
  ASSERT_TRUE(ctrl_->RenderDocument().has_value());
  // Drawing a new document drops the remaining dialog too, freeing node 2.
  EXPECT_TRUE(app_->Snapshot().Busy.empty());

  auto journal = app_->ActionLog().Read(10).Records;
  ASSERT_EQ(journal.size(), 2u);
  // Read returns newest first: the older node 1 record is at index 1, the newer node 2 record at
  // index 0.
  EXPECT_EQ(std::make_tuple(journal[1].NodeID, journal[1].Action, journal[1].Outcome),
            std::make_tuple(int64_t{1}, std::string("drain"), std::string("cancelled")));
  EXPECT_EQ(std::make_tuple(journal[0].NodeID, journal[0].Action, journal[0].Outcome),
            std::make_tuple(int64_t{2}, std::string("disable"), std::string("cancelled")));
  // Node 1 is free again, so it can be prepared anew.
  EXPECT_EQ(Call("prepareAction", json::array({1, "drain"}))["ok"], true);
}

TEST_F(ControllerSimTest, RuleCommandsValidateSaveToggleAndApply) {
  StartCluster(3);
  ASSERT_EQ(Call("navigate", json::array({"distribution"})), (json{{"ok", true}}));
  ASSERT_TRUE(WaitFor([this] { return app_->Snapshot().HasDistribution; }));

  // Sources mix CRLF with a blank line. The saved rule must hold just the two non-empty entries,
  // as checked after saving.
  json form = {{"name", "office"}, {"enabled", true}, {"sources", "10.0.0.0/24\r\n\n10.0.1.5"},
               {"nodeIds", {1}}, {"sortOrder", 10}};
  struct Bad {
    std::string_view field;
    json value;
    std::string_view key;
  };
  // Each case breaks one field of the otherwise valid form and expects that field's translated
  // error, returned synchronously with ok false.
  const Bad bad[] = {
      {"sources", std::string(67585, '1'), "dist.err_sources"},
      {"name", "", "dist.err_name"},
      {"nodeIds", json::array(), "dist.err_nodes"},
      {"sortOrder", -1, "dist.err_order"},
  };
  for (const Bad& b : bad) {
    json f = form;
    f[std::string(b.field)] = b.value;
    EXPECT_EQ(Call("saveRule", json::array({0, f})),
              (json{{"ok", false}, {"error", en_.T(b.key)}}))
        << b.key;
  }

  // A valid save is accepted as pending. Its outcome comes later, as the "dist.saved" toast.
  EXPECT_EQ(Call("saveRule", json::array({0, form})), (json{{"ok", true}, {"pending", true}}));
  ASSERT_TRUE(WaitToast(en_.Tf("dist.saved", "name", "office")));
  // Distribution is dereferenced without a check, relying on the HasDistribution wait above.
  ASSERT_TRUE(WaitFor([this] {
    auto s = app_->Snapshot();
    return std::any_of(s.Distribution->Rules.begin(), s.Distribution->Rules.end(),
                       [](const model::DistRule& r) { return r.Name == "office"; });
  }));
  auto rules = app_->Snapshot().Distribution->Rules;
  auto office = std::find_if(rules.begin(), rules.end(),
                             [](const model::DistRule& r) { return r.Name == "office"; });
  EXPECT_EQ(office->Sources, (std::vector<std::string>{"10.0.0.0/24", "10.0.1.5"}));

  // Every table drawn after the notice of a change shows the change: the
  // rules from before it must never land after the poll that follows it.
  // The poll the change starts may draw its table before the notice itself
  // is sent, so the table of the moment is the last one drawn at all.
  const std::string officeRow = "id=\"rule-" + std::to_string(office->ID) + "\"";
  struct Drawn {
    std::vector<std::string> afterNotice;  // the office row's toggle icons
    std::string last;                       // the last one drawn, notice or not
  };
  // Replays the recording in order. For each "#r-distribution" patch it finds the office row, then
  // the first "fa-toggle-" after it, and cuts the class at the next quote or space. For example,
  // "fa-toggle-on\" title" yields "fa-toggle-on". Icons seen once the notice toast has passed are
  // kept separately.
  auto officeToggles = [&](const std::vector<Sent>& sent) {
    Drawn d;
    const std::string notice = en_.T("dist.disabled_ok");
    bool noticed = false;
    for (const Sent& s : sent) {
      if (s.entryPoint == "__toast" && s.arg.value("text", "") == notice) noticed = true;
      if (s.entryPoint != "__patch") continue;
      for (const json& p : s.arg) {
        if (p.value("selector", "") != "#r-distribution") continue;
        const std::string html = p.value("html", "");
        const size_t row = html.find(officeRow);
        // Without the row, the search for an icon is skipped and the patch ignored.
        const size_t icon = row == std::string::npos ? row : html.find("fa-toggle-", row);
        if (icon == std::string::npos) continue;
        d.last = html.substr(icon, html.find_first_of("\" ", icon) - icon);
        if (noticed) d.afterNotice.push_back(d.last);
      }
    }
    return d;
  };
  EXPECT_EQ(Call("toggleRule", json::array({office->ID})), (json{{"ok", true}, {"pending", true}}));
  ASSERT_TRUE(WaitToast(en_.T("dist.disabled_ok")));
  // First wait for the current table to show the rule off. Then every table drawn after the notice
  // must agree, so no stale poll overwrote it.
  ASSERT_TRUE(host_->WaitFor([&](const std::vector<Sent>& s) {
    return officeToggles(s).last == "fa-toggle-off";
  }));
  for (const std::string& icon : officeToggles(host_->All()).afterNotice) {
    EXPECT_EQ(icon, "fa-toggle-off");
  }

  // Either outcome of applying counts; whether anything changed depends on the simulator's state.
  EXPECT_EQ(Call("applyRules", json::array()), (json{{"ok", true}, {"pending", true}}));
  ASSERT_TRUE(host_->WaitFor([&](const std::vector<Sent>& s) {
    auto t = testing::ToastTexts(s);
    return std::any_of(t.begin(), t.end(), [&](const std::string& x) {
      return x == en_.T("dist.applied") || x == en_.T("dist.unchanged");
    });
  }));
}

TEST_F(ControllerSimTest, OnlyOneKerberosRecheckRunsAtATime) {
  // The 800 ms latency keeps the first recheck in flight while the second call arrives. Both calls
  // still reply pending.
  StartCluster(2, 800ms);
  EXPECT_EQ(Call("recheckKerberos", json::array()), (json{{"ok", true}, {"pending", true}}));
  EXPECT_EQ(Call("recheckKerberos", json::array()), (json{{"ok", true}, {"pending", true}}));
  ASSERT_TRUE(host_->WaitFor(
      [](const std::vector<Sent>& s) { return !testing::ToastTexts(s).empty(); }));
  ctrl_->Close();  // every task has ended
  // After Close no more toasts can come, so these counts are final: one toast and one request
  // reached the cluster.
  EXPECT_EQ(testing::ToastTexts(host_->All()).size(), 1u);
  EXPECT_EQ(CallsTo("kerberos/recheck"), 1);
}

// After a view change the regions refreshed in place are known from the
// content itself: the next refresh edits them from the version the content
// gave them, instead of sending them whole again.
TEST_F(ControllerSimTest, AfterAViewChangeTheNextRefreshEditsTheRegionsOfTheContent) {
  StartCluster(3);
  // The regions a content names, each with the first patch of it after that
  // content; a later content (the first summary's redraw, say) starts over.
  struct Seen {
    json regions = json::object();
    std::string html;
    std::map<std::string, json> first;
  };
  // Each "__setContent" opens a new entry. A non-object argument leaves its regions empty, which
  // the check below then rejects. Patches are credited only to the latest content, and only the
  // first patch per named region is kept.
  const auto replay = [](const std::vector<Sent>& sent) {
    std::vector<Seen> contents;
    for (const Sent& s : sent) {
      if (s.entryPoint == "__setContent") {
        Seen& c = contents.emplace_back();
        if (s.arg.is_object()) {
          c.regions = s.arg["regions"];
          c.html = s.arg["html"].get<std::string>();
        }
      } else if (s.entryPoint == "__patch" && !contents.empty()) {
        Seen& c = contents.back();
        for (const json& p : s.arg) {
          const std::string sel = p.value("selector", "");
          if (c.regions.contains(sel) && !c.first.contains(sel)) c.first[sel] = p;
        }
      }
    }
    return contents;
  };
  for (std::string_view view : {"nodes", "topology", "nodetable"}) {
    host_->Clear();
    ASSERT_EQ(Call("navigate", json::array({view})), (json{{"ok", true}})) << view;
    // The refresh after navigating makes sure at least one patch follows the new content.
    app_->RefreshNow();
    ASSERT_TRUE(host_->WaitFor([&](const std::vector<Sent>& sent) {
      const std::vector<Seen> contents = replay(sent);
      // Done once the latest content has received a patch for one of its regions.
      return !contents.empty() && !contents.back().first.empty();
    })) << view;
    for (const Seen& c : replay(host_->All())) {
      ASSERT_FALSE(c.regions.empty()) << view << ": the content names its regions";
      for (const auto& [selector, version] : c.regions.items()) {
        // A selector "#x" must appear in the markup as id="x"; substr(1) drops the '#'.
        EXPECT_NE(c.html.find("id=\"" + selector.substr(1) + "\""), std::string::npos)
            << view << " " << selector << ": in the content's markup";
      }
      for (const auto& [sel, p] : c.first) {
        // The first patch of a region must be an edit without "html", based on the version the
        // content announced for it.
        EXPECT_FALSE(p.contains("html")) << view << " " << sel << ": sent whole again";
        EXPECT_EQ(p.value("base", json()), c.regions[sel]) << view << " " << sel;
      }
    }
  }
}

}  // namespace
}  // namespace tarvolin::ui
