// The platform services as only Linux has them: locale and XDG variables
// (the runtime folder among them), glibc's allocator, argv, sockets, scratch
// folders at exit, and the address reader held against the C library's
// inet_pton.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/allocator.h"
#include "platform/display_language.h"
#include "platform/folders.h"
#include "platform/ip_address.h"
#include "platform/process.h"
#include "platform/scratch_dir.h"
#include "platform/socket_close.h"
#include "platform/sockets.h"
#include "support/temp_dir.h"

namespace tarvolin::platform {
namespace {

// Sets or unsets one environment variable for a scope and puts back the earlier value, or its
// absence, when destroyed. A null value means unset. name_ is only a pointer, so the name must
// outlive the object, as the string literals used here do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was absent, so the destructor unsets it instead of setting it to an
  // empty string.
  std::optional<std::string> old_;
};

// LANGUAGE's colon list comes first, then LC_ALL, then LANG; codesets and "@" modifiers are cut
// off. "C" and "POSIX" count as no language, so with LC_ALL=C and LANG=it_IT.UTF-8 the result is
// it_IT.
TEST(PlatformLinuxTest, DisplayLanguagesFollowTheLocaleVariablesInOrder) {
  struct Case {
    const char* name;
    const char* language;
    const char* lc_all;
    const char* lang;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, {}},
      {"LANG with codeset", nullptr, nullptr, "de_AT.UTF-8", {"de_AT"}},
      {"LC_ALL before LANG", nullptr, "fr_FR@euro", "de_DE", {"fr_FR"}},
      {"LANGUAGE list first", "pt_BR:en", "fr_FR", "de_DE", {"pt_BR", "en"}},
      {"C counts as none", nullptr, "C", "it_IT.UTF-8", {"it_IT"}},
      {"POSIX alone", nullptr, nullptr, "POSIX", {}},
  };
  for (const Case& c : cases) {
    // LC_MESSAGES is cleared in every case so a value from the test's own environment cannot slip
    // in; the four objects restore in reverse order at the end of each iteration.
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), m("LC_MESSAGES", nullptr),
        d("LANG", c.lang);
    EXPECT_EQ(PreferredDisplayLanguages(), c.want) << c.name;
  }
}

TEST(PlatformLinuxTest, ConfigFolderFollowsXdgConfigHome) {
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(DefaultConfigDir(), std::filesystem::path("/srv/conf/TarvolinConsole"));
  }
  // A relative XDG_CONFIG_HOME is ignored and the folder falls back to HOME/.config.
  ScopedEnv x("XDG_CONFIG_HOME", "relative/ignored");
  ScopedEnv h("HOME", "/home/op");
  EXPECT_EQ(DefaultConfigDir(), std::filesystem::path("/home/op/.config/TarvolinConsole"));
  EXPECT_EQ(DefaultDataDir().filename(), "TarvolinConsole");
  // The help text keeps the variable unexpanded.
  EXPECT_EQ(DefaultConfigDirHelp(), "$XDG_CONFIG_HOME/TarvolinConsole");
}

// The sanitizers replace malloc, and mallopt with it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// glibc raises its dynamic mmap threshold to the size of a mapped block when that block is freed.
// After TuneAllocator a 6 MiB block must still get its own mapping despite the 16 MiB free, while
// a 1 MiB block stays in the heap.
TEST(PlatformLinuxTest, LargeBlocksAreMappedEvenAfterALargerOneWasFreed) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator ignores mallopt";
  TuneAllocator();
  // Freeing a 16 MiB mapping raises glibc's own threshold to 16 MiB.
  auto* big = static_cast<volatile char*>(std::malloc(16 << 20));
  ASSERT_NE(big, nullptr);
  // Writing through a volatile pointer touches the block and keeps the malloc and free from being
  // optimized away.
  big[0] = 1;
  std::free(const_cast<char*>(big));

  struct Case {
    size_t size;
    bool mapped;  // a mapping of its own, given back when freed
  };
  const Case cases[] = {
      {size_t{1} << 20, false},  // a refresh's block, kept in the heap for the next
      {size_t{6} << 20, true},   // an oversized reply's
  };
  for (const Case& c : cases) {
    // hblkhd counts the bytes in mapped blocks; it grows by at least the block size only when the
    // block got a mapping of its own.
    const size_t before = mallinfo2().hblkhd;
    auto* block = static_cast<volatile char*>(std::malloc(c.size));
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    const size_t during = mallinfo2().hblkhd;
    std::free(const_cast<char*>(block));
    EXPECT_EQ(during - before >= c.size, c.mapped) << c.size << " bytes";
    // After the free the mapped bytes are back at or below their earlier level, so a mapped block
    // was returned to the system.
    EXPECT_LE(mallinfo2().hblkhd, before) << c.size << " bytes";
  }
}

TEST(PlatformLinuxTest, CommandLineArgsAreTheArgumentsAfterTheProgramName) {
  char prog[] = "tarvolin-console";
  char a[] = "-serve";
  char b[] = "Zo\xc3\xab \xe6\x9d\xb1\xe4\xba\xac";
  char* argv[] = {prog, a, b, nullptr};
  // argv[0] is skipped and the non-ASCII bytes of b come through unchanged; an argc of 1 or 0
  // gives an empty list.
  EXPECT_EQ(CommandLineArgs(3, argv), (std::vector<std::string>{"-serve", b}));
  EXPECT_EQ(CommandLineArgs(1, argv), std::vector<std::string>{});
  EXPECT_EQ(CommandLineArgs(0, argv), std::vector<std::string>{});
}

// The same verdict and bytes as inet_pton, over every short text of an
// alphabet that reaches each rule and over random joins of tricky pieces.
TEST(PlatformLinuxTest, AddressReaderAgreesWithInetPton) {
  // Compares verdicts and, where both accept, the bytes, for IPv4 and IPv6. It returns false only
  // when a verdict differs; a byte mismatch fails through EXPECT but does not count toward the cap
  // of ten.
  auto check = [](const std::string& text) {
    std::array<unsigned char, 4> v4{};
    const bool want4 = inet_pton(AF_INET, text.c_str(), v4.data()) == 1;
    const std::optional<std::array<unsigned char, 4>> got4 = ParseIPv4(text);
    EXPECT_EQ(got4.has_value(), want4) << "IPv4 \"" << text << "\"";
    if (got4 && want4) {
      EXPECT_EQ(*got4, v4) << text;
    }
    std::array<unsigned char, 16> v6{};
    const bool want6 = inet_pton(AF_INET6, text.c_str(), v6.data()) == 1;
    const std::optional<std::array<unsigned char, 16>> got6 = ParseIPv6(text);
    EXPECT_EQ(got6.has_value(), want6) << "IPv6 \"" << text << "\"";
    if (got6 && want6) {
      EXPECT_EQ(*got6, v6) << text;
    }
    return got4.has_value() == want4 && got6.has_value() == want6;
  };
  // Digits, one hex letter, colon and dot are enough to reach every rule of both grammars.
  const std::string alphabet = "01f:.";
  std::string text;
  size_t mismatches = 0;
  // Every text of up to 7 characters: 5^7 = 78125 at the longest.
  std::vector<size_t> digits;
  // Each length from 0 to 7 is walked as a base-5 counter over the alphabet, stopping once ten
  // mismatches have been reported.
  for (size_t len = 0; len <= 7 && mismatches < 10; ++len) {
    digits.assign(len, 0);
    for (;;) {
      text.clear();
      for (size_t d : digits) text += alphabet[d];
      if (!check(text) && ++mismatches >= 10) break;
      size_t i = 0;
      while (i < len && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == len) break;
    }
  }
  const char* pieces[] = {"0",    "1",   "00",     "01",  "255", "256", "1000", "ffff", "FFFF0", "abcd",
                          ":",    "::",  ":::",    ".",   "1.2.3.4", "255.255.255.255", "g", " ",
                          "%eth0", "/64", "0.0.0.0", "7",   "1:2:3:4", "5:6:7:8"};
  // A fixed seed makes the random joins the same on every run.
  std::mt19937 rng(20260115);
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    text.clear();
    // Each text joins 1 to 8 pieces.
    const size_t n = 1 + rng() % 8;
    for (size_t k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    if (!check(text)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(PlatformLinuxTest, HalfCloseLetsThePeerReadAndDrainsUntilItCloses) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(write(fds[0], "alert", 5), 5);
  // The peer sends only after a 50 ms pause, so the drain must keep reading after its own
  // half-close.
  std::thread peer([fd = fds[1]] {
    // The peer still sends after the half-close, then closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)!write(fd, "request", 7);
    shutdown(fd, SHUT_WR);
  });
  const auto start = std::chrono::steady_clock::now();
  HalfCloseAndDrain(fds[0], std::chrono::seconds(20));
  const auto took = std::chrono::steady_clock::now() - start;
  peer.join();
  // The linger is 20 s, so finishing within 10 s shows the drain stopped at the peer's end of
  // stream.
  EXPECT_LT(took, std::chrono::seconds(10)) << "returns when the peer closes, not at the end of the linger";
  char buf[16];
  EXPECT_EQ(read(fds[1], buf, sizeof buf), 5) << "the peer reads what was sent";
  EXPECT_EQ(read(fds[1], buf, sizeof buf), 0) << "then the end of the stream";
  char probe = 0;
  // 0 rather than the bytes of "request" shows the drain consumed what the peer sent.
  EXPECT_EQ(recv(fds[0], &probe, 1, MSG_DONTWAIT), 0) << "everything the peer sent was drained";
  close(fds[0]);
  close(fds[1]);

  // A peer that neither sends nor closes holds the drain for the linger only.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const auto quietStart = std::chrono::steady_clock::now();
  HalfCloseAndDrain(fds[0], std::chrono::milliseconds(100));
  // With a 100 ms linger and a silent peer, at least 50 ms must pass, leaving room for timer
  // slack.
  EXPECT_GE(std::chrono::steady_clock::now() - quietStart, std::chrono::milliseconds(50));

  // The socket was already half-closed by the drain; shutting it fully still lets the peer read
  // end of stream, and this side then reads 0 without blocking.
  ShutdownSocket(fds[0]);
  EXPECT_EQ(read(fds[1], buf, sizeof buf), 0) << "the peer sees the end";
  EXPECT_EQ(recv(fds[0], buf, sizeof buf, MSG_DONTWAIT), 0) << "and nothing more is read here";
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tarvolin::platform

namespace tarvolin::platform {
namespace {

// The runtime folder is taken from XDG_RUNTIME_DIR only when it names an absolute, existing
// directory closed to others, as the 0700 one is. A 0755 folder, a missing path, a relative or
// empty value and a plain file all fall back to the system temporary folder.
TEST(PlatformLinuxTest, RuntimeFolderIsXdgRuntimeDirOnlyWhenNobodyElseMayUseIt) {
  testing::TempDir tmp;
  const std::filesystem::path own = tmp / "own";
  const std::filesystem::path shared = tmp / "shared";
  const std::filesystem::path file = tmp / "file";
  std::filesystem::create_directory(own);
  std::filesystem::create_directory(shared);
  ::chmod(own.c_str(), 0700);
  ::chmod(shared.c_str(), 0755);
  testing::WriteAll(file, "x");
  ::chmod(file.c_str(), 0700);
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::filesystem::path want;
  };
  const Case cases[] = {
      {"unset", std::nullopt, temp},
      {"the user's own", own.string(), own},
      {"others may read it", shared.string(), temp},
      {"missing", (tmp / "missing").string(), temp},
      {"relative", "run/user", temp},
      {"a file", file.string(), temp},
      {"empty", "", temp},
  };
  for (const Case& c : cases) {
    ScopedEnv env("XDG_RUNTIME_DIR", c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(RuntimeFolder(), c.want) << c.name;
  }
}

// The child exits with 7 only if the scratch folder was created inside the runtime folder; the
// parent then finds that folder empty, so the scratch folder is removed when the process exits,
// though its destructor never runs.
TEST(PlatformLinuxDeathTest, ScratchFoldersGoWhenTheProcessExitsWithoutTheirOwners) {
  testing::TempDir run;
  ::chmod(run.path().c_str(), 0700);
  ScopedEnv env("XDG_RUNTIME_DIR", run.path().c_str());
  // The owner is never destroyed: std::exit leaves local objects alone, as
  // it leaves every object of a thread still running.
  EXPECT_EXIT(
      {
        std::unique_ptr<ScratchDir> dir = *ScratchDir::Create("tarvolin-test-");
        (void)dir->Write("key.pem", "secret");
        std::exit(std::filesystem::is_empty(run.path()) ? 1 : 7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_TRUE(std::filesystem::is_empty(run.path()));
}

TEST(PlatformLinuxTest, SocketsAcceptPollReceiveSendAndWake) {
  Result<Listener> listener = ListenTcp("127.0.0.1", 0, 8);
  ASSERT_TRUE(listener) << listener.error().message();
  // Port 0 asks for any free port, and the one chosen is reported back.
  ASSERT_NE(listener->port, 0);
  // The listener does not block: with no client waiting, AcceptTcp returns kNoSocket at once.
  EXPECT_EQ(AcceptTcp(listener->socket), kNoSocket) << "nobody waits yet";
  EXPECT_FALSE(ListenTcp("localhost", 0, 8)) << "an address literal only";

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(listener->port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  PollItem waiting{.socket = listener->socket, .wantRead = true};
  // Readability on the listening socket signals a pending connection.
  ASSERT_EQ(PollSockets({&waiting, 1}, std::chrono::seconds(5)), 1);
  const Socket conn = AcceptTcp(listener->socket);
  ASSERT_NE(conn, kNoSocket);

  char buf[16];
  // The accepted socket does not block either: with nothing sent, Receive reports kWouldBlock.
  EXPECT_EQ(Receive(conn, buf, sizeof buf).status, IoStatus::kWouldBlock);
  ASSERT_EQ(::send(client, "ping", 4, 0), 4);
  PollItem item{.socket = conn, .wantRead = true};
  ASSERT_EQ(PollSockets({&item, 1}, std::chrono::seconds(5)), 1);
  EXPECT_TRUE(item.readable);
  const Io got = Receive(conn, buf, sizeof buf);
  EXPECT_EQ(got.status, IoStatus::kDone);
  EXPECT_EQ(std::string(buf, got.bytes), "ping");
  EXPECT_EQ(Send(conn, "pong", 4).bytes, 4u);
  // EndSending closes only this side's writing, so the client reads the four bytes and then end of
  // stream.
  EndSending(conn);
  EXPECT_EQ(::recv(client, buf, sizeof buf, 0), 4);
  EXPECT_EQ(::recv(client, buf, sizeof buf, 0), 0) << "the end follows";
  ::close(client);
  // Once the client has closed, the poll reports the connection readable and Receive reports
  // kClosed instead of returning zero bytes.
  ASSERT_EQ(PollSockets({&item, 1}, std::chrono::seconds(5)), 1);
  EXPECT_EQ(Receive(conn, buf, sizeof buf).status, IoStatus::kClosed);
  EXPECT_EQ(Send(conn, "late", 4).status, IoStatus::kFailed) << "and no signal ends the test";
  CloseSocket(conn);

  // The waker's socket becomes readable when another thread calls Wake and stays so until Drain.
  Result<std::unique_ptr<Waker>> waker = Waker::Create();
  ASSERT_TRUE(waker);
  PollItem wake{.socket = (*waker)->socket(), .wantRead = true};
  // Before any Wake, a 10 ms poll times out and returns 0.
  EXPECT_EQ(PollSockets({&wake, 1}, std::chrono::milliseconds(10)), 0);
  std::thread other([&] { (*waker)->Wake(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PollSockets({&wake, 1}, std::chrono::seconds(20)), 1);
  // Returning well before the 20 s timeout shows Wake ended the poll.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  other.join();
  (*waker)->Drain();
  EXPECT_EQ(PollSockets({&wake, 1}, std::chrono::milliseconds(10)), 0) << "drained";
  CloseSocket(listener->socket);
}

}  // namespace
}  // namespace tarvolin::platform
