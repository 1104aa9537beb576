/*
 * Splits PEM text into typed blocks and converts Base64 both ways. DecodePEMBlocks finds each
 * BEGIN line that starts a line and reads its type. It then finds the matching END line, drops
 * optional header lines and all whitespace, and decodes the rest strictly with DecodeBase64. That
 * decode looks characters up in kDecode, which is built at compile time from kAlphabet.
 */
#include "certificates/pem_blocks.h"

#include <array>

namespace tarvolin::certificates {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

// Maps each alphabet character to its 6-bit value. Every other byte, '=' included, stays -1.
constexpr std::array<int, 256> DecodeTable() {
  std::array<int, 256> table{};
  for (int& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}
constexpr std::array<int, 256> kDecode = DecodeTable();

std::string_view TrimRight(std::string_view s) {
  // Trailing CR, spaces and tabs are dropped so that CRLF files still match the closing dashes.
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// The body of a block without its optional "Name: value" header lines.
std::string_view WithoutHeaders(std::string_view body) {
  std::size_t firstEnd = body.find('\n');
  std::string_view first = body.substr(0, firstEnd);
  // Headers exist only when the first line holds a colon. They end at the first blank line,
  // written LF LF or LF CR LF, whichever comes first. Headers with no blank line leave an empty
  // body.
  if (first.find(':') == std::string_view::npos) return body;
  std::size_t blank = body.find("\n\n");
  std::size_t blankCR = body.find("\n\r\n");
  if (blankCR < blank) return body.substr(blankCR + 3);
  if (blank != std::string_view::npos) return body.substr(blank + 2);
  return {};
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  // Five bytes, for example, reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    // The bytes 'M','a','n' pack into 0x4D616E and split into 19, 22, 5 and 46, giving "TWFu".
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==". Two leftover bytes give three characters and
  // "=".
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  // Any line break or missing padding makes the length wrong and fails here.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    // Padding is recognized only in the final quantum. A '=' anywhere else looks up as -1 and
    // fails.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      int d = 0;
      if (k >= 4 - pad) {
        d = 0;
      } else {
        d = kDecode[static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)])];
        if (d < 0) return std::nullopt;
      }
      v = v << 6 | static_cast<unsigned>(d);
    }
    // "TQ==" has pad 2, so only the high byte is kept and one byte comes out.
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

std::vector<PemBlock> DecodePEMBlocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t begin = text.find(kBegin, pos);
    if (begin == std::string_view::npos) break;
    // A BEGIN that does not start a line is skipped, and the search resumes just after it.
    if (begin > 0 && text[begin - 1] != '\n') {
      pos = begin + kBegin.size();
      continue;
    }
    std::size_t lineEnd = text.find('\n', begin);
    if (lineEnd == std::string_view::npos) break;
    std::string_view typeLine =
        TrimRight(text.substr(begin + kBegin.size(), lineEnd - begin - kBegin.size()));
    pos = lineEnd + 1;
    // pos is already past the BEGIN line, so a malformed block resumes the search there.
    if (!typeLine.ends_with(kDashes)) continue;
    std::string type(typeLine.substr(0, typeLine.size() - kDashes.size()));
    // The END line must start a line and repeat the same type.
    std::string endMarker = "\n-----END " + type + "-----";
    std::size_t end = text.find(endMarker, lineEnd);
    if (end == std::string_view::npos) continue;
    std::string compact;
    for (char c :
         WithoutHeaders(text.substr(lineEnd + 1, end >= lineEnd + 1 ? end - lineEnd - 1 : 0))) {
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') compact += c;
    }
    std::optional<std::string> bytes = DecodeBase64(compact);
    if (!bytes) continue;
    blocks.push_back(PemBlock{.type = std::move(type), .bytes = std::move(*bytes)});
    // Only after a successful block does the search skip past its END line.
    pos = end + endMarker.size();
  }
  return blocks;
}

}  // namespace tarvolin::certificates
