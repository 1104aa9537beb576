#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logs/logger.h"
#include "logs/record_format.h"
#include "logs/redact.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin::logs {
namespace {

// A value whose text form must never be produced.
struct Tripwire {
  bool* formatted;
  std::string String() const {
    *formatted = true;
    return "tripped";
  }
};

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// 2026-03-05T13:07:09.042Z
const TimePoint kFixedTime = std::chrono::sys_days(std::chrono::year(2026) / 3 / 5) + 13h + 7min + 9s + 42ms;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line without its "ts=..." field.
std::string AfterTimestamp(const std::string& line) {
  const size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

std::shared_ptr<Logger> OpenLogger(const fs::path& dir, Level level = Level::Info) {
  auto logger = Logger::New(dir, level);
  EXPECT_TRUE(logger.has_value()) << logger.error().message();
  (*logger)->SetClockForTest([] { return kFixedTime; });
  return *logger;
}

TEST(RecordFormatTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"started", "started"},
      {"a\x01" "b", "a\x01" "b"},  // nothing that splits fields: kept as it is
      {"vault write failed", R"("vault write failed")"},
      {"a=b", R"("a=b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"C:\\dir x", R"("C:\\dir x")"},
      {"x\ny\r\tz", R"("x\ny\r\tz")"},
      {"bell\a del\x7f esc\x1b", R"("bell\a del\x7f esc\x1b")"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},
      {"bad \xff\xc3", R"("bad \xff\xc3")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \xed\xa0\x80")"},
      {"overlong \xc0\xaf", R"("overlong \xc0\xaf")"},
      {"zero\xe2\x80\x8bwidth nbsp\xc2\xa0", R"("zero\u200bwidth nbsp\u00a0")"},
      {"private \xf3\xb0\x80\x80", R"("private \U000f0000")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, c.want) << "input: " << c.in;
  }
}

TEST(RecordFormatTest, CleansKeys) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"node", "node"},         {"a b", "a_b"}, {"k=v", "k_v"}, {"q\"", "q_"},
      {"c\x01\n", "c__"},       {"", "_"},      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCleanKey(out, c.in);
    EXPECT_EQ(out, c.want) << "key: " << c.in;
  }
}

TEST(RecordFormatTest, RecognisesSensitiveKeysAnywhereInAnyCase) {
  struct Case {
    std::string key;
    bool sensitive;
  } cases[] = {
      {"Password", true},  {"clientToken", true}, {"p12_path", true},  {"bundle", true},
      {"API_KEY", true},   {"apikey", true},      {"PKCS12File", true}, {"privateKey", true},
      {"secretName", true}, {"passwd", true},     {"user", false},     {"node", false},
      {"api-key", false},  {"certificate", false}, {"keyfile", false},
      {"\xc5\xbf" "ecret", true},  // the long s folds to s
      {std::string(200, 'x') + "Token", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSensitiveKey(c.key), c.sensitive) << "key: " << c.key;
}

TEST(RecordFormatTest, WritesLocalTimeWithMillisecondsAndOffset) {
  struct Case {
    std::chrono::seconds offset;
    std::string want;
  } cases[] = {
      {0s, "2026-03-05T13:07:09.042Z"},
      {3600s, "2026-03-05T14:07:09.042+01:00"},
      {-16200s, "2026-03-05T08:37:09.042-04:30"},
      {11h, "2026-03-06T00:07:09.042+11:00"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendTimestamp(out, kFixedTime, c.offset);
    EXPECT_EQ(out, c.want) << "offset " << c.offset.count();
  }
}

TEST(RedactTest, ScrubsPemBlocksNamedSecretsAndLongTokens) {
  const std::string token44 = "dGhpcyBpcyBhIHNlY3JldCB0b2tlbiB2YWx1ZSAxMjM=";
  const std::string path60 = "/var/lib/tarvolin/console/profiles/operator/certificates/abc";
  ASSERT_EQ(token44.size(), 44u);
  ASSERT_EQ(path60.size(), 60u);
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain text", "node n1 drained", "node n1 drained"},
      {"pem block", "cert -----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE----- ok",
       "cert [redacted pem] ok"},
      {"pem without end", "key -----BEGIN RSA PRIVATE KEY-----\nMIIE\nabc", "key [redacted pem]"},
      {"two pem blocks, labels may differ",
       "-----BEGIN A-----x-----END B----- and -----BEGIN C-----y-----END C-----",
       "[redacted pem] and [redacted pem]"},
      {"name=value", "password=hunter2", "password=[redacted]"},
      {"name: value, then more", "Token: abc def", "Token: [redacted] def"},
      {"double-quoted value", R"(secret="a b c" next)", "secret=[redacted] next"},
      {"json pair", R"({"apikey": "k1", "user": "bob"})", R"({"apikey": [redacted], "user": "bob"})"},
      {"value ends at comma", "passwd=a,b", "passwd=[redacted],b"},
      {"value with invalid utf-8", "pass=ab\xff" "cd rest", "pass=[redacted] rest"},
      {"inside a word is no name", "mypassword=x", "mypassword=x"},
      {"44-char base64", "t=" + token44, "t=[redacted]"},
      {"60-char path kept", "path " + path60, "path " + path60},
      {"39 chars kept", std::string(39, 'a'), std::string(39, 'a')},
      {"run not starting with slash", "x" + path60, "[redacted]"},
      {"token then path", token44 + " " + path60, "[redacted] " + path60},
      {"prose telling the state keeps it", "the password is wrong.", "the password is wrong."},
      {"a name without a value", "token expired at 10:00", "token expired at 10:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Redact(c.in), c.want) << c.name;
}

// Every shape a secret takes in the texts servers send: its value vanishes,
// the words around it stay.
TEST(RedactTest, EveryShapeOfSecretVanishesAndItsWordsStay) {
  struct Case {
    std::string shape;
    std::string in;
    std::vector<std::string> secrets;  // none may be left
    std::vector<std::string> words;    // all must be left
  } cases[] = {
      {"password=", "login failed: password=hunter2 for bob", {"hunter2"},
       {"login failed: password=", " for bob"}},
      {"token:", "refused token: s3cr3tv4lue next", {"s3cr3tv4lue"}, {"refused token: ", " next"}},
      {"quoted \"apikey\":", R"({"apikey": "k1-s3cret", "user": "bob"})", {"k1-s3cret"},
       {R"({"apikey": )", R"(, "user": "bob"})"}},
      {"PEM block", "cert -----BEGIN CERTIFICATE-----\nMIIBs3cret\n-----END CERTIFICATE----- ok",
       {"MIIBs3cret", "BEGIN"}, {"cert ", " ok"}},
      {"Bearer", "sent Bearer eyJhbGci.eyJzdWIi-x_y rejected", {"eyJhbGci", "eyJzdWIi"},
       {"sent Bearer ", " rejected"}},
      {"client_secret", R"({"client_id": "console", "client_secret": "Zx9k2Q"})", {"Zx9k2Q"},
       {R"({"client_id": "console", "client_secret": )"}},
      {"access_token=", "GET /cb?access_token=ya29.a0Af&state=1 failed", {"ya29.a0Af"},
       {"GET /cb?access_token=", "&state=1 failed"}},
      {"x-api-key:", "header X-Api-Key: 7f3e9a21 refused", {"7f3e9a21"},
       {"header X-Api-Key: ", " refused"}},
      {"passphrase=", "unlock: passphrase=correct-horse failed", {"correct-horse"},
       {"unlock: passphrase=", " failed"}},
      {"Password is X", "Password is hunter2. Try again", {"hunter2"}, {"Password is ", " Try again"}},
      {"the token is X", "the token is a9f3e1 now", {"a9f3e1"}, {"the token is ", " now"}},
      {"the API key was X", "the API key was 'AKIA 123' then", {"AKIA 123"},
       {"the API key was ", " then"}},
      {"apikey%3D", "next=https%3A%2F%2Fh%2Fx%3Fapikey%3Dk3yv4lue%26page%3D2 lost", {"k3yv4lue"},
       {"next=https%3A%2F%2Fh%2Fx%3Fapikey%3D", "%26page%3D2 lost"}},
      {"password%3D in a form body", "user=bob&password%3Dp%40ss%21 sent", {"p%40ss%21"},
       {"user=bob&password%3D", " sent"}},
      {"values in a JSON list", R"({"tokens": ["tok-aaa", "tok-bbb"], "n": 2})",
       {"tok-aaa", "tok-bbb"}, {R"({"tokens": )", R"(, "n": 2})"}},
      {"escaped quote in the value", R"({"password": "q7a\"c8d", "user": "bob"})", {"q7a", "c8d"},
       {R"({"password": )", R"(, "user": "bob"})"}},
      {"JSON inside a JSON string", R"(body="{\"password\":\"s3\\\"cr3t\"}" sent)", {"s3", "cr3t"},
       {R"(body="{\"password\":)", R"(}" sent)"}},
      {"single quotes with an escape", R"(secret='w1t\'s-m3' ok)", {"w1t", "s-m3"}, {"secret=", " ok"}},
      {"Authorization: Basic", "Authorization: Basic dXNlcjpwYXNz sent", {"dXNlcjpwYXNz"},
       {"Authorization: Basic ", " sent"}},
      {"upper case with a prefix word", "DB_PASSWORD=pw123 HOST=db", {"pw123"},
       {"DB_PASSWORD=", " HOST=db"}},
      {"private_key=", "load private_key=MIIEvQ9x failed", {"MIIEvQ9x"},
       {"load private_key=", " failed"}},
  };
  for (const Case& c : cases) {
    const std::string out = Redact(c.in);
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(out.find(secret), std::string::npos) << c.shape << ": " << secret << " in " << out;
    }
    for (const std::string& word : c.words) {
      EXPECT_NE(out.find(word), std::string::npos) << c.shape << ": lost " << word << " in " << out;
    }
    EXPECT_NE(out.find("[redacted"), std::string::npos) << c.shape << ": " << out;
  }
}

TEST(LoggerTest, WritesOneLinePerRecordInKeyValueForm) {
  bool formatted = false;
  struct Case {
    std::string name;
    std::function<void(Logger&)> log;
    std::string want;  // the line after its ts field
  } cases[] = {
      {"one pair", [](Logger& l) { l.Info("started", "n", 3); }, "level=info msg=started n=3"},
      {"message with a space", [](Logger& l) { l.Error("vault write failed"); },
       R"(level=error msg="vault write failed")"},
      {"empty message", [](Logger& l) { l.Info(""); }, R"(level=info msg="")"},
      {"odd list", [](Logger& l) { l.Warn("login", "user"); }, "level=warn msg=login user=(missing)"},
      {"sensitive keys are never formatted",
       [&formatted](Logger& l) { l.Info("import", "Password", "hunter2", "clientToken", Tripwire{&formatted}); },
       R"(level=info msg=import Password="[redacted]" clientToken="[redacted]")"},
      {"keys cleaned", [](Logger& l) { l.Info("k", "a b", 1, "k=v", 2, "c\x01", 3); },
       "level=info msg=k a_b=1 k_v=2 c_=3"},
      {"value redacted then quoted", [](Logger& l) { l.Info("x", "v", "password=abc"); },
       R"(level=info msg=x v="password=[redacted]")"},
      {"pem in message", [](Logger& l) { l.Warn("bad -----BEGIN CERTIFICATE-----\nMII"); },
       R"(level=warn msg="bad [redacted pem]")"},
      {"value types",
       [](Logger& l) {
         l.Debug("types", "ok", true, "ratio", 0.25, "big", 1e6, "neg", -7, "u", std::uint64_t{18446744073709551615u},
                 "err", tarvolin::Error("dial failed"), "file", fs::path("/tmp/a b"), "list",
                 std::vector<std::string>{"refresh_seconds", "history_range"});
       },
       R"(level=debug msg=types ok=true ratio=0.25 big=1e+06 neg=-7 u=18446744073709551615 err="dial failed" file="/tmp/a b" list="[refresh_seconds history_range]")"},
      {"durations",
       [](Logger& l) { l.Info("d", "a", 1500ms, "b", 90s, "c", 2h + 3s, "d", 1500ns, "e", 0s, "f", -250ms); },
       "level=info msg=d a=1.5s b=1m30s c=2h0m3s d=1.5\xc2\xb5s e=0s f=-250ms"},
  };
  TempDir tmp;
  auto logger = OpenLogger(tmp.path(), Level::Debug);
  for (const auto& c : cases) c.log(*logger);
  EXPECT_FALSE(formatted);

  const std::string text = ReadAll(tmp / "console.log");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), std::size(cases));
  const std::regex ts(R"(ts=2026-03-0[56]T\d\d:\d\d:09\.042(Z|[+-]\d\d:\d\d) .*)");
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], ts)) << cases[i].name << ": " << lines[i];
    EXPECT_EQ(AfterTimestamp(lines[i]), cases[i].want) << cases[i].name;
  }
}

TEST(LoggerTest, CreatesOwnerOnlyFolderAndFile) {
  TempDir tmp;
  const fs::path dir = tmp / "a" / "logs";
  auto logger = OpenLogger(dir);
  logger->Info("hello");
  EXPECT_EQ(testing::AccessOf(dir), testing::kOwnerOnlyFolder);
  EXPECT_EQ(testing::AccessOf(dir / "console.log"), testing::kOwnerOnlyFile);
  EXPECT_EQ(logger->Dir(), dir);

  WriteAll(tmp / "file", "x");
  EXPECT_FALSE(Logger::New(tmp / "file" / "logs").has_value());
}

TEST(LoggerTest, DropsRecordsBelowTheThresholdAndAfterClose) {
  TempDir tmp;
  auto logger = OpenLogger(tmp.path());
  logger->Debug("hidden", "k", "v");
  EXPECT_EQ(fs::file_size(tmp / "console.log"), 0u);
  logger->SetLevel(Level::Error);
  logger->Warn("hidden");
  EXPECT_EQ(fs::file_size(tmp / "console.log"), 0u);
  logger->Error("shown");
  const auto size = fs::file_size(tmp / "console.log");
  EXPECT_GT(size, 0u);

  EXPECT_TRUE(logger->Close().has_value());
  logger->Error("after close");
  EXPECT_TRUE(logger->Close().has_value());
  EXPECT_EQ(fs::file_size(tmp / "console.log"), size);

  auto discard = Logger::Discard();
  discard->Error("nowhere", "k", 1);
  EXPECT_TRUE(discard->LogFiles().empty());
}

class RotationTest : public ::testing::Test {
 protected:
  // The length in bytes of the line that `msg` makes.
  size_t LineLength(const std::string& msg) {
    TempDir probe;
    OpenLogger(probe.path())->Info(msg);
    return fs::file_size(probe / "console.log");
  }

  // Seeds console.log with `size` bytes and each older generation with its
  // own name.
  void Seed(std::uintmax_t size) {
    WriteAll(tmp_ / "console.log", std::string(size, 'o'));
    for (int n = 1; n <= 4; ++n) WriteAll(Gen(n), "gen" + std::to_string(n));
  }

  fs::path Gen(int n) const { return tmp_ / ("console." + std::to_string(n) + ".log"); }

  TempDir tmp_;
};

TEST_F(RotationTest, RotatesBeforeARecordThatWouldPassFiveMiB) {
  // A 100-byte record.
  const std::string msg = "x" + std::string(100 - LineLength("x"), '.');
  ASSERT_EQ(LineLength(msg), 100u);

  struct Case {
    std::string name;
    std::uintmax_t seeded;
    bool rotates;
  } cases[] = {
      {"5,242,800 bytes + 100", 5'242'800, true},
      {"fits exactly", 5'242'780, false},
      {"empty file", 0, false},
  };
  for (const auto& c : cases) {
    Seed(c.seeded);
    auto logger = OpenLogger(tmp_.path());
    logger->Debug(std::string(4000, 'd'));  // below the threshold: counts for nothing
    logger->Info(msg);
    EXPECT_TRUE(logger->Close().has_value());
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(tmp_ / "console.log"), 100u) << c.name;
      EXPECT_EQ(fs::file_size(tmp_ / "console.1.log"), c.seeded) << c.name;
      EXPECT_EQ(ReadAll(tmp_ / "console.2.log"), "gen1") << c.name;
      EXPECT_EQ(ReadAll(tmp_ / "console.4.log"), "gen3") << c.name;
      EXPECT_EQ(logger->LogFiles().size(), 5u) << c.name;
    } else {
      EXPECT_EQ(fs::file_size(tmp_ / "console.log"), c.seeded + 100) << c.name;
      EXPECT_EQ(ReadAll(tmp_ / "console.1.log"), "gen1") << c.name;
    }
  }
}

TEST_F(RotationTest, WritesARecordLargerThanTheLimitIntoAnEmptyFile) {
  auto logger = OpenLogger(tmp_.path());
  logger->Info("big", "blob", std::string(Logger::kMaxBytes + 10, '.'));
  logger->Info("next");
  EXPECT_TRUE(fs::exists(tmp_ / "console.1.log"));  // the next record rotated
  EXPECT_GT(fs::file_size(tmp_ / "console.1.log"), static_cast<std::uintmax_t>(Logger::kMaxBytes));
  EXPECT_FALSE(fs::exists(tmp_ / "console.2.log"));
}

TEST_F(RotationTest, ListsOnlyLogFilesInByteOrder) {
  Seed(1);
  WriteAll(tmp_ / "other.log", "");
  WriteAll(tmp_ / "console.txt", "");
  auto logger = OpenLogger(tmp_.path());
  std::vector<fs::path> want;
  for (int n = 1; n <= 4; ++n) want.push_back(Gen(n));
  want.push_back(tmp_ / "console.log");
  EXPECT_EQ(logger->LogFiles(), want);
}

TEST_F(RotationTest, FailedReopenFallsBackToStandardErrorAndRetriesLater) {
  const fs::path dir = tmp_ / "logs";
  auto logger = OpenLogger(dir);
  logger->SetMaxBytesForTest(200);
  logger->Info("first");
  fs::remove_all(dir);

  ::testing::internal::CaptureStderr();
  logger->Info("rotates into nowhere", "pad", std::string(200, '.'));
  logger->Info("still on stderr");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("msg=\"rotates into nowhere\""), std::string::npos) << err;
  EXPECT_NE(err.find("msg=\"still on stderr\""), std::string::npos) << err;

  fs::create_directory(dir);
  logger->Info("passes the limit again", "pad", std::string(200, '.'));
  EXPECT_NE(ReadAll(dir / "console.log").find("passes the limit again"), std::string::npos);
}

TEST(LoggerTest, EmptyFolderWritesToStandardErrorAndNeverRotates) {
  auto made = Logger::New({});
  ASSERT_TRUE(made.has_value());
  auto logger = *made;
  logger->SetMaxBytesForTest(10);
  ::testing::internal::CaptureStderr();
  logger->Info("one", "n", 1);
  logger->Info("two", "n", 2);
  const auto lines = Lines(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(AfterTimestamp(lines[1]), "level=info msg=two n=2");
  EXPECT_TRUE(logger->Dir().empty());
  EXPECT_TRUE(logger->LogFiles().empty());
  EXPECT_TRUE(logger->Close().has_value());
}

TEST(LoggerTest, ConcurrentWritersNeverInterleaveLines) {
  TempDir tmp;
  auto logger = OpenLogger(tmp.path());
  logger->SetMaxBytesForTest(64 * 1024);  // a few rotations while writing
  constexpr int kThreads = 4;
  constexpr int kRecords = 400;
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&logger, t] {
        for (int i = 0; i < kRecords; ++i) {
          logger->Info("tick", "thread", t, "seq", i, "pad", std::string(static_cast<size_t>(i % 97 + 1), '.'));
        }
      });
    }
  }
  ASSERT_FALSE(fs::exists(tmp / "console.4.log"));  // nothing was rotated away
  ASSERT_TRUE(fs::exists(tmp / "console.1.log"));
  std::string all;
  for (int n = 3; n >= 1; --n) all += ReadAll(tmp / ("console." + std::to_string(n) + ".log"));
  all += ReadAll(tmp / "console.log");
  const std::regex shape(R"(ts=\S+ level=info msg=tick thread=(\d) seq=(\d+) pad=(\.+))");
  std::vector<int> next(kThreads, 0);
  int count = 0;
  for (const auto& line : Lines(all)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    const int seq = std::stoi(m[2]);
    EXPECT_EQ(m[3].length(), seq % 97 + 1) << line;
    EXPECT_EQ(seq, next[t]) << line;
    ++count;
    next[t] = seq + 1;
  }
  EXPECT_EQ(count, kThreads * kRecords);
  EXPECT_EQ(next, std::vector<int>(kThreads, kRecords));
}

}  // namespace
}  // namespace tarvolin::logs
