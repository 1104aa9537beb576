// Browser mode's HTTP/1.1 server. Every local account can reach its port, so
// a connection must cost little until its request is known to be allowed:
// one thread accepts every connection and reads every request head (and,
// once the head was admitted, its body) with one poll over all of them,
// within limits of size, count and time; a small pool of workers answers the
// calls, and event streams run on threads of their own, a bounded number of
// them, so that no stream ever takes a worker. Used by browser_host.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ui/http_head.h"

namespace tarvolin::ui {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  HttpFields fields;  // besides the server's own
};

// A plain-text reply.
HttpReply TextReply(int status, std::string text);

// Where an event stream writes, after the server sent its response head.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Sends `data` as one chunk; false once the peer is gone, a write stalled
  // past its limit or the server is stopping.
  virtual bool Write(std::string_view data) = 0;
};

enum class HttpRoute {
  kNotFound,  // answered 404 without reading the body
  kCall,      // HttpHandlers::call on a worker
  kEvents,    // HttpHandlers::events on a stream thread
};

struct HttpHandlers {
  // Whether a request may go on, from its head alone, before any of its body
  // is read; a refused one is answered 403 "forbidden" and its connection
  // closed. On the connection thread: it must not block.
  std::function<bool(const HttpHead&)> admit;
  // What serves an admitted request; on the connection thread too.
  std::function<HttpRoute(const HttpHead&)> route;
  // Answers a kCall request with its whole body, on a worker.
  std::function<HttpReply(const HttpHead&, std::string body)> call;
  // Serves a kEvents request until it returns, on a stream thread.
  std::function<void(const HttpHead&, StreamSink&)> events;
  std::string eventsType = "text/event-stream";
  // Sent with every response.
  HttpFields fields;
};

struct HttpLimits {
  HeadLimits head;
  std::size_t maxBody = 1 << 20;
  // Connections the connection thread holds (reading heads or bodies, idle
  // between requests, or closing after a refusal); at the limit a new one
  // ends the one that has waited longest.
  std::size_t maxConnections = 256;
  // From the moment a connection is ready for a request (accepted, or its
  // last reply sent) to the end of that request's head; this also closes
  // idle kept-alive connections.
  std::chrono::milliseconds headTime{5000};
  // From the end of an admitted head to the end of its body.
  std::chrono::milliseconds bodyTime{20000};
  // How long a reply or an event may take to be written.
  std::chrono::milliseconds writeTime{10000};
  int workers = 4;
  std::size_t maxQueued = 64;  // calls waiting for a worker; beyond: 503
  std::size_t maxStreams = 16;  // event streams open at once; beyond: 503
};

class HttpServer {
 public:
  // Listens on `host` (an IP literal) and `port` (0 picks one); serves
  // nothing before Start.
  static Result<std::unique_ptr<HttpServer>> Listen(std::string_view host, std::uint16_t port,
                                                    HttpHandlers handlers, HttpLimits limits = {});
  ~HttpServer();  // Stop
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;

  // Starts the threads. `ended` is called, on the connection thread, when
  // serving ends for any reason but Stop.
  void Start(std::function<void()> ended);

  // Stops accepting, closes every connection (streams' writes fail from
  // here on) and joins every thread once its handler returned. Queued calls
  // are dropped unanswered.
  void Stop();

  class Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvolin::ui
