// One HTTPS exchange with the cluster's console service: the request goes to
// the real address of the cluster while the URL, the SNI and the name check
// say "localhost"; the reply is read up to 8 MiB + 1 bytes. Used by the
// client, which judges the reply; the transport only reports what happened.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "client/connection_pool.h"
#include "client/tls_setup.h"
#include "client/transport_error.h"

namespace tarvolin::client {

// The largest reply body accepted: 8 MiB.
inline constexpr size_t kMaxReplyBytes = 8 * 1024 * 1024;

struct TransportOptions {
  std::string address;  // dialled; a name or an IPv4 or IPv6 address
  int port = 0;         // 1 to 65535
  std::chrono::milliseconds connectTimeout{4000};
  // A connection older than this (whole seconds, from its handshake) is not
  // reused: the next call makes a new one.
  std::chrono::seconds connectionLife{30};
  TlsMaterial tls;
};

struct HttpRequest {
  std::string_view method;            // "GET", "POST", "PUT", "DELETE"
  std::string_view path;              // with its query
  const std::string* body = nullptr;  // JSON; nullptr for none
  SteadyTime deadline;                // covers connecting up to the last byte read
};

struct HttpReply {
  int status = 0;  // 0 when no status line was read
  std::string body;
  // More than kMaxReplyBytes arrived; `body` holds the first kMaxReplyBytes + 1.
  bool tooLarge = false;
};

struct Exchange {
  bool invalidRequest = false;  // the request could not be built; nothing was sent
  HttpReply reply;
  std::optional<TransportError> error;  // set when the exchange broke off
};

class Transport {
 public:
  explicit Transport(TransportOptions options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends `request` and reads the reply. Cancelling `ctx` ends the exchange
  // at once. Safe to call from several threads at the same time.
  Exchange Send(const Context& ctx, const HttpRequest& request);

  // "https://localhost:<port>".
  const std::string& base() const { return base_; }

  // Closes the idle connections; later calls open new ones.
  void CloseIdle() { pool_.CloseIdle(); }

  ConnectionPool& poolForTest() { return pool_; }

 private:
  // Sets every option of one transfer on the slot's easy handle, from a clean
  // state so that nothing of an earlier call carries over.
  void Configure(Slot& slot, const HttpRequest& request, const std::string& url,
                 const std::string& method, curl_slist* headers, void* sink,
                 char* errorText) const;

  // Constant after construction.
  const TransportOptions options_;
  const std::string base_;
  const std::string dialled_;  // "127.0.0.1:8443", "[::1]:8443"
  curl_slist* connectTo_ = nullptr;

  ConnectionPool pool_;
};

}  // namespace tarvolin::client
