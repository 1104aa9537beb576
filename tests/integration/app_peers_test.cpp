// The App against servers on the cluster's port that are not the cluster:
// whatever they answer, the operator is not locked out. Where the cluster
// itself refuses the certificate, the profile is locked (app_sim_test).

#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "integration/client_peers.h"
#include "integration/raw_tls_peer.h"
#include "issuer/issuer.h"
#include "platform/protector.h"
#include "support/temp_dir.h"
#include "vault/store.h"

namespace tarvolin::app {
namespace {

using namespace std::chrono_literals;
using tarvolin::testing::kAlertFatal;
using tarvolin::testing::PeerTLS;
using tarvolin::testing::TlsAlert;

// kPassword protects each exported PKCS#12 and is passed again to Import; kPatience bounds every
// WaitCount.
constexpr std::string_view kPassword = "secret";
constexpr auto kPatience = 20s;

// Each App writes under the temporary folder with a user protector; Notify records every event's
// name under mu_ and wakes WaitCount through heard_.
class AppPeersTest : public ::testing::Test {
 protected:
  AppPeersTest() : ca_(*sim::Authority::Create("Test cluster authority")) {}

  std::unique_ptr<App> NewApp() {
    Options o;
    o.Dirs = {dir_ / "config", dir_ / "logs"};
    o.Protector = protector_;
    // Notify can run on the App's own threads, hence the lock and the SignalAll.
    o.Notify = [this](const Event& e) {
      MutexLock lock(&mu_);
      kinds_.emplace_back(EventName(e.Body));
      heard_.SignalAll();
    };
    o.Version = "test";
    return App::New(std::move(o));
  }

  // A PKCS#12 access certificate of the cluster's authority for `port`.
  std::filesystem::path Issue(const std::string& user, int port) {
    // The certificate names the peer's port, so each imported profile connects to that case's
    // peer.
    sim::AccessSpec certReq;
    certReq.port = port;
    certReq.username = user;
    auto issued = ca_.IssueAccess(certReq);
    EXPECT_TRUE(issued.has_value());
    sim::PKCS12Options p12;
    p12.password = std::string(kPassword);
    auto der = sim::ExportPKCS12(*issued, p12);
    EXPECT_TRUE(der.has_value());
    const auto path = dir_ / (user + ".p12");
    EXPECT_TRUE(sim::WriteFile(path, *der).has_value());
    return path;
  }

  int Count(std::string_view kind) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return static_cast<int>(std::count(kinds_.begin(), kinds_.end(), kind));
  }
  // Waits until `kind` was heard at least `n` times.
  bool WaitCount(std::string_view kind, int n) EXCLUDES(mu_) {
    // The deadline is fixed before the loop so wakeups never extend the wait, and the count is
    // rechecked after each wake.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    MutexLock lock(&mu_);
    while (std::count(kinds_.begin(), kinds_.end(), kind) < n) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      heard_.WaitUntil(deadline);
    }
    return true;
  }

  // Writes the PEM certificate and key side by side as stem.crt and stem.key for a peer to load.
  void WritePair(const std::string& stem, const sim::Issued& issued) {
    tarvolin::testing::WriteAll(dir_ / (stem + ".crt"), issued.certPEM);
    tarvolin::testing::WriteAll(dir_ / (stem + ".key"), issued.keyPEM);
  }

  tarvolin::testing::TempDir dir_;
  std::shared_ptr<const platform::Protector> protector_ = platform::UserProtector(dir_ / "keys");
  sim::Authority ca_;
  Mutex mu_;
  CondVar heard_{&mu_};
  std::vector<std::string> kinds_ GUARDED_BY(mu_);
};

// Against four peers that are not the cluster, each import keeps an unlocked, usable active
// session with a classified summary error, raises no toast, and stores no profile as rejected by
// the cluster.
TEST_F(AppPeersTest, AServerThatIsNotTheClusterCannotLockAProfile) {
  // The cluster's own server certificate, as anyone who connected holds it
  // (its key is thrown away), and one of its authority for another name,
  // with its key, on a server that refuses every client certificate.
  auto rsaServer = ca_.IssueServer({.commonName = "localhost",
                                    .dnsNames = {"localhost"},
                                    .ipAddresses = {},
                                    .validity = {},
                                    .keyType = sim::KeyType::kRsa2048});
  auto server = ca_.IssueServer();
  auto otherName = ca_.IssueServer({.commonName = "other.example",
                                    .dnsNames = {"other.example"},
                                    .ipAddresses = {"127.0.0.1"},
                                    .validity = {}});
  auto foreign = sim::Authority::Create("Foreign CA");
  ASSERT_TRUE(rsaServer && server && otherName && foreign);
  WritePair("server", *server);
  WritePair("other", *otherName);
  tarvolin::testing::WriteAll(dir_ / "ca.crt", ca_.CertPEM());
  tarvolin::testing::WriteAll(dir_ / "foreign-ca.crt", foreign->CertPEM());
  // clusterTLS serves the cluster's own certificate and key with the cluster's authority; otherTLS
  // trusts only the foreign authority, so it refuses the console's certificate.
  const PeerTLS clusterTLS{dir_ / "server.crt", dir_ / "server.key", dir_ / "ca.crt"};
  const PeerTLS otherTLS{dir_ / "other.crt", dir_ / "other.key", dir_ / "foreign-ca.crt"};

  // Each start gives the peer, kept alive while its case runs, and its port.
  using Start = std::function<std::shared_ptr<void>(int& port)>;
  // The peer is returned as shared_ptr<void> so either peer type fits one Start, and it stays
  // alive until the case's iteration ends.
  const auto raw = [](std::string reply, std::string afterClient) -> Start {
    return [=](int& port) {
      auto peer = std::make_shared<tarvolin::testing::RawTlsPeer>(reply, afterClient);
      port = peer->port();
      return std::shared_ptr<void>(peer);
    };
  };
  const auto sServer = [this](PeerTLS tls, std::vector<std::string> args) -> Start {
    return [=, this](int& port) {
      auto peer = std::make_shared<tarvolin::testing::OpenSSLServer>(dir_.path(), tls, args);
      port = peer->port();
      return std::shared_ptr<void>(peer);
    };
  };
  struct Case {
    std::string name;
    Start start;
    std::string kind;
  };
  const Case cases[] = {
      {"bad_certificate to the first message", raw(TlsAlert(kAlertFatal, 42), ""), "unreachable"},
      {"TLS 1.0 only", sServer(clusterTLS, {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}),
       "unreachable"},
      {"the cluster's certificate without its key, refusing the console's",
       raw(tarvolin::testing::Tls12RsaFlight(rsaServer->certDER), TlsAlert(kAlertFatal, 42)),
       "unreachable"},
      {"a certificate of the cluster's authority for another name, refusing the console's",
       sServer(otherTLS, {"-tls1_2"}), "server_untrusted"},
  };
  std::unique_ptr<App> app = NewApp();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    int port = 0;
    // The peer lives until `peer` goes out of scope at the end of this iteration.
    std::shared_ptr<void> peer = c.start(port);
    ASSERT_GT(port, 0);
    // The summary count is taken before the import so WaitCount waits for the one summary that
    // follows it.
    const int summaries = Count("summary");
    // A fresh certificate, op0 to op3, per case, so each case adds its own profile.
    ImportResult imported = app->Import(Issue("op" + std::to_string(i), port), kPassword);
    ASSERT_FALSE(imported.Err.has_value()) << imported.Err->message();
    ASSERT_TRUE(WaitCount("summary", summaries + 1));

    const Snapshot s = app->Snapshot();
    EXPECT_FALSE(s.Locked);
    ASSERT_TRUE(s.Active.has_value()) << "the session was dropped";
    EXPECT_EQ(s.Active->ID, imported.View.ID);
    EXPECT_TRUE(certificates::Usable(s.Active->Status))
        << certificates::StatusText(s.Active->Status);
    ASSERT_TRUE(s.SummaryErr.has_value());
    ASSERT_TRUE(AsClassified(*s.SummaryErr).has_value()) << s.SummaryErr->message();
    // The kind shows how the peer's failure was classified: unreachable or server_untrusted.
    EXPECT_EQ(AsClassified(*s.SummaryErr)->Kind, c.kind);
  }
  EXPECT_EQ(Count("toast"), 0);
  // The vault is reloaded from disk to check what was actually stored.
  const vault::Data stored = vault::Store(dir_ / "config", protector_, nullptr).Load();
  // One profile per case, and none of them marked as rejected by the cluster.
  ASSERT_EQ(stored.Profiles.size(), std::size(cases));
  for (const auto& profile : stored.Profiles) EXPECT_FALSE(profile.RejectedByCluster) << profile.ID;
}

}  // namespace
}  // namespace tarvolin::app
