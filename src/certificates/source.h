// The stored form of an imported certificate: the imported file's bytes (and,
// for PEM, its key and authority files), kept inside the sealed vault and
// loaded into a Bundle at import and at every start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "certificates/bundle.h"

namespace tarvolin::certificates {

inline constexpr std::string_view kCannotReadFile = "cannot read the file";
inline constexpr std::string_view kUnsupportedFileType = "unsupported file type ";
// The most that a certificate, key or authority file may hold: access
// certificates take a few KiB, so a larger file is not one.
inline constexpr uint64_t kMaxFileBytes = 1 << 20;

struct Source {
  std::string FileName;  // "file_name": base name of the imported file
  std::string Format;    // "format": "pkcs12" or "pem"
  std::string Data;      // "data": the whole imported file
  std::string KeyPEM;    // "key_pem": PEM only, the private key file
  std::string CAPEM;     // "ca_pem": PEM only, the authority file found beside it
  std::string Password;  // "password": PKCS#12 only; kept only inside the sealed vault

  // LoadPEM when Format is exactly "pem", LoadPKCS12 otherwise.
  Bundle Load(TimePoint now) const;

  // JSON object; byte fields as standard Base64 with padding, empty optional
  // fields left out. Holds the password: only for the vault.
  nlohmann::json ToJSON() const;
  // Strict reader of ToJSON's form: the three first fields are required,
  // every field must be text, byte fields valid Base64. Unknown keys are ignored.
  static Result<Source> FromJSON(const nlohmann::json& j);
};

// Reads an import candidate. ".p12"/".pfx" (any case) is PKCS#12; ".pem",
// ".cer" and ".crt" are PEM with the key in <stem>.key and the authority in
// <stem>.ca.crt or else ca.crt in the same folder (never the certificate file
// itself). Errors: kCannotReadFile, "the private key <stem>.key was not found
// next to the certificate", kUnsupportedFileType + the lower-cased extension.
// Only regular files of at most kMaxFileBytes are read.
Result<Source> ReadSource(const std::filesystem::path& path, std::string_view password);

}  // namespace tarvolin::certificates
