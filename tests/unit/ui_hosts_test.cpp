// The parts of the window hosts that need no window or browser: script-safe
// JSON, the entry-point and settle scripts, the served address, the request
// guard, the push log, the dispatcher, dropped files and the browser-mode
// page.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "support/file_access.h"
#include "support/temp_dir.h"
#include "ui/browser_page.h"
#include "ui/cert_filter.h"
#include "ui/dispatcher.h"
#include "ui/dropped_certificate.h"
#include "ui/push_log.h"
#include "ui/request_guard.h"
#include "ui/script_json.h"
#include "ui/serve_address.h"

namespace tarvolin::ui {
namespace {

using std::chrono::steady_clock;

TEST(ScriptJsonTest, EscapesMarkupAndLineSeparatorsInsideTexts) {
  struct Case {
    const char* name;
    nlohmann::json value;
    std::string want;
  };
  const Case cases[] = {
      {"closing script tag", "</script><script>x()</script>",
       R"("\u003c/script\u003e\u003cscript\u003ex()\u003c/script\u003e")"},
      {"ampersand entity", "a &amp; b", R"("a \u0026amp; b")"},
      {"line separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"other non-ASCII stays", "Łódź €", "\"Łódź €\""},
      {"nested values", {{"html", "<b>"}, {"n", 1}}, R"({"html":"\u003cb\u003e","n":1})"},
  };
  for (const Case& c : cases) {
    tarvolin::Result<std::string> got = EncodeScriptJSON(c.value);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
    EXPECT_EQ(nlohmann::json::parse(*got), c.value) << c.name << ": reads back unchanged";
  }
  // The byte 0xff is not valid UTF-8, so encoding must fail instead of emitting text. Only the
  // failure is checked, not which error it carries.
  EXPECT_FALSE(EncodeScriptJSON(nlohmann::json(std::string("bad \xff byte"))))
      << "text that is not UTF-8 is refused";
}

// EntryPointScript guards the call with "window.name &&", so a page lacking that function does
// nothing instead of throwing.
TEST(ScriptJsonTest, CallsOnlyPlainEntryPointNamesAndSkipsMissingOnes) {
  EXPECT_EQ(EntryPointScript("__patch", "[1]").value_or("none"),
            "window.__patch && window.__patch([1])");
  struct Case {
    const char* name;
    bool ok;
  };
  // The cases pair the name check with the script builder: EntryPointScript must give a value
  // exactly when IsEntryPointName accepts the name. Only "__setContent" and "$x9" pass. Empty,
  // digit-first, dotted, call-like, spaced, newline-ending and non-ASCII names are all refused.
  const Case cases[] = {{"__setContent", true}, {"$x9", true},  {"", false},
                        {"9lives", false},      {"a.b", false}, {"a(1);b", false},
                        {"a b", false},         {"x\n", false}, {"é", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsEntryPointName(c.name), c.ok) << c.name;
    EXPECT_EQ(EntryPointScript(c.name, "{}").has_value(), c.ok) << c.name;
  }
  // A run of 65 'a' characters is refused although each character alone is allowed, so length by
  // itself can reject a name.
  EXPECT_FALSE(IsEntryPointName(std::string(65, 'a'))) << "longer than 64";
}

// Every script calls window.__settle with call id 7 behind the same presence check. A resolved
// reply passes its value second. Any failure passes null second and an error text third. Object
// keys come out sorted ("html" before "ok"), and markup inside is escaped as EncodeScriptJSON
// does.
TEST(ScriptJsonTest, SettleScriptResolvesWithTheResultOrRejectsWithTheFailure) {
  struct Case {
    const char* name;
    CallReply reply;
    std::string want;
  };
  const Case cases[] = {
      {"result", CallReply::Resolve({{"ok", true}, {"html", "<p>"}}),
       R"(window.__settle && window.__settle(7, {"html":"\u003cp\u003e","ok":true}))"},
      {"rejected", CallReply::Reject("argument 1: expected integer"),
       R"(window.__settle && window.__settle(7, null, "argument 1: expected integer"))"},
      {"unknown", CallReply::Unknown(),
       R"(window.__settle && window.__settle(7, null, "unknown function navigate"))"},
      {"result not UTF-8", CallReply::Resolve({{"error", "\xff"}}),
       R"(window.__settle && window.__settle(7, null, "internal error"))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettleScript(7, "navigate", c.reply), c.want) << c.name;
  }
}

// A case with a null host must fail to parse; every other case must yield exactly that host and
// port. "[0:0:0:0:0:0:0:1]" comes back as "::1", so IPv6 hosts are normalised. The any-address, a
// LAN address, the IPv4-mapped loopback, "localhost", the short "127.1" and unbracketed IPv6 are
// refused. So is a port that is missing, empty, negative, followed by letters, or above 65535.
TEST(ServeAddressTest, AcceptsOnlyLoopbackAddresses) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"127.10.0.3:65535", "127.10.0.3", 65535},
      {"[::1]:9000", "::1", 9000},
      {"[0:0:0:0:0:0:0:1]:1", "::1", 1},
      {"0.0.0.0:8080", nullptr, 0},
      {"192.168.1.5:80", nullptr, 0},
      {"[::]:80", nullptr, 0},
      {"[::ffff:127.0.0.1]:80", nullptr, 0},
      {"localhost:80", nullptr, 0},
      {"127.1:80", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},
      {"127.0.0.1:80x", nullptr, 0},
      {"::1:80", nullptr, 0},
      {":80", nullptr, 0},
  };
  for (const Case& c : cases) {
    tarvolin::Result<ServeAddress> got = ParseServeAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(got->host, c.host) << c.text;
    EXPECT_EQ(got->port, c.port) << c.text;
  }
  // The refusal for a non-loopback address is fixed text that names an example address.
  EXPECT_EQ(ParseServeAddress("0.0.0.0:1").error().message(),
            "serve: only a loopback address may be served, such as 127.0.0.1:0");
  // Authority brackets an IPv6 host, the form a Host header or URL needs, and leaves IPv4 bare.
  EXPECT_EQ(Authority("::1", 80), "[::1]:80");
  EXPECT_EQ(Authority("127.0.0.1", 80), "127.0.0.1:80");
}

TEST(RequestGuardTest, LetsInOnlyTheTokenOnTheServedHostFromNoForeignOrigin) {
  const RequestGuard guard("0123456789abcdef0123456789abcdef", "127.0.0.1:4000");
  struct Case {
    const char* name;
    const char* token;
    const char* host;
    const char* origin;  // nullptr: no Origin header
    bool allowed;
  };
  const Case cases[] = {
      {"page load", "0123456789abcdef0123456789abcdef", "127.0.0.1:4000", nullptr, true},
      {"own origin", "0123456789abcdef0123456789abcdef", "127.0.0.1:4000", "http://127.0.0.1:4000",
       true},
      {"no token", "", "127.0.0.1:4000", nullptr, false},
      {"wrong token", "0123456789abcdef0123456789abcdee", "127.0.0.1:4000", nullptr, false},
      {"token prefix", "0123456789abcdef", "127.0.0.1:4000", nullptr, false},
      {"rebound name", "0123456789abcdef0123456789abcdef", "evil.example:4000", nullptr, false},
      {"localhost", "0123456789abcdef0123456789abcdef", "localhost:4000", nullptr, false},
      {"other port", "0123456789abcdef0123456789abcdef", "127.0.0.1:4001", nullptr, false},
      {"no host", "0123456789abcdef0123456789abcdef", "", nullptr, false},
      {"foreign origin", "0123456789abcdef0123456789abcdef", "127.0.0.1:4000",
       "http://evil.example", false},
      {"opaque origin", "0123456789abcdef0123456789abcdef", "127.0.0.1:4000", "null", false},
      {"https origin", "0123456789abcdef0123456789abcdef", "127.0.0.1:4000",
       "https://127.0.0.1:4000", false},
  };
  for (const Case& c : cases) {
    // The nullptr marker becomes an absent optional, so "no Origin header" stays distinct from an
    // Origin with some value.
    std::optional<std::string_view> origin;
    if (c.origin != nullptr) origin = c.origin;
    EXPECT_EQ(guard.Allows(c.token, c.host, origin), c.allowed) << c.name;
  }
}

// Each frame is an id line, an event line and data lines, ended by a blank line. A payload is
// split at LF, CRLF or a lone CR, and each piece gets its own "data:" prefix. A raw line break
// inside one data line would otherwise end the field early.
TEST(PushLogTest, FramesEachEventWithItsIdNameAndOneDataLinePerLine) {
  EXPECT_EQ(FrameEvent(3, "__patch", R"([{"selector":"#kpi"}])"),
            "id: 3\nevent: __patch\ndata: [{\"selector\":\"#kpi\"}]\n\n");
  EXPECT_EQ(FrameEvent(4, "x", "a\nb\r\nc\rd"),
            "id: 4\nevent: x\ndata: a\ndata: b\ndata: c\ndata: d\n\n");
}

// Reads one batch and at once reports it delivered up to batch->upTo, as a writer that sent the
// text would. An ended stream gives "(closed)" so tests compare plain strings.
std::string NextText(PushLog& log, std::uint64_t stream) {
  // With the deadline at now, an idle stream answers at once with the keep-alive comment instead
  // of blocking.
  std::optional<PushLog::Batch> batch = log.Next(stream, steady_clock::now());
  if (!batch) return "(closed)";
  log.Delivered(stream, batch->upTo);
  return batch->text;
}

// Event 1 is appended before MarkDocument; events 2 and 3 come after it. A stream opened with no
// last id first gets a greeting: "retry: 2000" and a __position event carrying id 1, where its
// document stands. Its next batch holds events 2 and 3 only. A stream resuming after id 1 discards
// its first batch and then gets those same two events.
TEST(PushLogTest, StreamsSendInOrderAndResumeAfterTheLastEventTheyWrote) {
  PushLog log;
  log.Append("__setNav", "1");
  log.MarkDocument();
  log.Append("__patch", "2");
  log.Append("__modal", "3");

  const std::uint64_t fresh = log.OpenStream(std::nullopt);
  EXPECT_EQ(NextText(log, fresh), "retry: 2000\n\n" + FrameEvent(1, "__position", "null"))
      << "the greeting names where the stream starts";
  EXPECT_EQ(NextText(log, fresh), FrameEvent(2, "__patch", "2") + FrameEvent(3, "__modal", "3"))
      << "a new page gets what came after its document";
  EXPECT_EQ(NextText(log, fresh), ":\n\n") << "nothing new: a keep-alive comment";

  const std::uint64_t resumed = log.OpenStream(1);
  NextText(log, resumed);
  EXPECT_EQ(NextText(log, resumed), FrameEvent(2, "__patch", "2") + FrameEvent(3, "__modal", "3"));

  // After Close, Next reports the end for every stream and Append returns false.
  log.Close();
  EXPECT_FALSE(log.Next(fresh, steady_clock::now()));
  EXPECT_FALSE(log.Append("__toast", "4"));
}

// Room for only two events keeps 4 and 5 out of five appended. A stream resuming after id 1 cannot
// be caught up, so it gets one reload event with the latest id, 5, instead of a silent gap. After
// that it counts as current. A stream resuming after id 4 still finds event 5 kept and receives it
// normally.
TEST(PushLogTest, AStreamBehindTheBacklogIsToldToReload) {
  PushLog log(/*maxEvents=*/2);
  for (int i = 1; i <= 5; ++i) log.Append("__patch", std::to_string(i));
  const std::uint64_t behind = log.OpenStream(1);
  NextText(log, behind);
  EXPECT_EQ(NextText(log, behind), FrameEvent(5, "reload", "null"));
  EXPECT_EQ(NextText(log, behind), ":\n\n") << "after the reload it is up to date";

  const std::uint64_t current = log.OpenStream(4);
  NextText(log, current);
  EXPECT_EQ(NextText(log, current), FrameEvent(5, "__patch", "5"));
}

// The clock comes from the lambda, so the test moves time by hand. The toast "old" is kNoticeLife
// older than the later events. The toast "imported" is five seconds old when the document is
// marked. Appended events get ids 1 to 4 before the mark; "after" is id 5.
TEST(PushLogTest, ANewDocumentShowsTheNoticesOfItsLastSecondsAgain) {
  SteadyTime now = steady_clock::now();
  PushLog log(PushLog::kMaxEvents, PushLog::kMaxBytes, [&] { return now; });
  log.Append("__toast", "old");
  now += kNoticeLife;
  log.Append("reload", "null");
  log.Append("__toast", "imported");
  log.Append("__patch", "before");
  now += std::chrono::seconds(5);
  log.MarkDocument();
  log.Append("__patch", "after");

  const std::uint64_t page = log.OpenStream(std::nullopt);
  NextText(log, page);
  // The replayed notice carries no id, so it does not change the position the page resumes from.
  // The reload and __patch before the mark are not replayed.
  EXPECT_EQ(NextText(log, page), "event: __toast\ndata: imported\n\n")
      << "the notice still showing, without an id; not the one gone by then";
  EXPECT_EQ(NextText(log, page), FrameEvent(5, "__patch", "after"));

  // Resuming after id 4 skips the replay and gets only event 5.
  const std::uint64_t resumed = log.OpenStream(4);
  NextText(log, resumed);
  EXPECT_EQ(NextText(log, resumed), FrameEvent(5, "__patch", "after"))
      << "a page that resumes its stream keeps its document and its notices";

  // One second later a new document is marked, and a fresh page gets only the keep-alive: the
  // "imported" notice is not replayed again.
  now += std::chrono::seconds(1);
  log.MarkDocument();
  const std::uint64_t later = log.OpenStream(std::nullopt);
  NextText(log, later);
  EXPECT_EQ(NextText(log, later), ":\n\n") << "the notice has gone by the next document";
}

// Together with first, kMaxStreams streams are open, and first still answers. One more OpenStream
// ends the oldest stream, so Next on first returns no batch.
TEST(PushLogTest, TheOldestStreamEndsWhenTooManyAreOpen) {
  PushLog log;
  const std::uint64_t first = log.OpenStream(std::nullopt);
  for (std::size_t i = 1; i < PushLog::kMaxStreams; ++i) log.OpenStream(std::nullopt);
  EXPECT_TRUE(log.Next(first, steady_clock::now()));
  log.OpenStream(std::nullopt);
  EXPECT_FALSE(log.Next(first, steady_clock::now()));
}

// The stream reads its greeting first, so its next batch holds only the new event. With a deadline
// of now, WaitDelivered returns false at once because no stream has reported that event delivered.
TEST(PushLogTest, WaitDeliveredWaitsUntilEveryOpenStreamWroteTheEvent) {
  PushLog log;
  const std::uint64_t stream = log.OpenStream(std::nullopt);
  NextText(log, stream);
  log.Append("__patch", "1");
  const std::uint64_t seq = log.LastSeq();
  EXPECT_FALSE(log.WaitDelivered(seq, steady_clock::now())) << "nothing written yet";

  std::atomic<bool> written = false;
  // The writer sets written before calling Delivered. WaitDelivered can therefore only succeed
  // after written is true, which the next check confirms.
  std::jthread writer([&] {
    std::optional<PushLog::Batch> batch =
        log.Next(stream, steady_clock::now() + std::chrono::seconds(30));
    written = true;
    if (batch) log.Delivered(stream, batch->upTo);
  });
  EXPECT_TRUE(log.WaitDelivered(seq, steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_TRUE(written);

  // Once the stream is closed no open stream still owes the new event, so WaitDelivered succeeds
  // even with a deadline of now.
  log.CloseStream(stream);
  log.Append("__patch", "2");
  EXPECT_TRUE(log.WaitDelivered(log.LastSeq(), steady_clock::now())) << "no stream is open";
}

// Four jobs come from the test thread and four from separate threads. The first job records its
// thread id, and every job checks it runs on that same thread. Only the first four, handed in from
// one thread, have a fixed order.
TEST(DispatcherTest, RunsWorkOneAtATimeOnOneThreadInTheOrderHandedIn) {
  Dispatcher dispatcher;
  std::vector<int> order;  // touched only on the dispatcher thread
  std::thread::id worker;
  bool oneThread = true;
  std::vector<std::jthread> callers;
  for (int i = 0; i < 4; ++i) {
    dispatcher.Run([&, i] {
      if (worker == std::thread::id()) worker = std::this_thread::get_id();
      oneThread = oneThread && worker == std::this_thread::get_id();
      order.push_back(i);
    });
  }
  for (int i = 4; i < 8; ++i) {
    callers.emplace_back([&, i] {
      dispatcher.Run([&, i] {
        oneThread = oneThread && worker == std::this_thread::get_id();
        order.push_back(i);
      });
    });
  }
  // Clearing the vector joins the caller threads. The checks after it read order without locking,
  // so they assume each Run has finished its job by the time Run returns.
  callers.clear();
  EXPECT_NE(worker, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 8u);
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(oneThread);
  // After Close, Run refuses new work: it returns false and the job never runs.
  dispatcher.Close();
  bool ran = false;
  EXPECT_FALSE(dispatcher.Run([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

// Each file's data is "data of " plus its name. The outcome is compared by prefix, using the
// picked file's name on success or the error message on failure. Folders are stripped whether they
// use "/", "\" or "../". .p12, .pfx, .crt and .pem count as certificates in any case. Key files
// are ignored. Authority files such as ca.crt and ops.ca.crt give way to another certificate, but
// ca.crt is picked when it is the only one. The same base name sent twice is refused even from
// different folders.
TEST(DroppedCertificateTest, FindsTheCertificateAmongTheFilesSentWithIt) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* want;  // the picked file, or the start of the error
  };
  const Case cases[] = {
      {"bundle alone", {"ops.p12"}, "ops.p12"},
      {"pem with key and authority", {"ops.key", "ops.crt", "ops.ca.crt"}, "ops.crt"},
      {"pem with shared authority", {"ca.crt", "ops.pem", "ops.key"}, "ops.pem"},
      {"upper-case suffix", {"OPS.PFX"}, "OPS.PFX"},
      {"certificate named ca.crt", {"ca.crt", "ca.key"}, "ca.crt"},
      {"browser path", {"C:\\Users\\op\\ops.p12"}, "ops.p12"},
      {"no certificate", {"ops.key", "notes.txt"}, "upload: no certificate file"},
      {"two certificates", {"a.p12", "b.pem"}, "upload: more than one certificate"},
      {"parent folder", {"../ops.p12"}, "ops.p12"},
      {"dot dot", {".."}, "upload: unusable file name"},
      {"hidden", {".ops.p12"}, "upload: unusable file name"},
      {"control character", {"ops\n.p12"}, "upload: unusable file name"},
      {"not UTF-8", {"ops\xff.p12"}, "upload: unusable file name"},
      {"empty", {""}, "upload: unusable file name"},
      {"duplicate", {"ops.p12", "x/ops.p12"}, "upload: ops.p12 was sent twice"},
  };
  for (const Case& c : cases) {
    std::vector<DroppedCertificate::File> files;
    for (const char* f : c.files) files.push_back({f, std::string("data of ") + f});
    tarvolin::Result<DroppedCertificate> got = DroppedCertificate::From(files);
    const std::string text = got ? got->name() : got.error().message();
    EXPECT_TRUE(text.starts_with(c.want)) << c.name << ": " << text;
  }
  // An empty list is refused. kMaxFiles + 1 files fail with kDropTooMany, and one byte over
  // kMaxFileBytes fails with kDropTooLarge.
  EXPECT_FALSE(DroppedCertificate::From({})) << "no files";
  std::vector<DroppedCertificate::File> many(DroppedCertificate::kMaxFiles + 1, {"a.p12", "x"});
  EXPECT_TRUE(DroppedCertificate::From(many).error().Is(kDropTooMany));
  EXPECT_TRUE(DroppedCertificate::From(
                  {{"big.p12", std::string(DroppedCertificate::kMaxFileBytes + 1, 'x')}})
                  .error()
                  .Is(kDropTooLarge));
}

// XDG_RUNTIME_DIR points at an owner-only temporary folder during the test. At the end it is
// restored to its old value, or unset if there was none.
TEST(DroppedCertificateTest, IsOnDiskInAPrivateFolderOnlyWhileAnImportHoldsIt) {
  // A runtime folder of the test's own where the system reads one.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  testing::TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  testing::SetEnv("XDG_RUNTIME_DIR", runtime.path().string().c_str());
  // Lists the runtime folder's entries whose names start with "tarvolin-import-", sorted, so the
  // listings before and after can be compared.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(platform::RuntimeFolder())) {
      if (e.path().filename().string().starts_with("tarvolin-import-")) {
        names.push_back(e.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  tarvolin::Result<DroppedCertificate> dropped =
      DroppedCertificate::From({{"x/ops.crt", "certificate"}, {"ops.key", "key"}});
  ASSERT_TRUE(dropped) << dropped.error().message();
  // From keeps the files in memory only; nothing appears on disk until Write.
  EXPECT_EQ(entries(), before) << "nothing on disk before an import";

  std::filesystem::path folder;
  {
    tarvolin::Result<DroppedCertificate::OnDisk> first = dropped->Write();
    ASSERT_TRUE(first) << first.error().message();
    tarvolin::Result<DroppedCertificate::OnDisk> second = dropped->Write();
    ASSERT_TRUE(second) << second.error().message();
    folder = first->certificate.parent_path();
    EXPECT_NE(second->certificate.parent_path(), folder) << "each import has a folder of its own";
    EXPECT_EQ(first->certificate.filename(), "ops.crt");
    EXPECT_EQ(folder.parent_path(), platform::RuntimeFolder());
    EXPECT_EQ(testing::AccessOf(folder), testing::kOwnerOnlyFolder);
    EXPECT_EQ(testing::AccessOf(first->certificate), testing::kOwnerOnlyFile);
    EXPECT_EQ(testing::AccessOf(folder / "ops.key"), testing::kOwnerOnlyFile);
    EXPECT_EQ(testing::ReadAll(first->certificate), "certificate");
    EXPECT_EQ(testing::ReadAll(folder / "ops.key"), "key");
  }
  // Leaving the block destroyed both OnDisk values, and their folders went with them.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(entries(), before) << "every folder went with its import";
  testing::SetEnv("XDG_RUNTIME_DIR", previous ? previous->c_str() : nullptr);
}

// The suffix must be the last one and is matched in any case, so "f.p12.txt" and a bare "p12"
// fail. CaseFoldPattern turns each letter of a suffix into a bracket of both cases and leaves
// digits alone.
TEST(CertFilterTest, MatchesCertificateSuffixesInAnyCase) {
  struct Case {
    const char* name;
    bool cert;
  };
  const Case cases[] = {{"a.p12", true},      {"A.P12", true}, {"b.Pfx", true},
                        {"c.crt", true},      {"d.pem", true}, {"e.key", false},
                        {"f.p12.txt", false}, {"p12", false},  {"", false}};
  for (const Case& c : cases) EXPECT_EQ(HasCertSuffix(c.name), c.cert) << c.name;
  EXPECT_EQ(CaseFoldPattern(".p12"), "*.[pP]12");
  EXPECT_EQ(CaseFoldPattern(".pfx"), "*.[pP][fF][xX]");
}

// The added script must sit after the page's own script and before the closing body tag, which is
// found even in upper case. The first "</script>" after the added code is also the page's last
// one, so the added code holds no end tag beyond its own closing tag. A page with no body still
// gets the script.
TEST(BrowserPageTest, PlacesItsScriptAfterThePageScriptAtTheEndOfTheBody) {
  const std::string page =
      WithBrowserScript("<html><body><p>x</p><script>function hcPick(){}</script>\n</BODY></html>");
  const std::size_t app = page.find("function hcPick(){}");
  const std::size_t added = page.find("window.hcPick = function");
  const std::size_t end = page.find("</BODY>");
  ASSERT_NE(added, std::string::npos);
  EXPECT_LT(app, added);
  EXPECT_LT(added, end);
  EXPECT_EQ(page.find("</script>", added), page.rfind("</script>"))
      << "the added script holds no script end tag of its own";
  EXPECT_NE(WithBrowserScript("<p>no body</p>").find("window.hcPick = function"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvolin::ui
