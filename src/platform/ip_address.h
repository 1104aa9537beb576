// Reading IP address literals exactly as the system's inet_pton does, the same
// on every system: browser mode checks that it serves on loopback, and the
// simulated cluster tells IPv4 from IPv6 addresses.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarvolin::platform {

// Four-part dotted decimal only ("127.0.0.1"): no shorter forms, no hex or
// octal parts, no leading zeros, nothing before or after. The bytes in
// network order.
std::optional<std::array<unsigned char, 4>> ParseIPv4(std::string_view text);

// RFC 4291 text form: eight groups of one to four hex digits, one "::" for a
// run of zero groups, an optional dotted IPv4 tail; no brackets, zone or
// prefix length. The bytes in network order.
std::optional<std::array<unsigned char, 16>> ParseIPv6(std::string_view text);

}  // namespace tarvolin::platform
