// The address browser mode listens on: a loopback IP literal and a port,
// from the "serve" option ("127.0.0.1:0" picks a free port). Every other
// interface is refused, so the console is never reachable from the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::ui {

struct ServeAddress {
  std::string host;        // "127.0.0.1" (any of 127.0.0.0/8) or "::1"
  std::uint16_t port = 0;  // 0: a free port is picked when listening
};

// Reads "IPv4:port" or "[IPv6]:port". Fails with "serve: only a loopback
// address may be served, such as 127.0.0.1:0" for any other interface or a
// host name, and with "serve: invalid address <text>" for anything that is
// not an address and a port.
tarvolin::Result<ServeAddress> ParseServeAddress(std::string_view text);

// "127.0.0.1:8080" or "[::1]:8080": what browsers send as Host and what
// follows "http://" in the page's address.
std::string Authority(std::string_view host, std::uint16_t port);

}  // namespace tarvolin::ui
