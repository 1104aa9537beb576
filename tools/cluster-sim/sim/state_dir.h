// The simulator's state folder and the files in it: the cluster authority
// (ca.crt, ca.key) and the server certificate (server.crt, server.key), made
// on first use; "listen", the address the service is bound to; "control",
// the control endpoint's address and token (owner-only). The issue command
// reads them to write access certificates that point at the running service.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "sim/https_server.h"

namespace tarvolin::sim {

struct ListenAddress {
  std::string Host;  // without brackets
  int Port = 0;

  // "host:port", with the host in brackets when it holds ':'.
  std::string Text() const;
};

Result<ListenAddress> ParseListen(std::string_view text);

struct ControlAccess {
  int Port = 0;  // on 127.0.0.1
  std::string Token;
};

// Loads the authority and the server certificate, creating what is missing.
Result<TlsMaterial> EnsureServerIdentity(const std::filesystem::path& dir);

Result<void> WriteListen(const std::filesystem::path& dir, const ListenAddress& addr);
Result<ListenAddress> ReadListen(const std::filesystem::path& dir);
Result<void> WriteControl(const std::filesystem::path& dir, const ControlAccess& access);
Result<ControlAccess> ReadControl(const std::filesystem::path& dir);
// Removes "listen" and "control" when the service stops.
void RemoveRunFiles(const std::filesystem::path& dir);

enum class AccessFormat { kPKCS12, kPEM };

struct IssueRequest {
  std::filesystem::path StateDir;
  std::string User;
  std::filesystem::path Out;
  AccessFormat Format = AccessFormat::kPKCS12;
  int ValidDays = 365;
  std::vector<std::string> Rights = {"HA"};
  std::string Password;  // PKCS#12 only
};

// Writes an access certificate for the service recorded in "listen": for
// PKCS#12 the bundle at Out; for PEM the certificate at Out, the key beside it
// (<stem>.key) and the authority (<stem>.ca.crt). Returns the certificate ID
// (16 hex digits), by which the control can revoke it.
Result<std::string> IssueAccessCertificate(const IssueRequest& req);

}  // namespace tarvolin::sim
