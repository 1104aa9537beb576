/*
 * Tests for the simulated certificate issuer: creating, saving and loading an Authority, issuing
 * server and access certificates, and exporting them as PKCS#12 bundles or PEM files. Results are
 * inspected with OpenSSL. Parse turns PEM into an owned X509, Chains verifies a leaf against a
 * single CA for a purpose, and MetadataOf reads the extension at kMetadataOID. The PKCS#12 test
 * runs the openssl command-line tool through std::system, so that tool must be on the PATH.
 */
#include "issuer/issuer.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/file_access.h"
#include "support/temp_dir.h"

namespace tarvolin::sim {
namespace {

using testing::ReadAll;
using testing::TempDir;

// Deleter that lets std::unique_ptr free certificates with X509_free.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Returns a null pointer when the PEM does not parse. The memory BIO only reads from pem and is
// freed before returning, and the parsed certificate does not depend on it.
X509Ptr Parse(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

// Verifies `leaf` against `ca` alone for the given purpose.
bool Chains(const std::string& leafPEM, const std::string& caPEM, int purpose) {
  X509Ptr leaf = Parse(leafPEM);
  X509Ptr ca = Parse(caPEM);
  // The store holds only the given CA and no system roots, so success means the leaf was signed by
  // that CA. The purpose also checks the leaf's key usage, so a server certificate fails the
  // client purpose.
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca.get());
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf.get(), nullptr);
  X509_STORE_CTX_set_purpose(ctx, purpose);
  bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return ok;
}

std::string MetadataOf(const std::string& pem, bool* critical = nullptr) {
  X509Ptr cert = Parse(pem);
  // The flag 1 accepts only the dotted numeric form of the identifier.
  ASN1_OBJECT* oid = OBJ_txt2obj(std::string(kMetadataOID).c_str(), 1);
  int index = X509_get_ext_by_OBJ(cert.get(), oid, -1);
  ASN1_OBJECT_free(oid);
  if (index < 0) return "<none>";
  X509_EXTENSION* ext = X509_get_ext(cert.get(), index);
  if (critical != nullptr) *critical = X509_EXTENSION_get_critical(ext) == 1;
  ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
  return std::string(reinterpret_cast<const char*>(data->data),
                     static_cast<std::size_t>(data->length));
}

TEST(IssuerTest, SavedAuthorityLoadsAndIssuesALocalhostServerCertificate) {
  TempDir dir;
  Result<Authority> created = Authority::Create("Cluster CA", KeyType::kRsa2048);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  // Save writes into a directory, and the key file there must be readable by its owner only.
  ASSERT_TRUE(created->Save(dir / "ca").has_value());
  EXPECT_EQ(testing::AccessOf(dir / "ca/ca.key"), testing::kOwnerOnlyFile);
  Result<Authority> loaded = Authority::Load(dir / "ca");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  // The loaded authority must carry the same certificate, byte for byte in DER.
  EXPECT_EQ(loaded->CertDER(), created->CertDER());
  EXPECT_FALSE(Authority::Load(dir / "missing").has_value());

  Result<Issued> server = loaded->IssueServer();
  ASSERT_TRUE(server.has_value()) << server.error().message();
  EXPECT_EQ(server->caPEM, created->CertPEM());
  EXPECT_TRUE(Chains(server->certPEM, created->CertPEM(), X509_PURPOSE_SSL_SERVER));
  // The same server certificate fails for the client purpose.
  EXPECT_FALSE(Chains(server->certPEM, created->CertPEM(), X509_PURPOSE_SSL_CLIENT));
  X509Ptr cert = Parse(server->certPEM);
  EXPECT_EQ(X509_check_host(cert.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(cert.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(cert.get(), "::1", 0), 1);
  // The server certificate names localhost and both loopback addresses, and no other host.
  EXPECT_NE(X509_check_host(cert.get(), "example.com", 0, 0, nullptr), 1);
  Result<Authority> other = Authority::Create("Other CA");
  // A different authority cannot verify the certificate.
  EXPECT_FALSE(Chains(server->certPEM, other->CertPEM(), X509_PURPOSE_SSL_SERVER));
}

TEST(IssuerTest, AccessCertificatesCarryTheAskedMetadataAndDates) {
  Result<Authority> ca = Authority::Create("Cluster CA");
  ASSERT_TRUE(ca.has_value());
  struct Case {
    const char* name;
    AccessSpec certReq;
    std::string want;  // the extension value; "<none>" for no extension
  };
  // Starts from a default AccessSpec and applies the edit, so each case lists only what it
  // changes.
  auto with = [](auto&& edit) {
    AccessSpec s;
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"default",
       {},
       R"({"server_address":"127.0.0.1","server_port":8443,"username":"operator","rights":["HA"]})"},
      {"no rights", with([](auto& s) {
         s.rights = {};
         // Port 65536 lies outside the 16-bit range but is written into the JSON unchanged. Empty
         // rights drop the "rights" key entirely.
         s.port = 65536;
         s.address = "::1";
       }),
       R"({"server_address":"::1","server_port":65536,"username":"operator"})"},
      {"missing", with([](auto& s) { s.metadata = MetadataMode::kMissing; }), "<none>"},
      {"raw", with([](auto& s) {
         s.metadata = MetadataMode::kRaw;
         // Raw mode writes these bytes verbatim, even though they are not valid JSON or text.
         s.rawMetadata = "\xff{";
       }),
       "\xff{"},
      {"malformed", with([](auto& s) { s.metadata = MetadataMode::kMalformed; }),
       R"({"server_address": "127.0.0.1", "server_port": )"},
  };
  for (const Case& c : cases) {
    Result<Issued> issued = ca->IssueAccess(c.certReq);
    ASSERT_TRUE(issued.has_value()) << c.name;
    EXPECT_EQ(MetadataOf(issued->certPEM), c.want) << c.name;
    EXPECT_TRUE(Chains(issued->certPEM, ca->CertPEM(), X509_PURPOSE_SSL_CLIENT)) << c.name;
  }

  // padTo gives the exact byte length of the metadata. It is checked on both sides of 4096, and
  // the padded value must still parse as JSON.
  for (std::size_t size : {std::size_t{4096}, std::size_t{4097}}) {
    AccessSpec certReq;
    certReq.padTo = size;
    std::string value = MetadataOf(ca->IssueAccess(certReq)->certPEM);
    EXPECT_EQ(value.size(), size);
    nlohmann::json j = nlohmann::json::parse(value);
    EXPECT_EQ(j["username"], "operator");
  }
  AccessSpec oversized;
  oversized.metadata = MetadataMode::kOversized;
  oversized.critical = true;
  bool critical = false;
  // Oversized mode yields 4097 bytes, and the requested critical flag is set on the extension.
  EXPECT_EQ(MetadataOf(ca->IssueAccess(oversized)->certPEM, &critical).size(), 4097u);
  EXPECT_TRUE(critical);

  struct Window {
    const char* name;
    Validity validity;
    bool validNow;
  };
  const Window windows[] = {
      {"default", {}, true},
      {"expired", Validity::Expired(), false},
      {"not yet valid", Validity::NotYetValid(), false},
      {"expiring in 3 days", Validity::ExpiringInDays(3), true},
  };
  for (const Window& w : windows) {
    AccessSpec certReq;
    certReq.validity = w.validity;
    X509Ptr cert = Parse(ca->IssueAccess(certReq)->certPEM);
    // X509_cmp_current_time is negative for a time before now and positive for one after it.
    bool started = X509_cmp_current_time(X509_get0_notBefore(cert.get())) < 0;
    bool notEnded = X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0;
    EXPECT_EQ(started && notEnded, w.validNow) << w.name;
  }
  AccessSpec soon;
  soon.validity = Validity::ExpiringInDays(3);
  X509Ptr cert = Parse(ca->IssueAccess(soon)->certPEM);
  int days = 0;
  int seconds = 0;
  // A null start time means now. Three days ahead, less the seconds spent since issuance, gives at
  // least 2 days and 86000 seconds.
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert.get())), 1);
  EXPECT_TRUE(days == 3 || (days == 2 && seconds > 86000)) << days << "d " << seconds << "s";
}

// The openssl tool is the judge that our bundles use the schemes asked for.
TEST(IssuerTest, PKCS12ExportUsesTheAskedSchemes) {
  TempDir dir;
  Result<Authority> ca = Authority::Create("Cluster CA");
  Result<Issued> issued = ca->IssueAccess();
  ASSERT_TRUE(issued.has_value());
  struct Case {
    Encryption encryption;
    MacScheme mac;
    std::string command;  // run on the bundle
    std::vector<std::string> wantInOutput;
  };
  // -legacy lets the tool read bundles that use older algorithms such as RC2 and triple DES.
  const std::string info = "pkcs12 -info -noout -legacy -passin pass:pw -in ";
  const Case cases[] = {
      {Encryption::kTripleDES,
       MacScheme::kSHA1,
       info,
       {"MAC: sha1", "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC",
        "Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC"}},
      {Encryption::kRC2_40,
       MacScheme::kSHA256,
       info,
       {"MAC: sha256", "Shrouded Keybag: pbeWithSHA1And40BitRC2-CBC"}},
      {Encryption::kRC2_128,
       MacScheme::kSHA512,
       info,
       {"MAC: sha512", "Encrypted data: pbeWithSHA1And128BitRC2-CBC"}},
      {Encryption::kAES256,
       MacScheme::kSHA256,
       info,
       {"MAC: sha256", "PBES2, PBKDF2, AES-256-CBC"}},
      {Encryption::kAES256,
       MacScheme::kPBMAC1,
       "asn1parse -inform DER -in ",
       {":PBMAC1", ":PBKDF2", ":hmacWithSHA256", ":NOT USED"}},
  };
  for (const Case& c : cases) {
    PKCS12Options options;
    options.encryption = c.encryption;
    options.mac = c.mac;
    options.password = "pw";
    Result<std::string> p12 = ExportPKCS12(*issued, options);
    ASSERT_TRUE(p12.has_value()) << c.wantInOutput[0];
    ASSERT_TRUE(WriteFile(dir / "b.p12", *p12).has_value());
    // Paths are single-quoted. Both stdout and stderr go to the out file, which is printed when
    // the command fails.
    std::string cmd = "openssl " + c.command + "'" + (dir / "b.p12").string() + "' >'" +
                      (dir / "out").string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << ReadAll(dir / "out");
    std::string out = ReadAll(dir / "out");
    for (const std::string& want : c.wantInOutput) {
      EXPECT_NE(out.find(want), std::string::npos) << want << " in\n" << out;
    }
  }
}

TEST(IssuerTest, PEMExportPlacesTheAuthorityAsAsked) {
  TempDir dir;
  Result<Authority> ca = Authority::Create("Cluster CA");
  Result<Issued> issued = ca->IssueAccess();
  ASSERT_TRUE(issued.has_value());
  struct Case {
    const char* name;
    CAPlacement placement;
    std::string wantCert;
    bool wantCAFile;
  };
  // Separate writes the CA to its own file. Appended puts it after the leaf in the certificate
  // file, and none leaves it out.
  const Case cases[] = {
      {"separate", CAPlacement::kSeparate, issued->certPEM, true},
      {"appended", CAPlacement::kAppended, issued->certPEM + ca->CertPEM(), false},
      {"none", CAPlacement::kNone, issued->certPEM, false},
  };
  for (const Case& c : cases) {
    TempDir out;
    // The key and CA file names come from the certificate path: ops.crt gives ops.key and
    // ops.ca.crt.
    ASSERT_TRUE(WritePEM(*issued, out / "ops.crt", c.placement).has_value()) << c.name;
    EXPECT_EQ(ReadAll(out / "ops.crt"), c.wantCert) << c.name;
    EXPECT_EQ(ReadAll(out / "ops.key"), issued->keyPEM) << c.name;
    EXPECT_EQ(testing::AccessOf(out / "ops.key"), testing::kOwnerOnlyFile) << c.name;
    EXPECT_EQ(std::filesystem::exists(out / "ops.ca.crt"), c.wantCAFile) << c.name;
    if (c.wantCAFile) {
      EXPECT_EQ(ReadAll(out / "ops.ca.crt"), ca->CertPEM()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvolin::sim
