/*
 * Draws bytes from OpenSSL's secure generator and spells each as two lower-case hex digits;
 * secrets are compared with CRYPTO_memcmp, so timing reveals only whether lengths differ.
 */
#include "ui/random_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

namespace tarvolin::ui {

tarvolin::Result<std::string> RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  // Zero bytes skip RAND_bytes and give empty text.
  if (bytes > 0 && RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    return Fail("no secure random source");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes);
  for (unsigned char b : raw) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tarvolin::ui
