// Half-close and hard close of a connected Winsock socket, for the simulated
// cluster's servers.
#include "platform/socket_close.h"

#include <winsock2.h>

namespace tarvolin::platform {

void HalfCloseAndDrain(std::intptr_t socket, std::chrono::milliseconds linger) {
  const SOCKET s = static_cast<SOCKET>(socket);
  ::shutdown(s, SD_SEND);
  const auto deadline = std::chrono::steady_clock::now() + linger;
  char sink[4096];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    if (::WSAPoll(&p, 1, static_cast<INT>(left.count())) <= 0) return;
    // Readable: recv returns at once, with data, 0 at the peer's close, or
    // an error.
    if (::recv(s, sink, sizeof sink, 0) <= 0) return;
  }
}

void ShutdownSocket(std::intptr_t socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace tarvolin::platform
