// Closing a TCP connection the way the simulated cluster's servers need: an
// orderly half-close that lets the peer read what was sent, or a hard stop of
// both directions. A socket is the system's descriptor or SOCKET handle.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarvolin::platform {

// Ends the sending side, then reads and drops what the peer still sends until
// it closes, an error, or `linger` has passed. The socket stays open.
void HalfCloseAndDrain(std::intptr_t socket, std::chrono::milliseconds linger);

// Shuts both directions down; the peer sees the connection end.
void ShutdownSocket(std::intptr_t socket);

}  // namespace tarvolin::platform
