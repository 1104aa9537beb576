/*
 * Builds the simulated cluster's X.509 certificates with OpenSSL: a self-signed authority, server
 * certificates and operator access certificates that carry a JSON metadata extension. An Authority
 * holds one shared, read-only State with the authority certificate, its key and their PEM and DER
 * text, which are rendered once when the State is made. Create or Load produces that State.
 * IssueServer and IssueAccess each make a fresh key, describe the certificate in a CertParams and
 * pass it to BuildCert, which signs it with the authority key; IssuedOf then turns the result into
 * text. Save and WriteFile store files readable by the owner only.
 */
#include "issuer.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ossl/ossl.h"

namespace tarvolin::sim {

using namespace ossl;

// Holds the PEM and DER text next to the objects, filled in by StateOf, so that the accessors can
// return references without encoding again; every copy of an Authority points to the same const
// State.
struct Authority::State {
  X509Ptr cert;
  PKeyPtr key;
  std::string certPEM;
  std::string certDER;
  std::string keyPEM;
};

namespace {

// Sets only the relative offsets; the absolute times stay empty, so StartOf and EndOf count both
// ends from the moment BuildCert runs.
Validity Offsets(std::chrono::seconds notBefore, std::chrono::seconds notAfter) {
  Validity v;
  v.notBefore = notBefore;
  v.notAfter = notAfter;
  return v;
}

}  // namespace

// Starts one hour before issue and ends `days` days after issue, so Days(3650) covers 3650 days
// plus one hour.
Validity Validity::Days(int days) {
  return Offsets(-std::chrono::hours(1), std::chrono::days(days));
}

// Both ends lie in the past: the window runs from 365 days to 1 day before issue.
Validity Validity::Expired() { return Offsets(-std::chrono::days(365), -std::chrono::days(1)); }

Validity Validity::NotYetValid() { return Offsets(std::chrono::days(1), std::chrono::days(366)); }

// Already valid for a day at issue, so only the end depends on `days`.
Validity Validity::ExpiringInDays(int days) {
  return Offsets(-std::chrono::days(1), std::chrono::days(days));
}

// Leaves the offsets at their defaults; StartOf and EndOf prefer the absolute times, so those
// defaults are never used for these certificates.
Validity Validity::Between(TimePoint from, TimePoint to) {
  Validity v;
  v.notBeforeAt = from;
  v.notAfterAt = to;
  return v;
}

namespace {

// The padTo that MetadataValue sets for kOversized, so the metadata JSON comes out at exactly this
// many bytes.
constexpr std::size_t kOversizedMetadata = 4097;

// Any key type other than kRsa2048 falls through to P-256. A failed generation yields a null
// pointer, which every caller turns into an error.
PKeyPtr GenerateKey(KeyType type) {
  switch (type) {
    case KeyType::kRsa2048:
      return PKeyPtr(EVP_RSA_gen(2048));
    case KeyType::kEcP256:
      break;
  }
  return PKeyPtr(EVP_EC_gen("P-256"));
}

// Truncates to whole seconds before converting, because ASN1_TIME_set takes a time_t.
std::time_t SecondsOf(TimePoint t) {
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(t));
}

// An absolute start, when present, wins over the offset. EndOf below follows the same rule for the
// end.
std::time_t StartOf(const Validity& v, TimePoint now) {
  return v.notBeforeAt ? SecondsOf(*v.notBeforeAt) : SecondsOf(now + v.notBefore);
}

std::time_t EndOf(const Validity& v, TimePoint now) {
  return v.notAfterAt ? SecondsOf(*v.notAfterAt) : SecondsOf(now + v.notAfter);
}

// Uses 16 random bytes. Clearing the top bit keeps the DER INTEGER positive, and setting the low
// bit makes the first byte nonzero, so the number never loses leading bytes. For example 0xff
// becomes 0x7f and 0x00 becomes 0x01.
bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;
  bytes[0] |= 0x01;  // positive and never shorter than 16 bytes
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (bn == nullptr) return false;
  bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

// Parses a config-style value such as "critical,CA:TRUE". `ctx` supplies the subject certificate
// for "hash" and the issuer certificate for "keyid:always", so it must already hold both
// certificates and the subject's public key.
bool AddConfExt(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Puts `value` into the extension byte for byte as its octet string, with no check that it is DER
// or JSON. The 1 passed to OBJ_txt2obj accepts only a dotted numeric OID.
bool AddRawExt(X509* cert, std::string_view oid, std::string_view value, bool critical) {
  ObjPtr obj(OBJ_txt2obj(std::string(oid).c_str(), 1));
  OctetPtr data(ASN1_OCTET_STRING_new());
  if (!obj || !data ||
      ASN1_OCTET_STRING_set(data.get(), reinterpret_cast<const unsigned char*>(value.data()),
                            static_cast<int>(value.size())) != 1) {
    return false;
  }
  ExtPtr ext(X509_EXTENSION_create_by_OBJ(nullptr, obj.get(), critical ? 1 : 0, data.get()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// The pointers are borrowed and must outlive BuildCert. With `issuer` null the certificate names
// itself as issuer and is signed with `subjectKey`.
struct CertParams {
  std::string commonName;
  EVP_PKEY* subjectKey = nullptr;
  X509* issuer = nullptr;  // null: self-signed
  EVP_PKEY* issuerKey = nullptr;
  Validity validity;
  std::vector<std::pair<int, std::string>> extensions;        // in order
  std::optional<std::pair<std::string, bool>> metadata = {};  // value, critical
};

// Fills the name, serial, validity and public key before any extension is added, because "hash"
// and "keyid" need the public key and the issuer set in the context. The metadata extension comes
// after the configured ones, and signing comes last so that the signature covers every extension.
Result<X509Ptr> BuildCert(const CertParams& p) {
  X509Ptr cert(X509_new());
  if (!cert) return Fail(OpenSSLError("X509_new"));
  // Read once so that the start and the end are counted from the same instant.
  TimePoint now = SystemNow();
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_set_version(cert.get(), X509_VERSION_3) != 1 || !SetRandomSerial(cert.get()) ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(p.commonName.c_str()), -1,
                                 -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), p.issuer ? X509_get_subject_name(p.issuer) : name) != 1 ||
      ASN1_TIME_set(X509_getm_notBefore(cert.get()), StartOf(p.validity, now)) == nullptr ||
      ASN1_TIME_set(X509_getm_notAfter(cert.get()), EndOf(p.validity, now)) == nullptr ||
      X509_set_pubkey(cert.get(), p.subjectKey) != 1) {
    return Fail(OpenSSLError("cannot fill the certificate"));
  }
  X509V3_CTX ctx;
  // For a self-signed certificate the certificate itself acts as the issuer, so "keyid:always" and
  // "hash" both refer to its own key.
  X509V3_set_ctx(&ctx, p.issuer ? p.issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : p.extensions) {
    if (!AddConfExt(cert.get(), &ctx, nid, value)) {
      return Fail(OpenSSLError("cannot add extension " + value));
    }
  }
  if (p.metadata && !AddRawExt(cert.get(), kMetadataOID, p.metadata->first, p.metadata->second)) {
    return Fail(OpenSSLError("cannot add the metadata extension"));
  }
  // Without an issuer key this is a self-signature with the subject's key.
  if (X509_sign(cert.get(), p.issuerKey ? p.issuerKey : p.subjectKey, EVP_sha256()) <= 0) {
    return Fail(OpenSSLError("cannot sign the certificate"));
  }
  return cert;
}

// Copies the authority's PEM as caPEM; a test may replace it afterwards.
Issued IssuedOf(X509* cert, EVP_PKEY* key, const std::string& caPEM) {
  return Issued{
      .certPEM = PemOf(cert), .certDER = DerOf(cert), .keyPEM = KeyPemOf(key), .caPEM = caPEM};
}

// Renders the text while the objects are still reachable through `cert` and `key`, then moves
// ownership into the State.
std::shared_ptr<Authority::State> StateOf(X509Ptr cert, PKeyPtr key) {
  auto state = std::make_shared<Authority::State>();
  state->certPEM = PemOf(cert.get());
  state->certDER = DerOf(cert.get());
  state->keyPEM = KeyPemOf(key.get());
  state->cert = std::move(cert);
  state->key = std::move(key);
  return state;
}

// kMalformed stops right after "server_port": with neither a value nor a closing brace, and puts
// the address in without JSON escaping. kOversized pads a copy of the spec. kJSON uses the
// caller's padTo. IssueAccess never calls this with kMissing.
std::string MetadataValue(const AccessSpec& certReq) {
  switch (certReq.metadata) {
    case MetadataMode::kRaw:
      return certReq.rawMetadata;
    case MetadataMode::kMalformed:
      return R"({"server_address": ")" + certReq.address + R"(", "server_port": )";
    case MetadataMode::kOversized: {
      AccessSpec padded = certReq;
      padded.padTo = kOversizedMetadata;
      return MetadataJSON(padded);
    }
    case MetadataMode::kJSON:
    case MetadataMode::kMissing:
      break;
  }
  return MetadataJSON(certReq);
}

// Puts the prefix before every item and separates the items with commas: {"a","b"} with "DNS:"
// gives "DNS:a,DNS:b". An empty list gives an empty string.
std::string Join(const std::vector<std::string>& items, std::string_view prefix) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ",";
    out += prefix;
    out += item;
  }
  return out;
}

}  // namespace

// ordered_json keeps the key order address, port, username, rights. The replace handler turns
// invalid UTF-8 into U+FFFD instead of throwing. For padding, the JSON is measured with an empty
// "padding" key and then topped up with 'x' characters, one byte each. With base 80 and padTo 100,
// 20 x's give exactly 100 bytes. If padTo is not above base, the empty key stays and the output is
// longer than padTo.
std::string MetadataJSON(const AccessSpec& certReq) {
  nlohmann::ordered_json j;
  j["server_address"] = certReq.address;
  j["server_port"] = certReq.port;
  j["username"] = certReq.username;
  if (!certReq.rights.empty()) j["rights"] = certReq.rights;
  auto dump = [&j] { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  if (certReq.padTo == 0) return dump();
  j["padding"] = "";
  std::size_t base = dump().size();
  if (certReq.padTo > base) j["padding"] = std::string(certReq.padTo - base, 'x');
  return dump();
}

// The CA extensions mark the certificate as an authority that may sign certificates and CRLs.
// There is no issuer, so BuildCert self-signs.
Result<Authority> Authority::Create(std::string_view commonName, KeyType keyType,
                                    Validity validity) {
  // The providers are loaded before the first key is generated.
  LoadProviders();
  PKeyPtr key = GenerateKey(keyType);
  if (!key) return Fail(OpenSSLError("cannot generate the authority key"));
  CertParams params{
      .commonName = std::string(commonName),
      .subjectKey = key.get(),
      .validity = validity,
      .extensions = {{NID_basic_constraints, "critical,CA:TRUE"},
                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                     {NID_subject_key_identifier, "hash"}},
  };
  Result<X509Ptr> cert = BuildCert(params);
  if (!cert) return Fail(cert.error());
  return Authority(StateOf(std::move(*cert), std::move(key)));
}

// Reads both files completely and in binary mode. A missing file is reported before either one is
// parsed.
Result<Authority> Authority::Load(const std::filesystem::path& dir) {
  LoadProviders();
  auto read = [](const std::filesystem::path& path) -> Result<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Result<std::string> certPEM = read(dir / "ca.crt");
  if (!certPEM) return Fail(certPEM.error());
  Result<std::string> keyPEM = read(dir / "ca.key");
  if (!keyPEM) return Fail(keyPEM.error());
  X509Ptr cert = ParseCertPEM(*certPEM);
  PKeyPtr key = ParseKeyPEM(*keyPEM);
  if (!cert || !key) return Fail(OpenSSLError("cannot parse the authority in " + dir.string()));
  // Rejects a key that does not belong to the certificate, which would otherwise sign certificates
  // this authority could not verify.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    return Fail(OpenSSLError("the authority key does not match its certificate"));
  }
  return Authority(StateOf(std::move(cert), std::move(key)));
}

// Writes the certificate before the key, and stops at the first failure, so a failed key write can
// leave only ca.crt in place.
Result<void> Authority::Save(const std::filesystem::path& dir) const {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Fail("cannot create " + dir.string() + ": " + ec.message());
  if (Result<void> r = WriteFile(dir / "ca.crt", state_->certPEM); !r) return r;
  return WriteFile(dir / "ca.key", state_->keyPEM);
}

const std::string& Authority::CertPEM() const { return state_->certPEM; }
const std::string& Authority::CertDER() const { return state_->certDER; }
const std::string& Authority::KeyPEM() const { return state_->keyPEM; }

Result<Issued> Authority::IssueServer(const ServerSpec& certReq) const {
  PKeyPtr key = GenerateKey(certReq.keyType);
  if (!key) return Fail(OpenSSLError("cannot generate the server key"));
  std::string san = Join(certReq.dnsNames, "DNS:");
  std::string ips = Join(certReq.ipAddresses, "IP:");
  if (!ips.empty()) san += (san.empty() ? "" : ",") + ips;
  CertParams params{
      .commonName = certReq.commonName,
      .subjectKey = key.get(),
      .issuer = state_->cert.get(),
      .issuerKey = state_->key.get(),
      .validity = certReq.validity,
      .extensions = {{NID_basic_constraints, "critical,CA:FALSE"},
                     {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                     {NID_ext_key_usage, "serverAuth"},
                     {NID_subject_key_identifier, "hash"},
                     {NID_authority_key_identifier, "keyid:always"}},
  };
  // With no names and no addresses the certificate has no subjectAltName extension at all.
  if (!san.empty()) params.extensions.emplace_back(NID_subject_alt_name, san);
  Result<X509Ptr> cert = BuildCert(params);
  if (!cert) return Fail(cert.error());
  return IssuedOf(cert->get(), key.get(), state_->certPEM);
}

// Same as IssueServer except that the extended key usage is clientAuth, there is no SAN, and the
// metadata extension is added.
Result<Issued> Authority::IssueAccess(const AccessSpec& certReq) const {
  PKeyPtr key = GenerateKey(certReq.keyType);
  if (!key) return Fail(OpenSSLError("cannot generate the access key"));
  CertParams params{
      .commonName = certReq.commonName,
      .subjectKey = key.get(),
      .issuer = state_->cert.get(),
      .issuerKey = state_->key.get(),
      .validity = certReq.validity,
      .extensions = {{NID_basic_constraints, "critical,CA:FALSE"},
                     {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                     {NID_ext_key_usage, "clientAuth"},
                     {NID_subject_key_identifier, "hash"},
                     {NID_authority_key_identifier, "keyid:always"}},
  };
  // kMissing leaves params.metadata empty, so BuildCert adds no metadata extension.
  if (certReq.metadata != MetadataMode::kMissing) {
    params.metadata = std::make_pair(MetadataValue(certReq), certReq.critical);
  }
  Result<X509Ptr> cert = BuildCert(params);
  if (!cert) return Fail(cert.error());
  return IssuedOf(cert->get(), key.get(), state_->certPEM);
}

// The first open creates or empties the file and closes it at the end of the block. The mode is
// then set to owner read and write before any data goes in, so the contents are written only into
// a file that is already restricted.
Result<void> WriteFile(const std::filesystem::path& path, std::string_view data) {
  {
    std::ofstream create(path, std::ios::binary | std::ios::trunc);
    if (!create) return Fail("cannot create " + path.string());
  }
  std::error_code ec;
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  if (ec) return Fail("cannot restrict " + path.string() + ": " + ec.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  // Checked after close() so that a failure while flushing on close is reported as well.
  if (!out) return Fail("cannot write " + path.string());
  return {};
}

}  // namespace tarvolin::sim
