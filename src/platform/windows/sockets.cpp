// TCP sockets on Windows: Winsock started once, sockets that no child
// process inherits, WSAPoll for waiting, and a loopback UDP socket that sends
// to itself as the waker (WSAPoll takes sockets only).
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ip_address.h"
#include "platform/windows/system_text.h"

namespace tarvolin::platform {
namespace {

// A Socket holds the Winsock handle itself, so getting it back is a plain cast.
SOCKET Handle(Socket s) { return static_cast<SOCKET>(s); }

// Joins the step's name and the system's text for a Winsock code, read with SystemMessage like any
// Windows error code.
Error SocketError(std::string_view what, int err) {
  return Error(std::string(what) + ": " + SystemMessage(static_cast<DWORD>(err)));
}

// WSAStartup for version 2.2 runs once per process, on the first call, through a function-local
// static that C++ initializes only once even across threads; later calls return that first
// outcome, so a failed start is not retried.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Non-blocking and not inherited by child processes.
bool Prepare(SOCKET s) {
  // With FIONBIO set to 1, accept, recv and send return WSAEWOULDBLOCK instead of waiting. The
  // result of clearing the inherit flag is not checked, so only the non-blocking step decides what
  // Prepare returns.
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return false;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

// `host` must be a literal IPv4 or IPv6 address, tried in that order; no name lookup is done. With
// port 0 the system picks a port, and getsockname reads back the port actually bound, so the
// Listener carries the real one.
Result<Listener> ListenTcp(std::string_view host, std::uint16_t port, int backlog) {
  if (!StartWinsock()) return Fail("listen: Winsock is not available");
  sockaddr_storage addr{};
  int length = 0;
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
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes from the moment it is
  // created; Prepare clears the inherit flag again later.
  const SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Fail(SocketError("socket", ::WSAGetLastError()));
  // Windows lets another program bind the same port unless told otherwise.
  const BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  // IPV6_V6ONLY makes an IPv6 listener take IPv6 connections only, not IPv4-mapped ones; a failure
  // to set it is ignored.
  if (family == AF_INET6) {
    const DWORD only = 1;
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
  }
  // A failure in any of the three steps closes the socket and reports the last Winsock error. When
  // Prepare is the step that fails, that error comes from ioctlsocket.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(s, backlog) != 0 ||
      !Prepare(s)) {
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    return Fail(SocketError("listen", err));
  }
  sockaddr_storage bound{};
  int boundLength = sizeof bound;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    return Fail(SocketError("getsockname", err));
  }
  // The port is read from the structure of the listener's own family and turned from network to
  // host order.
  const std::uint16_t got = family == AF_INET
                                ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return Listener{static_cast<Socket>(s), got};
}

// Returns kNoSocket when no connection is waiting (WSAEWOULDBLOCK on the non-blocking listener) or
// accept fails. A reset or interrupted accept tries again, and a connection Prepare cannot set up
// is closed before the loop takes the next one. *full becomes true only for WSAEMFILE or
// WSAENOBUFS, which tells running out of sockets or buffers apart from an empty queue.
Socket AcceptTcp(Socket listener, bool* full) {
  if (full != nullptr) *full = false;
  for (;;) {
    const SOCKET s = ::accept(Handle(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      if (!Prepare(s)) {
        ::closesocket(s);
        continue;
      }
      // TCP_NODELAY sends small writes at once instead of holding them to be joined; a failure to
      // set it is ignored.
      const BOOL one = TRUE;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      return static_cast<Socket>(s);
    }
    const int err = ::WSAGetLastError();
    if (err == WSAECONNRESET || err == WSAEINTR) continue;
    if (full != nullptr) *full = err == WSAEMFILE || err == WSAENOBUFS;
    return kNoSocket;
  }
}

// recv takes an int length, so one call asks for at most 1 << 30 bytes; a 3 GiB buffer gets at
// most 1 GiB. A result of 0 is the peer's orderly close, and WSAEWOULDBLOCK means nothing is
// waiting yet.
Io Receive(Socket socket, char* buffer, std::size_t size) {
  const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  const int n = ::recv(Handle(socket), buffer, want, 0);
  if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
  if (n == 0) return {IoStatus::kClosed};
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return {IoStatus::kWouldBlock};
  return {IoStatus::kFailed};
}

// Uses the same 1 << 30 cap as Receive. A result of 0 reads as kWouldBlock, and so does a call
// with size 0.
Io Send(Socket socket, const char* data, std::size_t size) {
  const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  const int n = ::send(Handle(socket), data, want, 0);
  if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
  if (n == 0) return {IoStatus::kWouldBlock};
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return {IoStatus::kWouldBlock};
  return {IoStatus::kFailed};
}

// Only the sending direction is shut down, so the socket can still receive what the peer sends.
void EndSending(Socket socket) { ::shutdown(Handle(socket), SD_SEND); }

// kNoSocket is skipped, so closing a socket that was never opened does nothing.
void CloseSocket(Socket socket) {
  if (socket != kNoSocket) ::closesocket(Handle(socket));
}

// Returns the number of sockets with events, 0 on timeout, or -1 when WSAPoll fails; after a
// failure the items' flags are left as they were. A negative timeout makes WSAPoll wait without
// limit.
int PollSockets(std::span<PollItem> items, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = Handle(items[i].socket);
    fds[i].events = static_cast<SHORT>((items[i].wantRead ? POLLRDNORM : 0) |
                                       (items[i].wantWrite ? POLLWRNORM : 0));
  }
  const int n =
      ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(timeout.count()));
  if (n == SOCKET_ERROR) return -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].readable = (fds[i].revents & POLLRDNORM) != 0;
    items[i].writable = (fds[i].revents & POLLWRNORM) != 0;
    // WSAPoll reports POLLERR, POLLHUP and POLLNVAL even when they were not asked for, so `broken`
    // is set whatever the item wanted.
    items[i].broken = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return n;
}

// Binds a UDP socket to loopback port 0, reads back the port the system chose, then connects the
// socket to that same address. The one socket is then both ends: Wake sends to it and the poll
// sees it readable. A failure at any step closes the socket.
Result<std::unique_ptr<Waker>> Waker::Create() {
  if (!StartWinsock()) return Fail("waker: Winsock is not available");
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Fail(SocketError("waker", ::WSAGetLastError()));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof addr;
  // Bound to a loopback port of its own and connected to it: only its own
  // datagrams arrive.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !Prepare(s)) {
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    return Fail(SocketError("waker", err));
  }
  return std::unique_ptr<Waker>(new Waker(static_cast<Socket>(s), static_cast<Socket>(s)));
}

Waker::~Waker() {
  ::closesocket(Handle(read_));
  // For a Waker made by Create, read_ and write_ are the same handle, so it is closed once.
  if (write_ != read_) ::closesocket(Handle(write_));
}

// The result of send is dropped. If the buffer is full, earlier wake bytes still lie unread, so
// the socket stays readable anyway.
void Waker::Wake() {
  const char byte = 1;
  (void)::send(Handle(write_), &byte, 1, 0);
}

// Reads until recv returns 0 or an error. On this non-blocking socket, WSAEWOULDBLOCK ends the
// loop once no datagram is left, so several Wake calls fold into one wake-up.
void Waker::Drain() {
  char sink[256];
  while (::recv(Handle(read_), sink, sizeof sink, 0) > 0) {
  }
}

}  // namespace tarvolin::platform
