// Half-close and hard close of a connected socket descriptor, for the
// simulated cluster's servers.
#include "platform/socket_close.h"

#include <poll.h>
#include <sys/socket.h>

namespace tarvolin::platform {

// Sends FIN, then reads and discards what the peer still sends until it closes, errs, stays
// silent, or `linger` runs out, so unread data does not turn the final close into a reset.
void HalfCloseAndDrain(std::intptr_t socket, std::chrono::milliseconds linger) {
  const int fd = static_cast<int>(socket);
  ::shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + linger;
  char sink[4096];
  for (;;) {
    // Rounded up, so 0.4 ms left still waits 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return;
  }
}

void ShutdownSocket(std::intptr_t socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace tarvolin::platform
