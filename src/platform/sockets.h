// TCP sockets for browser mode's own HTTP server: a listener, non-blocking
// connections, one wait for many sockets at once (poll, WSAPoll on Windows)
// and a waker that another thread uses to end such a wait early. Nothing
// here knows HTTP; the socket is the system's descriptor or SOCKET handle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

namespace tarvolin::platform {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening TCP socket on `host` (an IPv4 or IPv6 literal) and `port` (0
// picks a free one), non-blocking, not inherited by child processes.
struct Listener {
  Socket socket = kNoSocket;
  std::uint16_t port = 0;  // the port it listens on
};
Result<Listener> ListenTcp(std::string_view host, std::uint16_t port, int backlog);

// One waiting connection, non-blocking and with Nagle's delay off (small
// replies and events go out at once); kNoSocket when none is waiting. `full`
// is set when the process has no descriptor left for it.
Socket AcceptTcp(Socket listener, bool* full = nullptr);

enum class IoStatus {
  kDone,        // `bytes` were moved (at least one)
  kWouldBlock,  // nothing now; wait for the socket
  kClosed,      // the peer closed its sending side (receive only)
  kFailed,      // the connection is broken
};
struct Io {
  IoStatus status;
  std::size_t bytes = 0;
};

// Non-blocking receive and send; a send to a closed peer never raises a
// signal.
Io Receive(Socket socket, char* buffer, std::size_t size);
Io Send(Socket socket, const char* data, std::size_t size);

// Ends the sending side: the peer reads what was sent, then the end.
void EndSending(Socket socket);
void CloseSocket(Socket socket);

struct PollItem {
  Socket socket = kNoSocket;
  bool wantRead = false;
  bool wantWrite = false;
  // Set by PollSockets.
  bool readable = false;
  bool writable = false;
  bool broken = false;  // error or hang-up: a read or write now says which
};

// Waits until one of `items` is ready or `timeout` passed; returns how many
// are ready (0 on the timeout), -1 on a failure of the wait itself.
int PollSockets(std::span<PollItem> items, std::chrono::milliseconds timeout);

// Makes a PollSockets wait on its socket return from another thread.
class Waker {
 public:
  static Result<std::unique_ptr<Waker>> Create();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Poll this for reading.
  Socket socket() const { return read_; }
  // Callable from any thread; wakes are not counted.
  void Wake();
  // Reads the wakes pending so far; call when the socket is readable.
  void Drain();

 private:
  Waker(Socket read, Socket write) : read_(read), write_(write) {}

  const Socket read_;
  const Socket write_;  // the same socket as read_ where one serves both
};

}  // namespace tarvolin::platform
