// TCP sockets on Linux: descriptors opened non-blocking and close-on-exec,
// poll for waiting, a socket pair for the waker.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ip_address.h"

namespace tarvolin::platform {
namespace {

// Socket holds the descriptor itself as an integer.
int Fd(Socket s) { return static_cast<int>(s); }

Error SocketError(std::string_view what, int err) {
  return Error(std::string(what) + ": " + std::strerror(err));
}

}  // namespace

// The host must be a literal IPv4 or IPv6 address (no name lookup); port 0 lets the system choose
// one, which is read back after listening.
Result<Listener> ListenTcp(std::string_view host, std::uint16_t port, int backlog) {
  sockaddr_storage addr{};
  socklen_t length = 0;
  int family = AF_INET;
  if (auto v4 = ParseIPv4(host)) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, v4->data(), v4->size());
    length = sizeof(sockaddr_in);
  } else if (auto v6 = ParseIPv6(host)) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, v6->data(), v6->size());
    length = sizeof(sockaddr_in6);
    family = AF_INET6;
  } else {
    return Fail("listen: not an IP address: " + std::string(host));
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(SocketError("socket", errno));
  const int one = 1;
  // A port the console used a moment ago (a restart) can be taken again.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Without this an IPv6 wildcard listener could also claim the IPv4 port.
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, backlog) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(SocketError("listen", err));
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(SocketError("getsockname", err));
  }
  // The port actually bound: asking for 0 may give back, say, 40123.
  const std::uint16_t got = family == AF_INET
                                ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return Listener{fd, got};
}

// Returns kNoSocket when nothing is waiting or accept fails; `full`, when given, is set only for
// descriptor or memory exhaustion, so a caller can tell a pause-worthy shortage from an empty
// queue.
Socket AcceptTcp(Socket listener, bool* full) {
  if (full != nullptr) *full = false;
  for (;;) {
    const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      // TCP_NODELAY sends small writes at once rather than holding them for coalescing.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    if (errno == EINTR) continue;
    // A connection that failed before it was taken: the next one may do.
    if (errno == ECONNABORTED) continue;
    if (full != nullptr) *full = errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
                                 errno == ENOMEM;
    return kNoSocket;
  }
}

// On the non-blocking socket, zero bytes means the peer closed and EAGAIN means nothing has
// arrived yet.
Io Receive(Socket socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(Fd(socket), buffer, size, 0);
    if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
    if (n == 0) return {IoStatus::kClosed};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWouldBlock};
    return {IoStatus::kFailed};
  }
}

Io Send(Socket socket, const char* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer yield EPIPE, reported as kFailed, instead of raising
    // SIGPIPE.
    const ssize_t n = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
    // A zero return, as for an empty buffer, counts as no progress.
    if (n == 0) return {IoStatus::kWouldBlock};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWouldBlock};
    return {IoStatus::kFailed};
  }
}

void EndSending(Socket socket) { ::shutdown(Fd(socket), SHUT_WR); }

// Accepts kNoSocket, so a failed accept's result may be passed here unchecked.
void CloseSocket(Socket socket) {
  if (socket != kNoSocket) ::close(Fd(socket));
}

// Returns the number of ready items, 0 on timeout and -1 on error; each item's flags are rewritten
// only when poll succeeds, and an interrupted poll restarts with the full timeout.
int PollSockets(std::span<PollItem> items, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = Fd(items[i].socket);
    fds[i].events = static_cast<short>((items[i].wantRead ? POLLIN : 0) |
                                       (items[i].wantWrite ? POLLOUT : 0));
  }
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].readable = (fds[i].revents & POLLIN) != 0;
    items[i].writable = (fds[i].revents & POLLOUT) != 0;
    // An invalid descriptor shows up as POLLNVAL and is reported as broken.
    items[i].broken = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return n;
}

// Wake writes to one end of a non-blocking Unix socket pair from any thread; the other end is
// polled for reading and emptied with Drain.
Result<std::unique_ptr<Waker>> Waker::Create() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
    return Fail(SocketError("socketpair", errno));
  }
  return std::unique_ptr<Waker>(new Waker(fds[0], fds[1]));
}

Waker::~Waker() {
  ::close(Fd(read_));
  ::close(Fd(write_));
}

// Send failures are ignored.
void Waker::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake.
  (void)!::send(Fd(write_), &byte, 1, MSG_NOSIGNAL);
}

// Reads until the non-blocking recv fails with EAGAIN, so several wakes are consumed by one drain.
void Waker::Drain() {
  char sink[256];
  while (::recv(Fd(read_), sink, sizeof sink, 0) > 0) {
  }
}

}  // namespace tarvolin::platform
