// The operator's way through the desktop window on a real display (Xvfb):
// the real App and Controller, connected over mutual TLS to an in-process
// simulated cluster, shown by RunWindow on the test's main thread as in the
// program. A scenario thread drives the page by evaluating script in it and
// answers the GTK file chooser: a certificate is picked and imported, the
// topology shows the nodes, a node is drained through its confirmation, and
// the outcome reaches the page and the action journal.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <openssl/evp.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/settings.h"
#include "e2e/window_driver.h"
#include "i18n/translator.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "sim/simulator.h"
#include "support/temp_dir.h"
#include "ui/controller.h"
#include "ui/window_host.h"

namespace tarvolin::ui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPassword = "window secret";

using namespace window_driver;

// Waits until `expression` (a page expression) is true.
::testing::AssertionResult PageShows(const std::string& expression) {
  if (WaitFor([&] { return Js("return !!(" + expression + ")") == "true"; })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the page never showed: " << expression;
}

// The texts of the notices on the page now.
std::string ToastsScript() {
  return "[...document.querySelectorAll('#toasts .toast')].map((t) => t.className + ': ' + "
         "t.textContent)";
}

class ConsoleWindowFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(i18n::Load().has_value());
    sim::SimOptions so;
    so.StateDir = dir_ / "sim";
    so.Cluster.Nodes = 2;
    so.Cluster.Spontaneous = false;
    so.Cluster.DemoIssues = false;
    so.Cluster.ActionDelay = 0ms;
    auto s = sim::Simulator::Start(std::move(so));
    ASSERT_TRUE(s.has_value()) << s.error().message();
    sim_ = std::move(*s);

    auto ca = sim::Authority::Load(dir_ / "sim");
    ASSERT_TRUE(ca.has_value());
    sim::AccessSpec access;
    access.port = sim_->Address().Port;
    auto issued = ca->IssueAccess(access);
    ASSERT_TRUE(issued.has_value());
    sim::PKCS12Options p12;
    p12.password = std::string(kPassword);
    auto der = sim::ExportPKCS12(*issued, p12);
    ASSERT_TRUE(der.has_value());
    ASSERT_TRUE(sim::WriteFile(bundle_, *der).has_value());

    auto log = logs::Logger::New(dir_ / "logs", logs::Level::Debug);
    ASSERT_TRUE(log.has_value());
    ASSERT_TRUE(app::SaveSettings(dir_ / "config", app::Settings{2, "1h", "en"}).has_value());
    app::Options o;
    o.Dirs = {dir_ / "config", dir_ / "logs"};
    o.Logger = *log;
    o.Protector = platform::UserProtector(dir_ / "keys");
    o.Notify = [this](const app::Event& e) {
      if (Controller* c = ctrl_.load()) c->OnEvent(e);
    };
    o.Version = "test";
    app_ = app::App::New(std::move(o));
    owned_ = std::make_unique<Controller>(*app_);
    ctrl_ = owned_.get();
    options_.log = *log;
    options_.start = [this] { app_->Start(); };
  }

  void TearDown() override {
    ctrl_ = nullptr;
    if (owned_) owned_->Close();
    if (app_) app_->Close();
    sim_.reset();
  }

  // Runs the window with `scenario` on another thread; the window is closed
  // when the scenario ends, however it ends.
  tarvolin::Result<void> RunWith(const std::function<void()>& scenario) {
    std::jthread driver([&] {
      struct CloseAtEnd {
        ~CloseAtEnd() {
          WaitFor([] { return OnUi([] { return ConsoleWindow() != nullptr; }); });
          OnUi([] {
            if (GtkFileChooser* chooser = OpenChooser()) {
              gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
            }
            if (GtkWindow* w = ConsoleWindow()) gtk_window_close(w);
            return 0;
          });
        }
      } closer;
      if (!PageShows("typeof hcCall === 'function' && document.getElementById('statusbar')")) {
        ADD_FAILURE() << "the page never became ready";
        return;
      }
      scenario();
    });
    return RunWindow(*owned_, options_);
  }

  testing::TempDir dir_;
  const std::filesystem::path bundle_ = dir_ / "op.p12";
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<Controller> owned_;
  std::atomic<Controller*> ctrl_ = nullptr;
  WindowOptions options_;
};

TEST_F(ConsoleWindowFlowTest, ImportsACertificateAndDrainsANodeThroughThePage) {
  const std::string port = std::to_string(sim_->Address().Port);
  tarvolin::Result<void> run = RunWith([&] {
    ASSERT_TRUE(PageShows("document.querySelector('.import .banner.info')"))
        << "a console without profiles opens locked on the import view";

    // The pick button opens the GTK chooser; the operator chooses the bundle.
    ASSERT_EQ(Js("document.querySelector('button[data-act=\"hcPick\"]').click()"), "undefined");
    ASSERT_TRUE(WaitFor([] { return OnUi([] { return OpenChooser() != nullptr; }); }));
    const std::string file = bundle_.string();
    ASSERT_TRUE(WaitFor([&] {
      return OnUi([&] {
        GtkFileChooser* chooser = OpenChooser();
        gtk_file_chooser_select_filename(chooser, file.c_str());
        char* chosen = gtk_file_chooser_get_filename(chooser);
        const bool selected = chosen != nullptr && file == chosen;
        g_free(chosen);
        return selected;
      });
    }));
    OnUi([] {
      gtk_dialog_response(GTK_DIALOG(OpenChooser()), GTK_RESPONSE_ACCEPT);
      return 0;
    });
    ASSERT_TRUE(PageShows("document.getElementById('picked').textContent === 'op.p12'"));

    // A wrong password: the import runs beside the window and its refusal
    // reaches the result region from there; the file stays chosen.
    ASSERT_EQ(Js("document.getElementById('certpw').value = 'wrong'"
                 "; document.querySelector('button[data-act=\"hcImport\"]').click()"),
              "undefined");
    EXPECT_TRUE(PageShows("document.getElementById('import-result').textContent === "
                          "'Unreadable \u2014 cannot open the bundle (wrong password or damaged "
                          "file)'"))
        << JsValue("return document.getElementById('import-result').textContent").dump();

    // The password, then Import.
    ASSERT_EQ(Js("document.getElementById('certpw').value = " +
                 nlohmann::json(std::string(kPassword)).dump() +
                 "; document.querySelector('button[data-act=\"hcImport\"]').click()"),
              "undefined");
    const std::string imported = "Certificate imported: operator@127.0.0.1:" + port;
    EXPECT_TRUE(PageShows("document.querySelector('#conn .conn.ok')")) << "connected";
    EXPECT_TRUE(PageShows("[...document.querySelectorAll('#toasts .toast.ok')].some((t) => "
                          "t.textContent === " + nlohmann::json(imported).dump() + ")"))
        << JsValue("return " + ToastsScript()).dump();

    // The topology with both nodes, drawn and as cards.
    ASSERT_TRUE(PageShows("document.querySelectorAll('#r-nodes .card.node').length === 2"))
        << "the first summary draws the topology the import's documents showed without one";
    EXPECT_EQ(JsValue("return [...document.querySelectorAll('#r-nodes .card.node .name')]"
                      ".map((n) => n.textContent)"),
              (nlohmann::json{"proxy-01", "proxy-02"}));
    EXPECT_EQ(Js("return document.querySelectorAll('#r-topo svg.topo g.tnode').length"), "2");

    // Drain node 1 from its card; node 2 still serves, so one confirmation.
    ASSERT_EQ(Js("document.querySelector('#node-1 button[data-act=\"hcAsk\"]"
                 "[data-action=\"drain\"]').click()"),
              "undefined");
    ASSERT_TRUE(PageShows("document.querySelector('#modals .modal h2')?.textContent === "
                          "'Drain \u2014 proxy-01'"));
    ASSERT_EQ(Js("document.querySelector('#modals button[data-act=\"hcConfirm\"]').click()"),
              "undefined");
    const std::string outcome = "Drain of proxy-01: Confirmed (observed state: Draining)";
    EXPECT_TRUE(PageShows("[...document.querySelectorAll('#toasts .toast.ok')].some((t) => "
                          "t.textContent === " + nlohmann::json(outcome).dump() + ")"))
        << JsValue("return " + ToastsScript()).dump();
    EXPECT_EQ(Js("return document.querySelectorAll('#modals .modal').length"), "0");

    // One record, in the journal and in its view.
    actions::Log::ReadResult journal = app_->ActionLog().Read(10);
    ASSERT_EQ(journal.Records.size(), 1u);
    EXPECT_EQ(journal.Records[0].NodeName, "proxy-01");
    EXPECT_EQ(journal.Records[0].Action, "drain");
    EXPECT_EQ(journal.Records[0].Outcome, "confirmed");
    ASSERT_EQ(Js("document.getElementById('nav-actions').click()"), "undefined");
    EXPECT_TRUE(PageShows("document.querySelector('#nav-actions.active') && "
                          "document.querySelectorAll('#content table.dg tbody tr .badge').length "
                          "=== 1"));
    EXPECT_EQ(JsValue("return [...document.querySelectorAll('#content table.dg tbody td')]"
                      ".map((td) => td.textContent).filter((_, i) => i === 2 || i === 3 || i === 7)"),
              (nlohmann::json{"proxy-01", "Drain", "Confirmed"}));
  });
  ASSERT_TRUE(run) << run.error().message();
}

// The drop zone in the real view: files dropped as WebKit delivers them (a
// drag over the zone, then the drop, with the files in its DataTransfer) are
// read by the page, kept by the console and imported.
TEST_F(ConsoleWindowFlowTest, ImportsCertificateFilesDroppedOnTheImportView) {
  std::ifstream in(bundle_, std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(in)), {});
  std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
  b64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                      reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()))));
  tarvolin::Result<void> run = RunWith([&] {
    ASSERT_TRUE(PageShows("document.getElementById('dropzone')"));
    const std::string dropped = JsValue(
        "const bytes = Uint8Array.from(atob(" + nlohmann::json(b64).dump() +
        "), (c) => c.charCodeAt(0));"
        "const dt = new DataTransfer();"
        "dt.items.add(new File([bytes], 'op.p12'));"
        "dt.items.add(new File(['authority'], 'ca.crt'));"
        "const zone = document.getElementById('dropzone');"
        "zone.dispatchEvent(new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true}));"
        "const drop = new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true});"
        "zone.dispatchEvent(drop);"
        "return drop.defaultPrevented;").dump();
    ASSERT_EQ(dropped, "true");
    ASSERT_TRUE(PageShows("document.getElementById('picked').textContent === 'op.p12'"))
        << JsValue("return document.getElementById('import-result').textContent").dump();
    ASSERT_EQ(Js("document.getElementById('certpw').value = " +
                 nlohmann::json(std::string(kPassword)).dump() +
                 "; document.querySelector('button[data-act=\"hcImport\"]').click()"),
              "undefined");
    EXPECT_TRUE(PageShows("document.querySelector('#conn .conn.ok')")) << "connected";
    ASSERT_EQ(app_->Profiles().size(), 1u);
    EXPECT_EQ(app_->Profiles()[0].FileName, "op.p12");
  });
  ASSERT_TRUE(run) << run.error().message();
}

}  // namespace
}  // namespace tarvolin::ui
