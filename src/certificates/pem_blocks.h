// PEM text as a list of blocks, and standard Base64. Internal to the
// certificates module (the loaders and the stored Source use them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::certificates {

struct PemBlock {
  std::string type;   // "CERTIFICATE", "PRIVATE KEY", ...
  std::string bytes;  // the decoded body
};

// Every well-formed block in order. Text between blocks is ignored; a block
// whose body is not Base64 or that has no END line is skipped and the search
// goes on after its BEGIN line.
std::vector<PemBlock> DecodePEMBlocks(std::string_view text);

// Standard Base64 with padding.
std::string EncodeBase64(std::string_view bytes);
// Strict: the standard alphabet, padding, nothing else (no line breaks).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace tarvolin::certificates
