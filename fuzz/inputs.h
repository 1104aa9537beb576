// How the fuzz targets that read several files from one input take it
// apart, shared with the seed maker that writes their first inputs.
//
// Certificates: a mode byte, then either the three PEM texts (certificate,
// key, authority) or their DER bodies separated by kPartSeparator, or a
// password length byte, the password and the PKCS#12 bytes.
// Locale tables: the files of the supported languages in table order,
// separated by kPartSeparator; the files after the last part are missing.
// Vault: sealed files are sealed with a protector whose key is kVaultTestKey.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/protector.h"

namespace tarvolin::fuzz {

inline constexpr std::string_view kPartSeparator = "\n#=#\n";

enum CertMode : uint8_t {
  kPemText = 0,  // certificate, key and authority PEM texts
  kPemDer = 1,   // DER of the certificate, the key, the authority, then more certificates
  kPkcs12 = 2,   // password length, password, bundle
  kCertModes = 3,
};

// The moment every load is judged at; the seed certificates are valid from
// 2029 to 2031.
inline constexpr TimePoint kFuzzNow =
    TimePoint(std::chrono::sys_days(std::chrono::year(2030) / 1 / 1).time_since_epoch());

inline constexpr std::string_view kVaultTestKey = "0123456789abcdef0123456789abcdef";

// A protector that seals with kVaultTestKey, kept in `keyDir`.
inline std::shared_ptr<const platform::Protector> TestProtector(const std::filesystem::path& keyDir) {
  std::filesystem::create_directories(keyDir);
  const std::filesystem::path file = keyDir / "vault.key";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(kVaultTestKey.data(), 1, kVaultTestKey.size(), f);
    std::fclose(f);
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return platform::UserProtector(keyDir);
}

inline std::string JoinParts(CertMode mode, std::initializer_list<std::string_view> parts) {
  std::string out(1, static_cast<char>(mode));
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += kPartSeparator;
    first = false;
    out += part;
  }
  return out;
}

inline std::string Pkcs12Input(std::string_view password, std::string_view bundle) {
  std::string out(1, static_cast<char>(kPkcs12));
  out += static_cast<char>(password.size());
  out += password;
  out += bundle;
  return out;
}

}  // namespace tarvolin::fuzz
