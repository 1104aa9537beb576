// One reader of address literals for every system: the Windows and Linux
// libraries disagree on leading zeros and odd forms, so the rules of glibc's
// inet_pton are written out here once.
#include "platform/ip_address.h"

#include <cstddef>

namespace tarvolin::platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal parts of 0..255, a part of more than one digit never starting
// with '0'.
bool ReadIPv4(std::string_view text, unsigned char* out) {
  std::size_t part = 0;
  unsigned value = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (digits == 1 && value == 0) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return false;
      ++digits;
    } else if (c == '.' && digits > 0 && part < 3) {
      out[part++] = static_cast<unsigned char>(value);
      value = 0;
      digits = 0;
    } else {
      return false;
    }
  }
  if (part != 3 || digits == 0) return false;
  out[3] = static_cast<unsigned char>(value);
  return true;
}

}  // namespace

std::optional<std::array<unsigned char, 4>> ParseIPv4(std::string_view text) {
  std::array<unsigned char, 4> out{};
  if (!ReadIPv4(text, out.data())) return std::nullopt;
  return out;
}

std::optional<std::array<unsigned char, 16>> ParseIPv6(std::string_view text) {
  std::array<unsigned char, 16> out{};
  std::size_t filled = 0;  // bytes written so far
  std::optional<std::size_t> gap;  // where "::" stands
  std::size_t at = 0;
  if (text.empty()) return std::nullopt;
  // A leading colon must be half of a "::".
  if (text[0] == ':') {
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    at = 1;
  }
  std::size_t groupStart = at;
  std::size_t digits = 0;
  unsigned value = 0;
  bool dottedTail = false;
  while (at < text.size()) {
    const char c = text[at++];
    if (const int hex = HexValue(c); hex >= 0) {
      if (digits == 4) return std::nullopt;
      value = (value << 4) | static_cast<unsigned>(hex);
      ++digits;
      continue;
    }
    if (c == ':') {
      groupStart = at;
      if (digits == 0) {
        if (gap) return std::nullopt;  // a second "::"
        gap = filled;
        continue;
      }
      if (at == text.size()) return std::nullopt;  // a trailing single colon
      if (filled + 2 > 16) return std::nullopt;
      out[filled++] = static_cast<unsigned char>(value >> 8);
      out[filled++] = static_cast<unsigned char>(value & 0xff);
      digits = 0;
      value = 0;
      continue;
    }
    // The rest of the text, from the start of this group, must be a dotted
    // IPv4 address filling the last four bytes before any "::" expansion.
    if (c == '.' && filled + 4 <= 16 && ReadIPv4(text.substr(groupStart), out.data() + filled)) {
      filled += 4;
      digits = 0;
      dottedTail = true;
      break;
    }
    return std::nullopt;
  }
  if (!dottedTail && digits > 0) {
    if (filled + 2 > 16) return std::nullopt;
    out[filled++] = static_cast<unsigned char>(value >> 8);
    out[filled++] = static_cast<unsigned char>(value & 0xff);
  }
  if (gap) {
    // "::" stands for at least one zero group.
    if (filled == 16) return std::nullopt;
    const std::size_t tail = filled - *gap;
    for (std::size_t i = 0; i < tail; ++i) out[15 - i] = out[filled - 1 - i];
    for (std::size_t i = *gap; i < 16 - tail; ++i) out[i] = 0;
    filled = 16;
  }
  if (filled != 16) return std::nullopt;
  return out;
}

}  // namespace tarvolin::platform
