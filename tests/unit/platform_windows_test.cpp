// The platform services as only Windows has them: known folders, the UTF-16
// command line, access lists of files that existed before, and Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

// windows.h renames ReplaceFile to ReplaceFileW; these tests call the
// platform service of that name.
#undef ReplaceFile

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8_path.h"
#include "platform/display_language.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/private_path.h"
#include "platform/process.h"
#include "platform/socket_close.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin::platform {
namespace {

using testing::AccessOf;
using testing::kOwnerOnlyFile;
using testing::kOwnerOnlyFolder;
using testing::ReadAll;
using testing::TempDir;

// Started by CommandLineArgsAreReadFromTheUtf16CommandLine with
// TARVOLIN_ARGS_OUT set, this program writes what CommandLineArgs sees, one
// argument a line, to that file and ends before any test runs.
[[maybe_unused]] const bool kArgsChild = [] {
  // This runs during static initialization, before any test. With the variable unset or empty it
  // returns false and the program runs its tests as usual. In the child it passes no argc/argv to
  // CommandLineArgs, so the test relies on it reading the UTF-16 command line.
  const wchar_t* out = ::_wgetenv(L"TARVOLIN_ARGS_OUT");
  if (out == nullptr || *out == L'\0') return false;
  std::string text;
  for (const std::string& arg : CommandLineArgs(0, nullptr)) text += arg + "\n";
  // Binary mode keeps "\n" as written, since the parent compares the bytes exactly.
  std::FILE* f = ::_wfopen(out, L"wb");
  if (f != nullptr) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ::ExitProcess(f != nullptr ? 0 : 1);
  return true;
}();

// Returns an empty path when the lookup fails. raw is freed on either outcome, after its text has
// been copied into dir.
std::filesystem::path Known(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  std::filesystem::path dir;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &raw))) dir = raw;
  ::CoTaskMemFree(raw);
  return dir;
}

// Config lives under the roaming folder and data under the local one. The help text shows the
// %APPDATA% form rather than the expanded path.
TEST(PlatformWindowsTest, FoldersAreTheRoamingAndLocalApplicationDataFolders) {
  const std::filesystem::path roaming = Known(FOLDERID_RoamingAppData);
  const std::filesystem::path local = Known(FOLDERID_LocalAppData);
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(local.empty());
  EXPECT_NE(roaming, local);
  EXPECT_EQ(DefaultConfigDir(), roaming / "TarvolinConsole");
  EXPECT_EQ(DefaultDataDir(), local / "TarvolinConsole");
  EXPECT_EQ(DefaultConfigDirHelp(), "%APPDATA%\\TarvolinConsole");
}

TEST(PlatformWindowsTest, DisplayLanguagesAreLocaleNames) {
  const std::vector<std::string> names = PreferredDisplayLanguages();
  ASSERT_FALSE(names.empty()) << "Windows always has a user interface language";
  for (const std::string& name : names) {
    EXPECT_GE(name.size(), 2u) << name;
    // Every name must be at least two characters long, using only letters, digits and hyphens.
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
              std::string::npos)
        << name;
  }
}

// The test starts its own executable as a child with TARVOLIN_ARGS_OUT naming tmp/args.txt.
// kArgsChild in the child writes the arguments it sees and exits, and the file is then compared.
// The expected text has no program name, so CommandLineArgs leaves it out.
TEST(PlatformWindowsTest, CommandLineArgsAreReadFromTheUtf16CommandLine) {
  TempDir tmp;
  const std::filesystem::path out = tmp / "args.txt";
  // On failure GetModuleFileNameW returns 0, leaving the string empty, which the assertion
  // catches.
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  ASSERT_FALSE(self.empty());
  // Quoting as CommandLineToArgvW reads it: \" is a quote inside an argument.
  std::wstring command = L"\"" + self + L"\" Zo\u00eb\u6771\u4eac \"a b\" q\\\"x --flag=\u00e9 \"\"";
  ::SetEnvironmentVariableW(L"TARVOLIN_ARGS_OUT", out.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The child inherits the variable through the null environment argument. The command line is
  // passed as a writable buffer, as CreateProcessW requires. Expected args: the non-ASCII word, "a
  // b" as one argument, q\"x as q"x, the flag, and "" as an empty argument, which is the final
  // empty line of the expected text.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &si, &pi);
  ::SetEnvironmentVariableW(L"TARVOLIN_ARGS_OUT", nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  // It starts at 1, so a failed GetExitCodeProcess counts as a failure.
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadAll(out), "Zo\xc3\xab\xe6\x9d\xb1\xe4\xba\xac\na b\nq\"x\n--flag=\xc3\xa9\n\n");
}

// A temporary file left over with an access list that lets everyone in must not pass that list on;
// after ReplaceFile the target is owner-only and holds the new text.
TEST(PlatformWindowsTest, ReplaceFileNarrowsTheAccessListOfAnOlderTemporaryFile) {
  TempDir tmp;
  const std::filesystem::path tmpFile = tmp / "settings.json.tmp";
  // Left by an earlier run with an access list that lets everyone in.
  PSECURITY_DESCRIPTOR everyone = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                     &everyone, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, everyone, FALSE};
  HANDLE h = ::CreateFileW(tmpFile.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ::LocalFree(everyone);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::CloseHandle(h);
  // This guards the setup: if the file were already owner-only, the test would prove nothing.
  ASSERT_NE(AccessOf(tmpFile), kOwnerOnlyFile);
  ASSERT_TRUE(ReplaceFile(tmp / "settings.json", tmpFile, "{}").has_value());
  EXPECT_EQ(AccessOf(tmp / "settings.json"), kOwnerOnlyFile);
  EXPECT_EQ(ReadAll(tmp / "settings.json"), "{}");
}

TEST(PlatformWindowsTest, KeepPrivateReplacesAnAccessListThatLetsOthersIn) {
  TempDir tmp;
  const std::filesystem::path open = tmp / "open";
  PSECURITY_DESCRIPTOR everyone = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &everyone, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, everyone, FALSE};
  const bool made = ::CreateDirectoryW(open.c_str(), &sa);
  ::LocalFree(everyone);
  ASSERT_TRUE(made);
  ASSERT_NE(AccessOf(open), kOwnerOnlyFolder);

  // The first call reports a Narrowed whose Was describes the old list and whose Now is "owner
  // only".
  Result<std::optional<Narrowed>> kept = KeepPrivate({open, PathKind::kFolder});
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  ASSERT_TRUE(kept->has_value());
  // Was must contain the identifier string this test expects from the old list.
  EXPECT_NE((*kept)->Was.find("S-1-1-0"), std::string::npos) << (*kept)->Was;
  EXPECT_EQ((*kept)->Now, "owner only");
  EXPECT_EQ(AccessOf(open), kOwnerOnlyFolder);

  // Narrowed once, or made by the console: nothing more to do.
  const std::filesystem::path own = tmp / "own";
  ASSERT_TRUE(MakeOwnerDirs(own).has_value());
  for (const std::filesystem::path& dir : {open, own}) {
    Result<std::optional<Narrowed>> again = KeepPrivate({dir, PathKind::kFolder});
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_FALSE(again->has_value()) << PathToUtf8(dir) << ": " << (*again)->Was;
  }
  // A missing path is no error, just nothing to narrow.
  Result<std::optional<Narrowed>> missing = KeepPrivate({tmp / "missing", PathKind::kFile});
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

// WSAStartup asks for version 2.2, and WSACleanup runs only if startup succeeded, so each
// successful start pairs with one cleanup.
class Winsock {
 public:
  Winsock() { ok_ = ::WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~Winsock() {
    if (ok_) ::WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  WSADATA data_{};
  bool ok_ = false;
};

// A connected pair over loopback: first the server's end, then the client's.
std::pair<SOCKET, SOCKET> ConnectedPair() {
  // addr is zeroed, so its port is 0 and the system picks one on bind. getsockname writes the
  // chosen port back into addr for connect. The listener is closed after one accept because only
  // one connection is needed.
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  SOCKET server = ::accept(listener, nullptr, nullptr);
  ::closesocket(listener);
  return {server, client};
}

// The peer receives the 5 bytes the server sent, then end of stream. HalfCloseAndDrain returns
// once the peer closes its side, about 50 ms later, well before the 20 s limit.
TEST(PlatformWindowsTest, HalfCloseLetsThePeerReadAndDrainsUntilItCloses) {
  Winsock winsock;
  ASSERT_TRUE(winsock.ok());
  auto [server, client] = ConnectedPair();
  ASSERT_NE(server, INVALID_SOCKET);
  ASSERT_EQ(::send(server, "alert", 5, 0), 5);
  std::thread peer([client = client] {
    // The peer waits so HalfCloseAndDrain is already draining when the request and the half-close
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::send(client, "request", 7, 0);
    ::shutdown(client, SD_SEND);
  });
  const auto start = std::chrono::steady_clock::now();
  HalfCloseAndDrain(static_cast<std::intptr_t>(server), std::chrono::seconds(20));
  const auto took = std::chrono::steady_clock::now() - start;
  peer.join();
  EXPECT_LT(took, std::chrono::seconds(10)) << "returns when the peer closes, not at the end of the linger";
  char buf[16];
  EXPECT_EQ(::recv(client, buf, sizeof buf, 0), 5) << "the peer reads what was sent";
  EXPECT_EQ(::recv(client, buf, sizeof buf, 0), 0) << "then the end of the stream";
  ::closesocket(server);
  ::closesocket(client);

  // This peer never sends or closes, so the call can only end when its 100 ms runs out. The
  // at-least-50 ms check shows it waited rather than returning at once.
  auto [quiet, quietPeer] = ConnectedPair();
  const auto quietStart = std::chrono::steady_clock::now();
  HalfCloseAndDrain(static_cast<std::intptr_t>(quiet), std::chrono::milliseconds(100));
  EXPECT_GE(std::chrono::steady_clock::now() - quietStart, std::chrono::milliseconds(50));
  ShutdownSocket(static_cast<std::intptr_t>(quiet));
  // After ShutdownSocket the quiet peer reads end of stream.
  EXPECT_EQ(::recv(quietPeer, buf, sizeof buf, 0), 0) << "the peer sees the end";
  ::closesocket(quiet);
  ::closesocket(quietPeer);
}

}  // namespace
}  // namespace tarvolin::platform
