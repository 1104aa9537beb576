// The desktop window's shared core driven by a fake engine: the UI loop is
// the test itself running the drains the core scheduled.
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/mutex.h"
#include "support/temp_dir.h"
#include "ui/window_core.h"

namespace tarvolin::ui {
namespace {

// Records what the core asks of the web engine instead of showing anything. Only the drain queue
// is locked, because ScheduleDrain can be called from other threads. The recording vectors have no
// lock; the test reads them after its own RunUi.
class FakeEngine final : public WebEngine {
 public:
  struct Loaded {
    std::string document, key;
  };

  void ScheduleDrain(std::function<void()> drain) override {
    MutexLock lock(&mu_);
    drains_.push_back(std::move(drain));
  }
  // The thread that built the fake counts as the UI thread, so a std::thread started inside a test
  // sees false here.
  bool OnUiThread() const override { return std::this_thread::get_id() == ui_; }
  void Load(const std::string& document, const std::string& key) override {
    loads.push_back({document, key});
  }
  void Evaluate(const std::string& script) override { scripts.push_back(script); }
  std::string PickFile(std::string_view title) override {
    picks.emplace_back(title);
    // Every pick returns this fixed path, which the chooser test then looks for in a script.
    return "C:\\certs\\operator.p12";
  }
  void OpenFolder(const std::filesystem::path& folder) override { folders.push_back(folder); }

  // Runs what the core scheduled until nothing is left, as the UI loop.
  void RunUi() {
    // The queue is swapped out under the lock and run outside it, so a drain can schedule more
    // work without deadlocking. The loop repeats until a pass finds the queue empty, so follow-on
    // drains run too.
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        MutexLock lock(&mu_);
        now.swap(drains_);
      }
      if (now.empty()) return;
      for (auto& drain : now) drain();
    }
  }
  // Reports pending drains without running them, so a test can prove that a call scheduled
  // nothing.
  size_t Scheduled() {
    MutexLock lock(&mu_);
    return drains_.size();
  }

  std::vector<Loaded> loads;
  std::vector<std::string> scripts;
  std::vector<std::string> picks;
  std::vector<std::filesystem::path> folders;

 private:
  // Captured at construction; as a fixture member it is built on the test's thread.
  const std::thread::id ui_ = std::this_thread::get_id();
  Mutex mu_;
  std::vector<std::function<void()>> drains_ GUARDED_BY(mu_);
};

// Answers every call with its name; "push" pushes a patch first, "pick"
// asks the host for a file.
class FakeBridge final : public Bridge {
 public:
  void SetHost(std::shared_ptr<Host> host) override { host_ = std::move(host); }
  CallReply Call(std::string_view name, const nlohmann::json& args) override {
    calls.emplace_back(name);
    // The patch is pushed while the call is still running, so its script is queued before the
    // call's reply. This needs SetHost to have run first.
    if (name == "push") host_->Push("__patch", args.dump());
    // The file is requested from inside the call, which runs in a drain on the UI thread.
    if (name == "pick") return CallReply::Resolve({{"ok", true}, {"path", host_->PickFile("t")}});
    return CallReply::Resolve({{"ok", true}, {"name", name}});
  }
  // Fixed markup lets the restore test see that a reloaded page came from RenderDocument.
  tarvolin::Result<std::string> RenderDocument() override { return "<p>rendered</p>"; }

  std::vector<std::string> calls;

 private:
  std::shared_ptr<Host> host_;
};

class WindowCoreTest : public ::testing::Test {
 protected:
  // The bridge receives the host last, so from then on the fake's "push" and "pick" calls can
  // reach back through the core.
  WindowCoreTest() {
    log_ = *logs::Logger::New(tmp_ / "logs");
    core_ = std::make_shared<WindowCore>(bridge_, log_);
    core_->Attach(&engine_);
    host_ = core_->NewHost();
    bridge_.SetHost(host_);
  }
  // Close runs before any member is destroyed, so no queued work is left behind.
  ~WindowCoreTest() override { core_->Close(); }

  // Loads a document and lets it finish; returns its key.
  std::string LoadDocument(const std::string& document = "<p>one</p>") {
    // SetHTML only schedules the load and the first RunUi performs it. AllowNavigation then
    // accepts the pending about:blank as the host's own, LoadFinished marks the document ready,
    // and the second RunUi runs the scripts that were held back until then.
    host_->SetHTML(document);
    engine_.RunUi();
    EXPECT_TRUE(core_->AllowNavigation("about:blank", true));
    core_->LoadFinished();
    engine_.RunUi();
    // This key is the one the engine received with the document; a message must carry it to be
    // accepted.
    return engine_.loads.back().key;
  }

  static std::string Message(const std::string& key, std::int64_t id, const std::string& name,
                             nlohmann::json args = nlohmann::json::array()) {
    // The envelope puts the document key beside m, which holds id, name and args; args default to
    // an empty JSON array.
    return nlohmann::json{{"key", key}, {"m", {{"id", id}, {"name", name}, {"args", args}}}}.dump();
  }

  std::string Log() {
    std::ifstream in(tmp_ / "logs" / "console.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir tmp_;
  std::shared_ptr<logs::Logger> log_;
  FakeEngine engine_;
  FakeBridge bridge_;
  std::shared_ptr<WindowCore> core_;
  std::shared_ptr<Host> host_;
};

TEST_F(WindowCoreTest, ABoundCallSettlesAfterItsOwnPushesAndWorkWaitsForTheLoad) {
  host_->SetHTML("<p>one</p>");
  host_->Push("__setNav", "{}");
  engine_.RunUi();
  ASSERT_EQ(engine_.loads.size(), 1u);
  EXPECT_EQ(engine_.loads[0].document, "<p>one</p>");
  // Each load gets a key of 32 characters.
  EXPECT_EQ(engine_.loads[0].key.size(), 32u);
  EXPECT_TRUE(engine_.scripts.empty()) << "scripts wait for the document";
  ASSERT_TRUE(core_->AllowNavigation("about:blank", true));
  core_->LoadFinished();
  engine_.RunUi();
  ASSERT_EQ(engine_.scripts.size(), 1u);
  EXPECT_NE(engine_.scripts[0].find("__setNav"), std::string::npos);

  // Message id 7 calls "push". The bridge pushes __patch during the call, so the patch lands as
  // script 1 and the settle for id 7 comes after it as script 2.
  core_->ReceiveMessage(Message(engine_.loads[0].key, 7, "push", {1, 2}));
  engine_.RunUi();
  EXPECT_EQ(bridge_.calls, std::vector<std::string>{"push"});
  ASSERT_EQ(engine_.scripts.size(), 3u);
  EXPECT_NE(engine_.scripts[1].find("__patch"), std::string::npos);
  EXPECT_NE(engine_.scripts[2].find("__settle"), std::string::npos);
  EXPECT_NE(engine_.scripts[2].find("7"), std::string::npos);
}

TEST_F(WindowCoreTest, OnlyTheHostsOwnLoadNavigatesAndNoNewWindowOpens) {
  LoadDocument();
  struct Case {
    std::string uri;
    bool own;
  };
  // With no own load pending, even about:blank flagged as own is refused, and so are the two
  // foreign URIs.
  for (const Case& c : std::vector<Case>{{"https://example.com/", false},
                                        {"about:blank", true},  // own-looking, but none pending
                                        {"file:///etc/passwd", false}}) {
    EXPECT_FALSE(core_->AllowNavigation(c.uri, c.own)) << c.uri;
  }
  host_->SetHTML("<p>two</p>");
  engine_.RunUi();
  EXPECT_FALSE(core_->AllowNavigation("https://example.com/", false))
      << "a foreign navigation stays refused while an own load is pending";
  // Only now, with the load of "<p>two</p>" pending, does the own about:blank navigation pass.
  EXPECT_TRUE(core_->AllowNavigation("about:blank", true));
  core_->NewWindowRefused("https://example.com/popup");
  core_->FrameRefused("https://example.com/frame");

  const std::string log = Log();
  EXPECT_NE(log.find("msg=\"ui: navigation refused\" uri=https://example.com/"), std::string::npos) << log;
  EXPECT_NE(log.find("uri=file:///etc/passwd"), std::string::npos) << log;
  EXPECT_NE(log.find("msg=\"ui: new window refused\" uri=https://example.com/popup"), std::string::npos);
  EXPECT_NE(log.find("msg=\"ui: frame refused\" uri=https://example.com/frame"), std::string::npos);
}

TEST_F(WindowCoreTest, MessagesWithoutTheCurrentDocumentsKeyOrShapeAreRefused) {
  const std::string oldKey = LoadDocument("<p>one</p>");
  const std::string key = LoadDocument("<p>two</p>");
  ASSERT_NE(oldKey, key);
  // The refused messages cover an empty key, a stale key and a key of the right length with its
  // last character changed. They also cover a missing key, a negative id, a numeric name,
  // non-array args, text that is not JSON and a top-level array.
  const std::vector<std::string> refused = {
      Message("", 1, "navigate"),
      Message(oldKey, 1, "navigate"),  // the key of a replaced document
      Message(key.substr(0, 31) + (key.back() == '0' ? "1" : "0"), 1, "navigate"),
      nlohmann::json{{"m", {{"id", 1}, {"name", "navigate"}, {"args", nlohmann::json::array()}}}}.dump(),
      nlohmann::json{{"key", key}, {"m", {{"id", -1}, {"name", "navigate"}, {"args", nlohmann::json::array()}}}}.dump(),
      nlohmann::json{{"key", key}, {"m", {{"id", 1}, {"name", 5}, {"args", nlohmann::json::array()}}}}.dump(),
      nlohmann::json{{"key", key}, {"m", {{"id", 1}, {"name", "navigate"}, {"args", "x"}}}}.dump(),
      "not json",
      "[1,2]",
  };
  for (const std::string& m : refused) core_->ReceiveMessage(m);
  engine_.RunUi();
  EXPECT_TRUE(bridge_.calls.empty());
  const std::string log = Log();
  // Key problems are logged as a foreign sender and shape problems as malformed; both reasons must
  // appear.
  EXPECT_NE(log.find("msg=\"ui: bound call refused\" reason=\"foreign sender\""), std::string::npos);
  EXPECT_NE(log.find("msg=\"ui: bound call refused\" reason=malformed"), std::string::npos);

  core_->ReceiveMessage(Message(key, 1, "navigate", {"events"}));
  engine_.RunUi();
  EXPECT_EQ(bridge_.calls, std::vector<std::string>{"navigate"});
}

TEST_F(WindowCoreTest, AReplyForAReplacedDocumentIsDropped) {
  const std::string key = LoadDocument();
  core_->ReceiveMessage(Message(key, 3, "push"));
  // This load is queued behind the call's drain, so the call runs first and its reply targets the
  // document being replaced.
  host_->SetHTML("<p>two</p>");  // queued behind the call
  engine_.RunUi();
  // The call ran and queued its reply behind the new document, which is
  // loading; once it has loaded, the reply of the old page is not run.
  EXPECT_EQ(bridge_.calls, std::vector<std::string>{"push"});
  ASSERT_TRUE(core_->AllowNavigation("about:blank", true));
  core_->LoadFinished();
  engine_.RunUi();
  // No settle script may reach the page that replaced the caller.
  for (const std::string& s : engine_.scripts) EXPECT_EQ(s.find("__settle"), std::string::npos) << s;
}

TEST_F(WindowCoreTest, AfterCloseEverythingIsDroppedFromAnyThread) {
  LoadDocument();
  const size_t scripts = engine_.scripts.size();
  core_->Close();
  // After Close, these calls from another thread must schedule nothing. Scheduled() being zero
  // shows that they were dropped at the call, not later in RunUi.
  std::thread other([this] {
    host_->Push("__patch", "{}");
    host_->SetHTML("<p>late</p>");
    host_->Eval("1");
    host_->OpenFolder("C:\\logs");
  });
  other.join();
  core_->ReceiveMessage(Message(engine_.loads.back().key, 1, "navigate"));
  EXPECT_EQ(engine_.Scheduled(), 0u);
  engine_.RunUi();
  EXPECT_EQ(engine_.scripts.size(), scripts);
  EXPECT_EQ(engine_.loads.size(), 1u);
  EXPECT_TRUE(engine_.folders.empty());
  EXPECT_TRUE(bridge_.calls.empty());
  // After Close, PickFile answers with an empty path without reaching the engine.
  EXPECT_EQ(host_->PickFile("t"), "");
}

TEST_F(WindowCoreTest, TheFileChooserOpensOnlyFromTheUiThread) {
  const std::string key = LoadDocument();
  core_->ReceiveMessage(Message(key, 1, "pick"));
  engine_.RunUi();
  ASSERT_EQ(engine_.picks.size(), 1u);
  EXPECT_NE(engine_.scripts.back().find("operator.p12"), std::string::npos);

  std::string fromOther = "unset";
  // Called off the UI thread, PickFile returns empty and the engine's chooser is not opened, so
  // picks stays at one.
  std::thread other([&] { fromOther = host_->PickFile("t"); });
  other.join();
  EXPECT_EQ(fromOther, "");
  EXPECT_EQ(engine_.picks.size(), 1u);
}

TEST_F(WindowCoreTest, AnEndedWebProcessIsRestoredAtMostThreeTimesAMinute) {
  const std::string key = LoadDocument();
  // Each allowed restore loads RenderDocument's markup under a new key and has to be finished like
  // any own load.
  for (int i = 0; i < WindowCore::kMaxRestoresPerMinute; ++i) {
    core_->WebProcessEnded("crashed");
    engine_.RunUi();
    ASSERT_EQ(engine_.loads.back().document, "<p>rendered</p>");
    ASSERT_TRUE(core_->AllowNavigation("about:blank", true));
    core_->LoadFinished();
    engine_.RunUi();
  }
  EXPECT_NE(engine_.loads.back().key, key);
  const size_t loads = engine_.loads.size();
  // One more end, right after the allowed restores, schedules no reload and writes a log line
  // instead.
  core_->WebProcessEnded("crashed");
  engine_.RunUi();
  EXPECT_EQ(engine_.loads.size(), loads);
  EXPECT_NE(Log().find("the web process keeps ending"), std::string::npos);
  // The key of the page whose process ended no longer opens calls.
  core_->ReceiveMessage(Message(engine_.loads.back().key, 1, "navigate"));
  engine_.RunUi();
  EXPECT_TRUE(bridge_.calls.empty()) << "the ended page's key opens nothing";
}

}  // namespace
}  // namespace tarvolin::ui
