// The connection data an access certificate carries in its metadata
// extension: where the cluster's API is, the account, and its rights. The
// loaders read it; the API transport and the views use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "certificates/certificate.h"

namespace tarvolin::certificates {

// Object identifier of the metadata extension. Its value (the extension's
// octets, no further ASN.1) is UTF-8 JSON of one Metadata object.
inline constexpr std::string_view kMetadataOID = "1.3.6.1.4.1.55555.1.1";
inline constexpr std::size_t kMaxMetadataBytes = 4096;

struct Metadata {
  std::string ServerAddress;        // "server_address": host name or IP (IPv6 without brackets)
  int ServerPort = 0;               // "server_port": 1 to 65535
  std::string Username;             // "username"
  std::vector<std::string> Rights;  // "rights", left out when empty

  // "username@address:port".
  std::string Display() const;
  // True when Rights is exactly the one right "HA" (case-sensitive).
  bool IsHAConsole() const;
};

// Sentinels; their messages are the texts below.
extern const ErrorId ErrNoMetadata;
extern const ErrorId ErrWrongConsole;
inline constexpr std::string_view kNoMetadataText =
    "the certificate carries no Pelorin console metadata";
inline constexpr std::string_view kWrongConsoleText =
    "the certificate is issued for another Pelorin console";

// The metadata of `cert`. ErrNoMetadata when the extension is missing, longer
// than 4096 bytes, not UTF-8 or not a Metadata object; an error wrapping it
// (text + " (incomplete address, port or username)") when the address or
// username is empty or the port is outside 1 to 65535.
Result<Metadata> ParseMetadata(const Certificate& cert);
// The same checks on the extension value alone.
Result<Metadata> ParseMetadataValue(std::string_view value);

}  // namespace tarvolin::certificates
