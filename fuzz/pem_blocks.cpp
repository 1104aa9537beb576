// PEM text and Base64 as the certificate loaders and the stored sources read
// them (certificates/pem_blocks.h). Checks: Base64 encoding reads back
// exactly; a text that decodes reads back the same bytes after a round of
// encoding; every block found is one whose BEGIN line is in the text and
// whose body re-encodes to a block that is found again unchanged.
#include <string>

#include "certificates/pem_blocks.h"
#include "support.h"

using namespace tarvolin;
using certificates::DecodeBase64;
using certificates::DecodePEMBlocks;
using certificates::EncodeBase64;

namespace {

// `bytes` as a PEM block of `type` with 64-column lines.
std::string Armor(const std::string& type, std::string_view bytes) {
  const std::string body = EncodeBase64(bytes);
  std::string out = "-----BEGIN " + type + "-----\n";
  for (size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END " + type + "-----\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string encoded = EncodeBase64(text);
  FUZZ_CHECK(encoded.size() == (text.size() + 2) / 3 * 4, "encoded length");
  const std::optional<std::string> back = DecodeBase64(encoded);
  FUZZ_CHECK(back && *back == text, "Base64 does not read back");

  if (const std::optional<std::string> bytes = DecodeBase64(text)) {
    FUZZ_CHECK(text.size() % 4 == 0, "a Base64 text whose length is not a multiple of 4");
    const size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    FUZZ_CHECK(bytes->size() == text.size() / 4 * 3 - pad, "decoded length");
    FUZZ_CHECK(DecodeBase64(EncodeBase64(*bytes)) == bytes, "decoded bytes do not survive a round");
  }

  for (const certificates::PemBlock& block : DecodePEMBlocks(text)) {
    FUZZ_CHECK(text.find("-----BEGIN " + block.type + "-----") != std::string_view::npos,
               "a block whose BEGIN line is not in the text: " + block.type);
    // The type ends before the trailing dashes, so it cannot hold a line feed.
    FUZZ_CHECK(block.type.find('\n') == std::string::npos, "a type with a line feed");
    const std::vector<certificates::PemBlock> again = DecodePEMBlocks(Armor(block.type, block.bytes));
    FUZZ_CHECK(again.size() == 1 && again[0].type == block.type && again[0].bytes == block.bytes,
               "a re-armored block does not read back: " + block.type);
  }
  return 0;
}
