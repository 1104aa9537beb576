/*
 * Tests certificate handling end to end: certificates issued by a simulated authority are loaded
 * as PEM texts, PKCS#12 bundles or files on disk, and the resulting Bundle's Status, Reason, ID,
 * metadata and TLS material are checked. Two authorities are built once per process and shared by
 * every test: TestCA signs everything Issue returns, and ForeignCA supplies a non-matching
 * authority certificate. Evaluate is exercised against fixed dates to pin the expiry window and
 * which statuses it never overwrites. PKCS#12 tests cover password handling, damaged bytes and
 * bundles that claim too many key-derivation iterations. Several tests shell out to the openssl
 * command through OpenSSL(), so that tool must be runnable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "certificates/bundle.h"
#include "certificates/loaders.h"
#include "certificates/metadata.h"
#include "certificates/openssl_objects.h"
#include "certificates/source.h"
#include "issuer/issuer.h"
#include "support/temp_dir.h"

namespace tarvolin::certificates {

// Failure messages name the status (found by argument-dependent lookup).
void PrintTo(Status status, std::ostream* os) { *os << StatusText(status); }

namespace {

using namespace std::chrono_literals;
using std::chrono::days;
using std::chrono::sys_days;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// Function-local static, so the authority is created on first use and reused; tests comparing
// ClusterCA DER against TestCA().CertDER() depend on it being the same instance that signed the
// certificate.
const sim::Authority& TestCA() {
  static const sim::Authority ca = *sim::Authority::Create("Tarvolin Test Cluster CA");
  return ca;
}

// A second, unrelated authority. Putting its certificate in place of caPEM leaves the leaf and key
// valid but with no matching authority, which loads as kNoAuthority.
const sim::Authority& ForeignCA() {
  static const sim::Authority ca = *sim::Authority::Create("Some Other Cluster CA");
  return ca;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void; a failed issue is still recorded against the running test.
sim::Issued Issue(const sim::AccessSpec& certReq = {}) {
  Result<sim::Issued> issued = TestCA().IssueAccess(certReq);
  EXPECT_TRUE(issued.has_value()) << issued.error().message();
  return *issued;
}

// The default `now` is evaluated at each call, so callers that need a fixed instant pass it
// explicitly, as EvaluateTest does.
Bundle LoadIssuedPEM(const sim::Issued& issued, TimePoint now = SystemNow()) {
  return LoadPEM(issued.certPEM, issued.keyPEM, issued.caPEM, now);
}

// Runs an openssl command; its output goes to `log`.
bool OpenSSL(const std::string& args, const std::filesystem::path& log) {
  // Both stdout and stderr go to the log file; paths are wrapped in single quotes so a temporary
  // directory with spaces still reaches openssl as one argument.
  std::string cmd = "openssl " + args + " >'" + log.string() + "' 2>&1";
  // A zero result means the shell ran the command and it exited successfully. Anything else adds a
  // non-fatal failure carrying the command and its log, and returns false so callers can stop with
  // ASSERT_TRUE.
  if (std::system(cmd.c_str()) == 0) return true;
  ADD_FAILURE() << cmd << "\n" << ReadAll(log);
  return false;
}

// Copied into std::string so the reasons below can be built with +; kIncomplete is the reason for
// metadata that parses but has an unusable address, port or username.
const std::string kPlainNoMetadata(kNoMetadataText);
const std::string kIncomplete = kPlainNoMetadata + " (incomplete address, port or username)";

// Each case issues a fresh certificate from an edited AccessSpec. The last two cases pair a
// foreign authority with missing metadata or wrong rights and expect the metadata or rights
// status, which shows those checks run before the authority check.
TEST(MetadataTest, ExtensionContentDecidesTheStatusInCheckOrder) {
  struct Case {
    const char* name;
    sim::AccessSpec certReq;
    bool foreignAuthority;
    Status want;
    std::string reason;
  };
  // Starts from a default AccessSpec, which the first case shows yields valid metadata and kOK,
  // and applies one edit.
  auto certReq = [](auto&& edit) {
    sim::AccessSpec s;
    edit(s);
    return s;
  };
  // Puts the exact extension text into the certificate instead of letting the issuer encode it, so
  // wrong JSON types and invalid UTF-8 can be written.
  auto raw = [](std::string value) {
    sim::AccessSpec s;
    s.metadata = sim::MetadataMode::kRaw;
    s.rawMetadata = std::move(value);
    return s;
  };
  // The wrong-console reason is this text plus " (rights: …)" listing the certificate's rights
  // joined by ", ", and nothing after the colon when the list is empty.
  const std::string wrong(kWrongConsoleText);
  // Boundaries pinned here: an extension padded to 4096 bytes is accepted and 4097 is not; ports 1
  // to 65535 pass while 0 and 65536 are incomplete; a critical extension is fine; unknown keys are
  // ignored; port must be a JSON integer, not text or a fraction.
  const Case cases[] = {
      {"plain metadata", {}, false, Status::kOK, ""},
      {"4096 bytes", certReq([](auto& s) { s.padTo = 4096; }), false, Status::kOK, ""},
      {"4097 bytes", certReq([](auto& s) { s.padTo = 4097; }), false, Status::kNoMetadata,
       kPlainNoMetadata},
      {"oversized", certReq([](auto& s) { s.metadata = sim::MetadataMode::kOversized; }), false,
       Status::kNoMetadata, kPlainNoMetadata},
      {"missing", certReq([](auto& s) { s.metadata = sim::MetadataMode::kMissing; }), false,
       Status::kNoMetadata, kPlainNoMetadata},
      {"malformed", certReq([](auto& s) { s.metadata = sim::MetadataMode::kMalformed; }), false,
       Status::kNoMetadata, kPlainNoMetadata},
      {"invalid UTF-8",
       raw("{\"server_address\":\"h\xff\",\"server_port\":1,\"username\":\"u\",\"rights\":["
           "\"HA\"]}"),
       false, Status::kNoMetadata, kPlainNoMetadata},
      {"port as text",
       raw(R"({"server_address":"h","server_port":"8443","username":"u","rights":["HA"]})"), false,
       Status::kNoMetadata, kPlainNoMetadata},
      {"fractional port",
       raw(R"({"server_address":"h","server_port":8443.5,"username":"u","rights":["HA"]})"), false,
       Status::kNoMetadata, kPlainNoMetadata},
      {"a JSON array", raw("[]"), false, Status::kNoMetadata, kPlainNoMetadata},
      {"unknown keys are ignored",
       raw(R"({"server_address":"h","server_port":1,"username":"u","rights":["HA"],"extra":{"x":1}})"),
       false, Status::kOK, ""},
      {"port 0", certReq([](auto& s) { s.port = 0; }), false, Status::kNoMetadata, kIncomplete},
      {"port 65536", certReq([](auto& s) { s.port = 65536; }), false, Status::kNoMetadata,
       kIncomplete},
      {"port 65535", certReq([](auto& s) { s.port = 65535; }), false, Status::kOK, ""},
      {"empty address", certReq([](auto& s) { s.address = ""; }), false, Status::kNoMetadata,
       kIncomplete},
      {"empty username", certReq([](auto& s) { s.username = ""; }), false, Status::kNoMetadata,
       kIncomplete},
      {"critical extension", certReq([](auto& s) { s.critical = true; }), false, Status::kOK, ""},
      {"HA and one more right", certReq([](auto& s) {
         // An extra right next to HA is enough to refuse the certificate; the reason lists both
         // rights in their stored order.
         s.rights = {"HA", "audit"};
       }),
       false, Status::kWrongConsole, wrong + " (rights: HA, audit)"},
      {"lower-case ha", certReq([](auto& s) { s.rights = {"ha"}; }), false, Status::kWrongConsole,
       wrong + " (rights: ha)"},
      {"no rights", certReq([](auto& s) { s.rights = {}; }), false, Status::kWrongConsole,
       wrong + " (rights: )"},
      {"foreign authority", {}, true, Status::kNoAuthority, std::string(kReasonNoAuthority)},
      {"missing metadata before authority",
       certReq([](auto& s) { s.metadata = sim::MetadataMode::kMissing; }), true, Status::kNoMetadata,
       kPlainNoMetadata},
      {"rights before authority", certReq([](auto& s) { s.rights = {"LB"}; }), true,
       Status::kWrongConsole, wrong + " (rights: LB)"},
  };
  for (const Case& c : cases) {
    sim::Issued issued = Issue(c.certReq);
    // Only the authority is swapped, so the leaf and key still match and only the authority check
    // can fail.
    if (c.foreignAuthority) issued.caPEM = ForeignCA().CertPEM();
    Bundle b = LoadIssuedPEM(issued);
    EXPECT_EQ(b.Status, c.want) << c.name << ": " << b.Reason;
    EXPECT_EQ(b.Reason, c.reason) << c.name;
    // The ID is filled from the certificate DER even when the status is a failure.
    EXPECT_EQ(b.ID, CertID(issued.certDER)) << c.name;
    // For kNoMetadata the bundle's Meta stays empty and ParseMetadata on the leaf reports
    // ErrNoMetadata on its own, so the error is visible without going through Load.
    if (c.want == Status::kNoMetadata) {
      EXPECT_TRUE(b.Meta.ServerAddress.empty()) << c.name;
      Result<Metadata> meta = ParseMetadata(*b.Leaf);
      ASSERT_FALSE(meta.has_value()) << c.name;
      EXPECT_TRUE(meta.error().Is(ErrNoMetadata)) << c.name;
    } else if (c.certReq.metadata == sim::MetadataMode::kJSON) {
      EXPECT_EQ(b.Meta.Username, c.certReq.username) << c.name;
      EXPECT_EQ(b.Meta.ServerPort, c.certReq.port) << c.name;
      EXPECT_EQ(b.Meta.Rights, c.certReq.rights) << c.name;
    }
  }
}

TEST(MetadataTest, DisplayRightsAndStatusTexts) {
  Metadata meta{
      .ServerAddress = "fd00::1", .ServerPort = 8443, .Username = "ops", .Rights = {"HA"}};
  // The IPv6 address is joined without brackets, giving user@address:port as "ops@fd00::1:8443".
  EXPECT_EQ(meta.Display(), "ops@fd00::1:8443");
  EXPECT_TRUE(meta.IsHAConsole());
  // A repeated HA fails IsHAConsole, so the rights must be exactly one entry, "HA".
  meta.Rights = {"HA", "HA"};
  EXPECT_FALSE(meta.IsHAConsole());

  struct Case {
    Status status;
    const char* text;
    bool usable;
  };
  // Each status must round-trip through StatusText and ParseStatus; only kOK and kExpiringSoon
  // count as usable.
  const Case cases[] = {
      {Status::kOK, "ok", true},
      {Status::kExpiringSoon, "expiring_soon", true},
      {Status::kExpired, "expired", false},
      {Status::kUnreadable, "unreadable", false},
      {Status::kNoMetadata, "no_metadata", false},
      {Status::kWrongConsole, "wrong_console", false},
      {Status::kNoAuthority, "no_authority", false},
      {Status::kRejectedByCluster, "rejected_by_cluster", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusText(c.status), c.text);
    EXPECT_EQ(ParseStatus(c.text), c.status) << c.text;
    EXPECT_EQ(Usable(c.status), c.usable) << c.text;
  }
  // ParseStatus is case-sensitive: "OK" is not "ok".
  EXPECT_FALSE(ParseStatus("OK").has_value());
  // SHA-256 of no bytes begins e3b0c44298fc1c14.
  EXPECT_EQ(CertID(""), "e3b0c44298fc1c14");
}

TEST(EvaluateTest, StatusFollowsTheDatesBothWays) {
  // The end falls at 23:30 on 2031-03-04, and that day is the date the reasons below print.
  const TimePoint start = sys_days{std::chrono::year{2030} / 1 / 1};
  const TimePoint end = sys_days{std::chrono::year{2031} / 3 / 4} + 23h + 30min;
  sim::AccessSpec certReq;
  certReq.validity = sim::Validity::Between(start, end);
  sim::Issued issued = Issue(certReq);

  // Loading one second before the start gives kExpired, not a separate status; only the reason
  // tells a not-yet-valid certificate from an expired one.
  Bundle early = LoadIssuedPEM(issued, start - 1s);
  EXPECT_EQ(early.Status, Status::kExpired);
  EXPECT_EQ(early.Reason, kReasonNotYetValid);

  Bundle b = LoadIssuedPEM(issued, start);
  ASSERT_EQ(b.Status, Status::kOK) << b.Reason;
  // NotAfter keeps the full end time, 23:30 included, not just the day.
  ASSERT_EQ(b.NotAfter(), end);
  struct Case {
    const char* name;
    TimePoint now;
    Status want;
    std::string reason;
  };
  // The warning window is 14 days: at end − 14 days exactly the status is kOK, one nanosecond
  // later kExpiringSoon. At now == end it is still only expiring; it expires strictly after the
  // end. Cases run in this order on the same bundle, so "clock set back" returning kOK after an
  // expired reading shows Evaluate recomputes from the dates each call.
  const Case cases[] = {
      {"exactly 14 days left", end - days(14), Status::kOK, ""},
      {"a nanosecond under 14 days", end - days(14) + 1ns, Status::kExpiringSoon,
       "the certificate expires on 2031-03-04"},
      {"end equals now", end, Status::kExpiringSoon, "the certificate expires on 2031-03-04"},
      {"a nanosecond after the end", end + 1ns, Status::kExpired,
       "the certificate expired on 2031-03-04"},
      {"clock set back", start + days(30), Status::kOK, ""},
      {"before the start", start - 1ns, Status::kExpired, "the certificate is not valid yet"},
      {"at the start", start, Status::kOK, ""},
  };
  for (const Case& c : cases) {
    // Evaluate both returns the status and writes Status and Reason onto the bundle, which the
    // next two checks read.
    EXPECT_EQ(b.Evaluate(c.now), c.want) << c.name;
    EXPECT_EQ(b.Status, c.want) << c.name;
    EXPECT_EQ(b.Reason, c.reason) << c.name;
  }
}

// kNoAuthority and kRejectedByCluster survive Evaluate at the zero time point, now and about ten
// years ahead, with their reasons unchanged.
TEST(EvaluateTest, FinalStatusesStayWhateverTheDates) {
  sim::Issued issued = Issue();
  issued.caPEM = ForeignCA().CertPEM();
  Bundle orphan = LoadIssuedPEM(issued);
  ASSERT_EQ(orphan.Status, Status::kNoAuthority);
  Bundle refused = LoadIssuedPEM(Issue());
  // kRejectedByCluster is set by hand here; no load in this file produces it.
  refused.Status = Status::kRejectedByCluster;
  refused.Reason = "refused";
  for (TimePoint now : {TimePoint{}, SystemNow(), SystemNow() + days(3650)}) {
    EXPECT_EQ(orphan.Evaluate(now), Status::kNoAuthority);
    EXPECT_EQ(orphan.Reason, kReasonNoAuthority);
    EXPECT_EQ(refused.Evaluate(now), Status::kRejectedByCluster);
    EXPECT_EQ(refused.Reason, "refused");
  }
  // A default Bundle has no leaf, and NotAfter then gives the zero time point.
  EXPECT_EQ(Bundle{}.NotAfter(), TimePoint{});
}

TEST(PKCS12Test, EverySchemeOpensWithTheRightPasswordOnly) {
  struct Case {
    const char* name;
    sim::Encryption encryption;
    sim::MacScheme mac;
  };
  const Case cases[] = {
      {"3DES, SHA-1 MAC", sim::Encryption::kTripleDES, sim::MacScheme::kSHA1},
      {"RC2-40, SHA-256 MAC", sim::Encryption::kRC2_40, sim::MacScheme::kSHA256},
      {"RC2-128, SHA-512 MAC", sim::Encryption::kRC2_128, sim::MacScheme::kSHA512},
      {"AES-256, SHA-256 MAC", sim::Encryption::kAES256, sim::MacScheme::kSHA256},
      {"AES-256, PBMAC1", sim::Encryption::kAES256, sim::MacScheme::kPBMAC1},
      {"3DES, PBMAC1", sim::Encryption::kTripleDES, sim::MacScheme::kPBMAC1},
  };
  sim::Issued issued = Issue();
  for (const Case& c : cases) {
    sim::PKCS12Options options;
    options.encryption = c.encryption;
    options.mac = c.mac;
    // A non-ASCII password checks that export and load treat the password's UTF-8 bytes the same
    // way.
    options.password = "pässword";
    Result<std::string> p12 = sim::ExportPKCS12(issued, options);
    ASSERT_TRUE(p12.has_value()) << c.name << ": " << p12.error().message();

    Bundle b = LoadPKCS12(*p12, options.password, SystemNow());
    EXPECT_EQ(b.Status, Status::kOK) << c.name << ": " << b.Reason;
    EXPECT_EQ(b.Format, "pkcs12") << c.name;
    EXPECT_EQ(b.ID, CertID(issued.certDER)) << c.name;
    ASSERT_TRUE(b.ClusterCA.has_value()) << c.name;
    EXPECT_EQ(b.ClusterCA->DER, TestCA().CertDER()) << c.name;
    // TLS.Chain holds only the leaf DER; the authority is kept apart in ClusterCA.
    EXPECT_EQ(b.TLS.Chain, std::vector<std::string>{issued.certDER}) << c.name;
    X509Ptr leaf = ToX509(*b.TLS.Leaf);
    PKeyPtr key = ToPrivateKey(b.TLS);
    ASSERT_TRUE(leaf && key) << c.name;
    // OpenSSL returns 1 from X509_check_private_key when the key belongs to the certificate, so
    // the converted leaf and key form a usable pair.
    EXPECT_EQ(X509_check_private_key(leaf.get(), key.get()), 1) << c.name;

    // The wrong passwords include the empty one and the right one with a trailing space, so no
    // trimming happens. A failed open leaves ID empty and Leaf unset.
    for (const char* wrong : {"password", "", "pässword "}) {
      Bundle bad = LoadPKCS12(*p12, wrong, SystemNow());
      EXPECT_EQ(bad.Status, Status::kUnreadable) << c.name << " with " << wrong;
      EXPECT_EQ(bad.Reason, kReasonBundleUnreadable) << c.name;
      EXPECT_EQ(bad.ID, "") << c.name;
      EXPECT_FALSE(bad.Leaf.has_value()) << c.name;
    }
  }
}

TEST(PKCS12Test, DamagedBundlesAreUnreadable) {
  sim::PKCS12Options options;
  options.mac = sim::MacScheme::kPBMAC1;
  Result<std::string> p12 = sim::ExportPKCS12(Issue(), options);
  ASSERT_TRUE(p12.has_value());
  std::string flippedMac = *p12;
  flippedMac[flippedMac.size() - 20] ^= 0x01;  // inside the MAC value
  std::string flippedContent = *p12;
  // One bit flipped in the middle of the bundle, away from the MAC, to damage the content.
  flippedContent[flippedContent.size() / 2] ^= 0x01;
  // The same options are reused for a second export without the authority; options.password is
  // unchanged and opens every case below.
  options.mac = sim::MacScheme::kSHA256;
  options.includeCA = false;
  Result<std::string> noCA = sim::ExportPKCS12(Issue(), options);
  ASSERT_TRUE(noCA.has_value());

  struct Case {
    const char* name;
    std::string data;
    Status want;
  };
  // A bundle missing only its authority still opens and reports kNoAuthority, kept apart from the
  // damaged ones, which are all kUnreadable.
  const Case cases[] = {
      {"PBMAC1 value changed", flippedMac, Status::kUnreadable},
      {"content changed", flippedContent, Status::kUnreadable},
      {"truncated", p12->substr(0, p12->size() / 2), Status::kUnreadable},
      {"not a bundle", "hello", Status::kUnreadable},
      {"no authority inside", *noCA, Status::kNoAuthority},
  };
  for (const Case& c : cases) {
    Bundle b = LoadPKCS12(c.data, options.password, SystemNow());
    EXPECT_EQ(b.Status, c.want) << c.name << ": " << b.Reason;
  }
}

// A bundle that claims more derivation work than any real export is refused
// by its counts alone, before anything is derived: were the counts believed,
// each claim of 2^31-1 would keep the reader busy for minutes, the MAC first
// or, behind a MAC made with a cheap count, the certificates or the key.
TEST(PKCS12Test, BundlesClaimingCostlyDerivationsAreRefusedUnopened) {
  // kHuge is 2^31 − 1, the largest 32-bit count; kOver is one past the allowed bound.
  constexpr int64_t kHuge = INT32_MAX;
  constexpr int64_t kOver = kMaxPKCS12Iterations + 1;
  // Each helper returns a ClaimedCost with a single count set, so every case claims work in one
  // place only.
  const auto mac = [](int64_t n) {
    sim::ClaimedCost c;
    c.macIterations = n;
    return c;
  };
  const auto safes = [](int64_t n, int copies) {
    sim::ClaimedCost c;
    c.safeIterations = n;
    c.extraEncryptedSafes = copies;
    return c;
  };
  const auto keys = [](int64_t n) {
    sim::ClaimedCost c;
    c.keyIterations = n;
    return c;
  };
  // A count allowed alone, but a 1024-byte key is 32 HMAC-SHA-256 blocks of
  // it.
  sim::ClaimedCost longKey = mac(kMaxPKCS12Iterations / 10);
  longKey.macKeyLength = 1024;
  struct Case {
    const char* name;
    sim::Encryption encryption;
    sim::MacScheme mac;
    sim::ClaimedCost cost;
  };
  // The last case has one encrypted safe plus four more, each at the bound: five times the bound
  // in total, so the limit applies to the sum, not to each safe.
  const Case cases[] = {
      {"classic MAC", sim::Encryption::kAES256, sim::MacScheme::kSHA256, mac(kHuge)},
      {"classic MAC one past the bound", sim::Encryption::kAES256, sim::MacScheme::kSHA1,
       mac(kOver)},
      {"PBMAC1", sim::Encryption::kAES256, sim::MacScheme::kPBMAC1, mac(kHuge)},
      {"PBMAC1 deriving a long key", sim::Encryption::kAES256, sim::MacScheme::kPBMAC1, longKey},
      {"PBKDF2 of the encrypted certificates", sim::Encryption::kAES256, sim::MacScheme::kSHA256,
       safes(kHuge, 0)},
      {"PBKDF2 of the encrypted key", sim::Encryption::kAES256, sim::MacScheme::kSHA256,
       keys(kHuge)},
      {"PKCS#12 3DES of the encrypted certificates", sim::Encryption::kTripleDES,
       sim::MacScheme::kSHA1, safes(kHuge, 0)},
      {"PKCS#12 3DES of the encrypted key", sim::Encryption::kTripleDES, sim::MacScheme::kSHA1,
       keys(kOver)},
      {"five encrypted safes at the bound, too much together", sim::Encryption::kAES256,
       sim::MacScheme::kSHA256, safes(kMaxPKCS12Iterations, 4)},
  };
  sim::Issued issued = Issue();
  for (const Case& c : cases) {
    sim::PKCS12Options options;
    options.encryption = c.encryption;
    options.mac = c.mac;
    Result<std::string> p12 = sim::ExportPKCS12(issued, options);
    ASSERT_TRUE(p12.has_value()) << c.name;
    // The exported bundle is rewritten to state the given counts; a failure here is a test setup
    // error, not the behavior under test.
    Result<std::string> hostile = sim::ClaimCost(*p12, options.password, c.cost);
    ASSERT_TRUE(hostile.has_value()) << c.name << ": " << hostile.error().message();
    // The right and the empty password both get kReasonTooCostly, so the refusal happens before
    // anything that depends on the password.
    for (const std::string& password : {options.password, std::string()}) {
      Bundle b = LoadPKCS12(*hostile, password, SystemNow());
      EXPECT_EQ(b.Status, Status::kUnreadable) << c.name;
      EXPECT_EQ(b.Reason, kReasonTooCostly) << c.name << " with password \"" << password << "\"";
      EXPECT_EQ(b.ID, "") << c.name;
    }
  }
}

// The bounds leave room: a bundle that asks for the most one derivation may,
// for its MAC, its certificates and its key, opens.
TEST(PKCS12Test, BundleAtTheIterationBoundOpens) {
  sim::PKCS12Options options;
  // Every count sits exactly at the bound; together with the five-safe refusal above, this shows
  // the limit leaves room for the MAC, the certificates and the key each at the bound.
  options.iterations = static_cast<int>(kMaxPKCS12Iterations);
  Result<std::string> p12 = sim::ExportPKCS12(Issue(), options);
  ASSERT_TRUE(p12.has_value());
  Bundle b = LoadPKCS12(*p12, options.password, SystemNow());
  EXPECT_EQ(b.Status, Status::kOK) << b.Reason;
}

// Bundles written by the openssl tool rather than by our issuer.
TEST(PKCS12Test, BundlesMadeByTheOpenSSLToolOpen) {
  TempDir dir;
  // The export command reads ops.key and ops.ca.crt from the same folder, so WritePEM has to put
  // them next to ops.crt.
  ASSERT_TRUE(sim::WritePEM(Issue(), dir / "ops.crt").has_value());
  struct Case {
    const char* name;
    const char* options;
  };
  const Case cases[] = {
      {"default (AES-256, SHA-256 MAC)", ""},
      {"legacy (RC2-40 and 3DES, SHA-1 MAC)", "-legacy"},
      {"3DES, SHA-1 MAC", "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1"},
      {"RC2-128, SHA-512 MAC",
       "-legacy -certpbe PBE-SHA1-RC2-128 -keypbe PBE-SHA1-RC2-128 -macalg sha512"},
      {"RC2-40, SHA-256 MAC",
       "-legacy -certpbe PBE-SHA1-RC2-40 -keypbe PBE-SHA1-RC2-40 -macalg sha256"},
      {"AES-128, SHA-512 MAC", "-certpbe AES-128-CBC -keypbe AES-128-CBC -macalg sha512"},
  };
  for (const Case& c : cases) {
    std::filesystem::path out = dir / "ops.p12";
    ASSERT_TRUE(OpenSSL(std::string("pkcs12 -export ") + c.options + " -in '" +
                            (dir / "ops.crt").string() + "' -inkey '" + (dir / "ops.key").string() +
                            "' -certfile '" + (dir / "ops.ca.crt").string() +
                            "' -passout pass:s3cret -out '" + out.string() + "'",
                        dir / "log"));
    // The .p12 extension makes ReadSource take the bundle as PKCS#12 with the given password.
    Result<Source> source = ReadSource(out, "s3cret");
    ASSERT_TRUE(source.has_value()) << c.name;
    Bundle b = source->Load(SystemNow());
    EXPECT_EQ(b.Status, Status::kOK) << c.name << ": " << b.Reason;
    EXPECT_EQ(b.Meta.Display(), "operator@127.0.0.1:8443") << c.name;
    // One extra character in the password must make the same bytes unreadable.
    EXPECT_EQ(LoadPKCS12(source->Data, "s3cret!", SystemNow()).Status, Status::kUnreadable)
        << c.name;
  }
}

// A key pair made by `openssl req` and signed by the cluster authority.
TEST(PEMTest, PairsMadeByOpenSSLReqLoad) {
  TempDir dir;
  // Saves ca.crt and ca.key under authority/, which the req commands use as -CA and -CAkey.
  ASSERT_TRUE(TestCA().Save(dir / "authority").has_value());
  std::string json =
      R"({"server_address":"::1","server_port":9443,"username":"alice","rights":["HA"]})";
  // The -addext DER: form takes the extension content as hex, so the JSON bytes are hex-encoded in
  // upper case; for example '{' (0x7B) becomes "7B".
  std::string hex;
  for (unsigned char ch : json) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // High nibble first, then low nibble, two characters per byte.
    hex += kHex[ch >> 4];
    hex += kHex[ch & 15];
  }
  // With -CA and -CAkey, req -x509 signs the new certificate with the cluster authority instead of
  // self-signing it; it is valid for 30 days.
  std::string sign = " -subj /CN=alice -days 30 -CA '" + (dir / "authority/ca.crt").string() +
                     "' -CAkey '" + (dir / "authority/ca.key").string() +
                     "' -addext 1.3.6.1.4.1.55555.1.1=DER:" + hex;
  struct Case {
    const char* name;
    std::string makeKey;  // empty: req makes a PKCS#8 key itself
  };
  const Case cases[] = {
      {"PKCS#8 key from req", ""},
      {"SEC 1 EC key", "ecparam -name prime256v1 -genkey -noout -out "},
      {"PKCS#1 RSA key", "genrsa -traditional -out "},
  };
  for (const Case& c : cases) {
    std::string key = "'" + (dir / "alice.key").string() + "'";
    std::string cert = "'" + (dir / "alice.pem").string() + "'";
    // With no separate key step, req makes an unencrypted P-256 key itself (-nodes) in the same
    // command.
    if (c.makeKey.empty()) {
      ASSERT_TRUE(
          OpenSSL("req -new -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                      key + " -out " + cert + sign,
                  dir / "log"));
    } else {
      // Each makeKey command ends in "-out ", so the quoted key path completes it.
      ASSERT_TRUE(OpenSSL(c.makeKey + key, dir / "log"));
      ASSERT_TRUE(OpenSSL("req -new -x509 -key " + key + " -out " + cert + sign, dir / "log"));
    }
    // No authority beside alice.pem: ca.crt in the folder is found instead.
    std::filesystem::copy_file(dir / "authority/ca.crt", dir / "ca.crt",
                               std::filesystem::copy_options::overwrite_existing);
    Result<Source> source = ReadSource(dir / "alice.pem", "ignored");
    ASSERT_TRUE(source.has_value()) << c.name << ": " << source.error().message();
    // PEM sources drop the password passed to ReadSource and keep it empty.
    EXPECT_EQ(source->Password, "") << c.name;
    Bundle b = source->Load(SystemNow());
    EXPECT_EQ(b.Status, Status::kOK) << c.name << ": " << b.Reason;
    EXPECT_EQ(b.Meta.Display(), "alice@::1:9443") << c.name;
    EXPECT_EQ(b.Format, "pem") << c.name;
  }
}

TEST(PEMTest, CertificateAndKeyTextsAreCheckedAsAPair) {
  sim::Issued issued = Issue();
  sim::Issued other = Issue();
  const std::string junk = "-----BEGIN NOTE-----\nbm90ZQ==\n-----END NOTE-----\n";
  const std::string badBlock = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  struct Case {
    const char* name;
    std::string cert;
    std::string key;
    std::string ca;
    Status want;
    std::string reason;
  };
  // Cases show that foreign PEM blocks and a certificate block with invalid base64 are skipped,
  // and that among several authorities the matching one is chosen even when a foreign one comes
  // first.
  const Case cases[] = {
      {"authority appended to the certificate", issued.certPEM + issued.caPEM, issued.keyPEM, "",
       Status::kOK, ""},
      {"other blocks skipped", junk + issued.certPEM + badBlock + issued.caPEM, issued.keyPEM, "",
       Status::kOK, ""},
      {"authority file", issued.certPEM, issued.keyPEM, junk + issued.caPEM, Status::kOK, ""},
      {"foreign first, ours second", issued.certPEM, issued.keyPEM,
       ForeignCA().CertPEM() + issued.caPEM, Status::kOK, ""},
      {"no authority", issued.certPEM, issued.keyPEM, "", Status::kNoAuthority,
       std::string(kReasonNoAuthority)},
      {"key of another certificate", issued.certPEM, other.keyPEM, issued.caPEM,
       Status::kUnreadable, std::string(kReasonPairUnreadable)},
      {"no key", issued.certPEM, "", issued.caPEM, Status::kUnreadable,
       std::string(kReasonPairUnreadable)},
      {"no certificate", junk, issued.keyPEM, issued.caPEM, Status::kUnreadable,
       std::string(kReasonPairUnreadable)},
  };
  for (const Case& c : cases) {
    Bundle b = LoadPEM(c.cert, c.key, c.ca, SystemNow());
    EXPECT_EQ(b.Status, c.want) << c.name;
    EXPECT_EQ(b.Reason, c.reason) << c.name;
    EXPECT_EQ(b.Format, "pem") << c.name;
    if (c.want == Status::kOK) {
      EXPECT_EQ(b.ClusterCA->DER, TestCA().CertDER()) << c.name;
      EXPECT_EQ(b.TLS.Chain, std::vector<std::string>{issued.certDER}) << c.name;
    }
  }
}

// The extension is matched without regard to case and only the last one counts; a dot in a folder
// name is not an extension. The error names the extension, or leaves it empty after "unsupported
// file type " when there is none.
TEST(SourceTest, ReadSourceTellsTheFormatFromTheExtension) {
  TempDir dir;
  sim::Issued issued = Issue();
  Result<std::string> p12 = sim::ExportPKCS12(issued, {});
  ASSERT_TRUE(p12.has_value());
  // The same PKCS#12 bytes go under several names, so only the name decides the outcome.
  for (const char* name : {"a.PFX", "a.tar.p12", "noext", "x.txt"}) WriteAll(dir / name, *p12);
  std::filesystem::create_directories(dir / "v1.d");
  WriteAll(dir / "v1.d/plain", *p12);
  WriteAll(dir / "ops.crt", issued.certPEM);

  struct Case {
    const char* name;
    std::string file;
    std::string wantFormat;  // empty: an error
    std::string wantError;
  };
  const Case cases[] = {
      {"capital PFX", "a.PFX", "pkcs12", ""},
      {"last extension counts", "a.tar.p12", "pkcs12", ""},
      {"no extension", "noext", "", "unsupported file type "},
      {"dot in the folder only", "v1.d/plain", "", "unsupported file type "},
      {"other extension", "x.txt", "", "unsupported file type .txt"},
      {"missing file", "gone.p12", "", "cannot read the file"},
      {"no key beside", "ops.crt", "",
       "the private key ops.key was not found next to the certificate"},
  };
  for (const Case& c : cases) {
    Result<Source> source = ReadSource(dir / c.file, "tarvolin");
    if (c.wantFormat.empty()) {
      ASSERT_FALSE(source.has_value()) << c.name;
      EXPECT_EQ(source.error().message(), c.wantError) << c.name;
      continue;
    }
    ASSERT_TRUE(source.has_value()) << c.name << ": " << source.error().message();
    EXPECT_EQ(source->Format, c.wantFormat) << c.name;
    // FileName keeps only the last path component, "plain" style, not the folder.
    EXPECT_EQ(source->FileName, std::filesystem::path(c.file).filename().string()) << c.name;
    EXPECT_EQ(source->Password, "tarvolin") << c.name;
    EXPECT_EQ(source->Load(SystemNow()).Status, Status::kOK) << c.name;
  }
}

// Cases show the lookup order: stem.ca.crt beats a folder ca.crt, and a certificate that is itself
// named ca.crt is not taken as its own authority. It still loads when that file also holds the
// authority appended.
TEST(SourceTest, PEMImportFindsTheAuthorityBesideButNeverItself) {
  sim::Issued issued = Issue();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string import;
    std::string wantCA;
    Status want;
  };
  const std::string& ca = issued.caPEM;
  const std::string foreign = ForeignCA().CertPEM();
  const Case cases[] = {
      {"stem.ca.crt",
       {{"ops.crt", issued.certPEM}, {"ops.key", issued.keyPEM}, {"ops.ca.crt", ca}},
       "ops.crt",
       ca,
       Status::kOK},
      {"folder ca.crt",
       {{"ops.cer", issued.certPEM}, {"ops.key", issued.keyPEM}, {"ca.crt", ca}},
       "ops.cer",
       ca,
       Status::kOK},
      {"stem.ca.crt first",
       {{"ops.pem", issued.certPEM},
        {"ops.key", issued.keyPEM},
        {"ops.ca.crt", ca},
        {"ca.crt", foreign}},
       "ops.pem",
       ca,
       Status::kOK},
      {"none",
       {{"ops.crt", issued.certPEM}, {"ops.key", issued.keyPEM}},
       "ops.crt",
       "",
       Status::kNoAuthority},
      {"certificate named ca.crt",
       {{"ca.crt", issued.certPEM}, {"ca.key", issued.keyPEM}},
       "ca.crt",
       "",
       Status::kNoAuthority},
      {"ca.crt holding the authority too",
       {{"ca.crt", issued.certPEM + ca}, {"ca.key", issued.keyPEM}},
       "ca.crt",
       "",
       Status::kOK},
  };
  for (const Case& c : cases) {
    // A fresh directory per case, so files written for one case cannot be found by the next.
    TempDir dir;
    for (const auto& [name, data] : c.files) WriteAll(dir / name, data);
    Result<Source> source = ReadSource(dir / c.import, "unused");
    ASSERT_TRUE(source.has_value()) << c.name << ": " << source.error().message();
    EXPECT_EQ(source->Format, "pem") << c.name;
    EXPECT_EQ(source->KeyPEM, issued.keyPEM) << c.name;
    EXPECT_EQ(source->CAPEM, c.wantCA) << c.name;
    EXPECT_EQ(source->Password, "") << c.name;
    EXPECT_EQ(source->Load(SystemNow()).Status, c.want) << c.name;
  }
}

TEST(SourceTest, JSONFormRoundTripsAndRefusesWrongShapes) {
  Source source{.FileName = "ops.crt",
                .Format = "pem",
                .Data = std::string("\0\xff"
                                    "ab",
                                    4),
                .KeyPEM = "key",
                .CAPEM = "",
                .Password = ""};
  nlohmann::json j = source.ToJSON();
  // Binary fields are base64: the bytes 00 FF 61 62 give "AP9hYg==" and "key" gives "a2V5". Empty
  // ca_pem and password are left out, and keys come out sorted because nlohmann's default object
  // is ordered.
  EXPECT_EQ(j.dump(),
            R"({"data":"AP9hYg==","file_name":"ops.crt","format":"pem","key_pem":"a2V5"})");
  Result<Source> back = Source::FromJSON(j);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->Data, source.Data);
  EXPECT_EQ(back->KeyPEM, "key");
  EXPECT_EQ(back->FileName, "ops.crt");

  Source p12{.FileName = "a.p12",
             .Format = "pkcs12",
             .Data = "x",
             .KeyPEM = "",
             .CAPEM = "c",
             .Password = "pw"};
  back = Source::FromJSON(p12.ToJSON());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Password, "pw");
  EXPECT_EQ(back->CAPEM, "c");

  // FromJSON refuses a non-object, a missing data field, base64 with bad padding or an embedded
  // newline, a number for data, and a null password.
  for (const char* bad : {R"([])", R"({"file_name":"a","format":"pem"})",
                          R"({"file_name":"a","format":"pem","data":"AP9hYg="})",
                          R"({"file_name":"a","format":"pem","data":"AP9h\nYg=="})",
                          R"({"file_name":"a","format":"pem","data":12})",
                          R"({"file_name":"a","format":"pem","data":"","password":null})"}) {
    EXPECT_FALSE(Source::FromJSON(nlohmann::json::parse(bad)).has_value()) << bad;
  }
}

TEST(SourceTest, LoadTakesThePEMPathOnlyForExactlyPem) {
  sim::Issued issued = Issue();
  Source pem{.FileName = "ops.crt",
             .Format = "pem",
             .Data = issued.certPEM,
             .KeyPEM = issued.keyPEM,
             .CAPEM = issued.caPEM,
             .Password = ""};
  EXPECT_EQ(pem.Load(SystemNow()).Status, Status::kOK);
  // Format is compared exactly, so "PEM" takes the PKCS#12 path and the PEM text fails there as an
  // unreadable bundle reported as pkcs12.
  pem.Format = "PEM";
  Bundle b = pem.Load(SystemNow());
  EXPECT_EQ(b.Format, "pkcs12");
  EXPECT_EQ(b.Reason, kReasonBundleUnreadable);
}

}  // namespace
}  // namespace tarvolin::certificates
