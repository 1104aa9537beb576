/*
 * Hex-encodes the first 8 bytes of the SHA-256 digest of the DER, high nibble first, giving a
 * stable 16-character ID.
 */
#include "certificates/certificate.h"

#include <openssl/sha.h>

namespace tarvolin::certificates {

std::string CertID(std::string_view der) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0x0f];
  }
  return id;
}

}  // namespace tarvolin::certificates
