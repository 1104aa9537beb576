/*
 * Reads the serve option into a loopback host and port, and writes them back as an authority.
 * Bracketed text must parse as the IPv6 loopback address. Unbracketed text splits at its last
 * colon and must be dotted IPv4 starting with 127. Malformed text gets the invalid-address error;
 * a well-formed non-loopback host gets the loopback one.
 */
#include "ui/serve_address.h"

#include <array>
#include <charconv>

#include "platform/ip_address.h"

namespace tarvolin::ui {
namespace {

constexpr std::string_view kNotLoopback =
    "serve: only a loopback address may be served, such as 127.0.0.1:0";

bool ParsePort(std::string_view text, std::uint16_t* port) {
  // from_chars must consume every digit, so "80x" fails; "65536" passes the length check but fails
  // the range check.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

tarvolin::Result<ServeAddress> ParseServeAddress(std::string_view text) {
  const auto invalid = [&] { return Fail("serve: invalid address " + std::string(text)); };
  std::string_view host;
  std::string_view port;
  bool bracketed = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // "[::1]" fails here for lack of a colon; "[::1]:" passes but leaves an empty port that
    // ParsePort refuses.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return invalid();
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    bracketed = true;
  } else {
    const std::size_t colon = text.rfind(':');
    // A colon in first place means an empty host, as in ":8080".
    if (colon == std::string_view::npos || colon == 0) return invalid();
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  ServeAddress out;
  if (!ParsePort(port, &out.port)) return invalid();
  out.host = std::string(host);

  if (bracketed) {
    static constexpr std::array<unsigned char, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 0, 1};
    if (platform::ParseIPv6(out.host) != kLoopback6) return Fail(std::string(kNotLoopback));
    // Whatever spelling matched, the stored host is the short form.
    out.host = "::1";
    return out;
  }
  if (host.find(':') != std::string_view::npos) return invalid();  // IPv6 needs brackets
  // Only the four-part dotted form is read, so "127.1" or "0x7f.0.0.1"
  // cannot slip past as another spelling.
  const std::optional<std::array<unsigned char, 4>> v4 = platform::ParseIPv4(out.host);
  if (!v4 || (*v4)[0] != 127) return Fail(std::string(kNotLoopback));
  return out;
}

std::string Authority(std::string_view host, std::uint16_t port) {
  std::string out;
  // A colon marks IPv6, which needs brackets: ("::1", 8080) gives "[::1]:8080".
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  return out + ":" + std::to_string(port);
}

}  // namespace tarvolin::ui
