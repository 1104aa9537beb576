/*
 * Keeps the simulator's state folder: it creates or reloads the cluster authority and the server
 * key pair, records the bound address in "listen" and the control endpoint in "control", and
 * issues access certificates. WriteListen and WriteControl record the running service, ReadListen
 * and ReadControl read it back, and RemoveRunFiles clears both files. IssueAccessCertificate needs
 * an earlier WriteListen and a saved authority, and it builds the certificate's address from the
 * recorded host and port.
 */
#include "sim/state_dir.h"

#include <charconv>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "issuer/issuer.h"
#include "platform/files.h"
#include "sim/text.h"

namespace tarvolin::sim {
namespace fs = std::filesystem;
namespace {

constexpr char kAuthorityName[] = "Tarvolin simulated cluster authority";
// The most that any file of the state folder holds: a few PEM blocks or a line.
constexpr uint64_t kMaxStateFileBytes = 1 << 20;

// Strips whitespace from both ends, such as the trailing newline that WriteListen appends.
std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
  return s;
}

// Hands ReplaceFile a sibling path with ".tmp" added to the name, so "listen" goes through
// "listen.tmp".
Result<void> Replace(const fs::path& path, std::string_view data) {
  return platform::ReplaceFile(path, fs::path(path.string() + ".tmp"), data);
}

// Hex of the SHA-256 of the DER, cut to 16 digits. The loop stops once 8 bytes are written, so the
// ID has at most 16 characters.
std::string CertID(const std::string& der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(der.data(), der.size(), digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < len && hex.size() < 16; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::string ListenAddress::Text() const {
  // Brackets any host holding ':', so ParseListen reads it back: "::1" with port 8443 gives
  // "[::1]:8443".
  return Host.find(':') != std::string::npos ? Cat("[", Host, "]:", Port) : Cat(Host, ":", Port);
}

Result<ListenAddress> ParseListen(std::string_view text) {
  ListenAddress a;
  std::string_view port;
  if (text.starts_with("[")) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return Fail(Cat("bad address \"", text, "\""));
    a.Host = std::string(text.substr(1, close - 1));
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(":")) return Fail(Cat("bad address \"", text, "\""));
      port = rest.substr(1);
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    if (text.find(':') != colon) return Fail(Cat("write IPv6 addresses in brackets: \"", text, "\""));
    a.Host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  } else {
    a.Host = std::string(text);
  }
  if (a.Host.empty()) return Fail(Cat("bad address \"", text, "\""));
  if (!port.empty()) {
    // from_chars takes no '+', so "+80" fails on the end check. "-1" parses but fails the range
    // check.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.Port);
    if (ec != std::errc() || end != port.data() + port.size() || a.Port < 0 || a.Port > 65535) {
      return Fail(Cat("bad port in \"", text, "\""));
    }
  }
  return a;
}

Result<TlsMaterial> EnsureServerIdentity(const fs::path& dir) {
  if (auto ok = platform::MakeOwnerDirs(dir); !ok) return Fail(ok.error().Wrap("state folder"));
  auto authority = Authority::Load(dir);
  if (!authority) {
    // If a file exists but cannot be loaded, this fails instead of creating a new authority over
    // it, which would change the trust of every issued certificate.
    if (fs::exists(dir / "ca.crt") || fs::exists(dir / "ca.key")) {
      return Fail(authority.error().Wrap(Cat("the authority in ", dir.string(), " cannot be read")));
    }
    authority = Authority::Create(kAuthorityName);
    if (!authority) return Fail(authority.error().Wrap("cannot create the cluster authority"));
    if (auto ok = authority->Save(dir); !ok) return Fail(ok.error().Wrap("cannot save the cluster authority"));
  }
  TlsMaterial tls;
  tls.CAPEM = authority->CertPEM();
  auto cert = platform::ReadFile(dir / "server.crt", kMaxStateFileBytes);
  auto key = platform::ReadFile(dir / "server.key", kMaxStateFileBytes);
  // The stored pair is reused only when both files can be read. If either is missing, a new key
  // and certificate replace both.
  if (cert && key) {
    tls.CertPEM = *cert;
    tls.KeyPEM = *key;
    return tls;
  }
  auto issued = authority->IssueServer();
  if (!issued) return Fail(issued.error().Wrap("cannot issue the server certificate"));
  // The key is written before the certificate. If the second write fails, the next run finds no
  // certificate and issues a new pair.
  if (auto ok = WriteFile(dir / "server.key", issued->keyPEM); !ok) return Fail(ok.error());
  if (auto ok = WriteFile(dir / "server.crt", issued->certPEM); !ok) return Fail(ok.error());
  tls.CertPEM = issued->certPEM;
  tls.KeyPEM = issued->keyPEM;
  return tls;
}

Result<void> WriteListen(const fs::path& dir, const ListenAddress& addr) {
  return Replace(dir / "listen", addr.Text() + "\n");
}

Result<ListenAddress> ReadListen(const fs::path& dir) {
  auto text = platform::ReadFile(dir / "listen", kMaxStateFileBytes);
  if (!text) return Fail(Cat("no running simulator recorded in ", (dir / "listen").string()));
  auto addr = ParseListen(Trim(*text));
  if (!addr) return Fail(addr.error());
  // ParseListen accepts a text with no port, such as "localhost". A recorded address must still
  // name one.
  if (addr->Port == 0) return Fail(Cat((dir / "listen").string(), " holds no port"));
  return addr;
}

Result<void> WriteControl(const fs::path& dir, const ControlAccess& access) {
  // The address is always 127.0.0.1. ReadControl ignores it and takes only the port and the token.
  const nlohmann::json j{{"address", "127.0.0.1"}, {"port", access.Port}, {"token", access.Token}};
  return Replace(dir / "control", j.dump() + "\n");
}

Result<ControlAccess> ReadControl(const fs::path& dir) {
  auto text = platform::ReadFile(dir / "control", kMaxStateFileBytes);
  if (!text) return Fail(Cat("no control endpoint recorded in ", (dir / "control").string()));
  // Parsing without exceptions gives a discarded value on bad JSON. That value is not an object,
  // so the check below reports the file as damaged.
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object() || !j.contains("port") || !j["port"].is_number_integer() || !j.contains("token") ||
      !j["token"].is_string()) {
    return Fail(Cat((dir / "control").string(), " is damaged"));
  }
  return ControlAccess{.Port = j["port"].get<int>(), .Token = j["token"].get<std::string>()};
}

void RemoveRunFiles(const fs::path& dir) {
  std::error_code ec;
  // The error code swallows each failure, so a missing file is not an error and the second removal
  // still runs.
  fs::remove(dir / "listen", ec);
  fs::remove(dir / "control", ec);
}

Result<std::string> IssueAccessCertificate(const IssueRequest& req) {
  if (req.User.empty()) return Fail("a user name is needed");
  if (req.ValidDays < 1 || req.ValidDays > 3650) return Fail("the validity must be 1 to 3650 days");
  // Reading "listen" first means an access certificate is only issued while a bound address is
  // recorded.
  auto addr = ReadListen(req.StateDir);
  if (!addr) return Fail(addr.error());
  auto authority = Authority::Load(req.StateDir);
  if (!authority) return Fail(authority.error().Wrap(Cat("no authority in ", req.StateDir.string())));
  AccessSpec certReq;
  certReq.commonName = req.User;
  certReq.address = addr->Host;
  certReq.port = addr->Port;
  certReq.username = req.User;
  certReq.rights = req.Rights;
  certReq.validity = Validity::Days(req.ValidDays);
  auto issued = authority->IssueAccess(certReq);
  if (!issued) return Fail(issued.error().Wrap("cannot issue the access certificate"));
  if (req.Format == AccessFormat::kPEM) {
    if (auto ok = WritePEM(*issued, req.Out); !ok) return Fail(ok.error());
  } else {
    // The password is checked only after the certificate is issued, so an empty password throws
    // away a freshly issued certificate.
    if (req.Password.empty()) return Fail("a PKCS#12 bundle needs a password");
    PKCS12Options options;
    options.password = req.Password;
    auto bundle = ExportPKCS12(*issued, options);
    if (!bundle) return Fail(bundle.error());
    if (auto ok = WriteFile(req.Out, *bundle); !ok) return Fail(ok.error());
  }
  return CertID(issued->certDER);
}

}  // namespace tarvolin::sim
