#include "ui/http_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <list>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "base/context.h"
#include "base/mutex.h"
#include "platform/socket_close.h"
#include "platform/sockets.h"
#include "ui/chunked_body.h"

namespace tarvolin::ui {
namespace {

using Clock = std::chrono::steady_clock;
using platform::IoStatus;
using platform::Socket;

// Connections the system holds until they are accepted (it caps the number
// itself). A flood of connections waits there while the connection thread
// takes them; a full queue would drop new connections, the page's own among
// them, for a second or more.
constexpr int kBacklog = 4096;
// Connections taken in one round; at the limit each ends the longest
// waiting one, so the queue empties quickly.
constexpr int kAcceptsPerRound = 1024;
constexpr std::size_t kReadChunk = 16 << 10;
// What the connection thread reads from one connection in one round, so
// that one fast peer cannot hold the others back.
constexpr std::size_t kHeadReadPerRound = 64 << 10;
constexpr std::size_t kBodyReadPerRound = 1 << 20;
// After a refusal the connection's sending side is closed and what the peer
// still sends is read and dropped for a moment, so that the refusal reaches
// it: closing with unread bytes would reset the connection and could
// discard the reply before the peer reads it.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kMaxDrain = 4 << 20;
// The longest wait of the connection thread: it looks at its deadlines at
// least this often.
constexpr auto kLongestPoll = std::chrono::milliseconds(1000);

struct StatusLine {
  int status;
  std::string_view reason;
};
constexpr StatusLine kStatusLines[] = {
    {100, "Continue"},
    {200, "OK"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {408, "Request Timeout"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
};

std::string_view Reason(int status) {
  for (const StatusLine& s : kStatusLines) {
    if (s.status == status) return s.reason;
  }
  return "Unknown";
}

// The response head; `length` absent: a chunked body follows.
std::string ResponseHead(int status, std::string_view type, std::optional<std::size_t> length,
                         const HttpFields& common, const HttpFields& own, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out.append(Reason(status)).append("\r\n");
  out.append("Content-Type: ").append(type).append("\r\n");
  if (length) {
    out.append("Content-Length: ").append(std::to_string(*length)).append("\r\n");
  } else {
    out.append("Transfer-Encoding: chunked\r\n");
  }
  for (const HttpFields* fields : {&common, &own}) {
    for (const auto& [name, value] : *fields) {
      out.append(name).append(": ").append(value).append("\r\n");
    }
  }
  if (close) out.append("Connection: close\r\n");
  out.append("\r\n");
  return out;
}

// Writes all of `data` unless the peer is gone or `deadline` passes first.
bool SendAll(Socket socket, std::string_view data, SteadyTime deadline) {
  while (!data.empty()) {
    const platform::Io io = platform::Send(socket, data.data(), data.size());
    if (io.status == IoStatus::kDone) {
      data.remove_prefix(io.bytes);
      continue;
    }
    if (io.status != IoStatus::kWouldBlock) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    platform::PollItem item{.socket = socket, .wantWrite = true};
    if (platform::PollSockets({&item, 1}, std::min(left, kLongestPoll)) < 0) return false;
  }
  return true;
}

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

HttpReply TextReply(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(text);
  return reply;
}

class HttpServer::Impl {
 public:
  Impl(platform::Listener listener, std::unique_ptr<platform::Waker> waker, HttpHandlers handlers,
       HttpLimits limits)
      : handlers_(std::move(handlers)),
        limits_(limits),
        listener_(listener),
        waker_(std::move(waker)) {}

  ~Impl() {
    Stop();
    platform::CloseSocket(listener_.socket);
  }

  std::uint16_t port() const { return listener_.port; }

  void Start(std::function<void()> ended) {
    ended_ = std::move(ended);
    loop_ = std::jthread([this] { Loop(); });
    for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { Work(); });
  }

  void Stop() EXCLUDES(mu_) {
    {
      MutexLock lock(&mu_);
      if (stopping_) return;
      stopping_ = true;
      // Writers blocked on these wake with an error; their owners close them.
      for (Socket s : busy_) platform::ShutdownSocket(s);
      jobsChanged_.SignalAll();
    }
    waker_->Wake();
    if (loop_.joinable()) loop_.join();
    for (std::jthread& w : workers_) {
      if (w.joinable()) w.join();
    }
    std::list<Stream> streams;
    std::vector<std::pair<Socket, std::string>> returned;
    {
      MutexLock lock(&mu_);
      streams.swap(streams_);
      returned.swap(returned_);
    }
    // Each stream's handler returns once its writes fail or its source ends.
    for (Stream& s : streams) {
      if (s.thread.joinable()) s.thread.join();
    }
    for (auto& [socket, rest] : returned) platform::CloseSocket(socket);
  }

 private:
  // A connection the connection thread holds.
  struct Conn {
    enum class Phase { kHead, kBody, kDrain };
    Socket socket;
    Phase phase = Phase::kHead;
    std::string in;        // received and not yet used
    SteadyTime since;      // the start of its current wait: the longest waiting goes first
    SteadyTime deadline;
    HttpHead head;
    HttpRoute route = HttpRoute::kNotFound;
    std::size_t length = 0;  // of the body, unless it is chunked
    std::optional<ChunkedBody> chunked;
    std::string body;  // a chunked body decoded so far
    std::size_t drained = 0;
    bool gone = false;  // closed or handed on: dropped at the end of the round
  };
  struct Job {
    Socket socket;
    HttpHead head;
    std::string body;
    std::string rest;  // bytes after the body: the start of the next request
  };
  struct Stream {
    std::jthread thread;
    bool done = false;
  };
  class Sink;

  bool Stopping() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    return stopping_;
  }

  // ---- The connection thread ----

  void Loop() EXCLUDES(mu_) {
    std::vector<platform::PollItem> items;
    bool failed = false;
    for (;;) {
      std::vector<std::pair<Socket, std::string>> returned;
      {
        MutexLock lock(&mu_);
        if (stopping_) break;
        returned.swap(returned_);
      }
      for (auto& [socket, rest] : returned) Adopt(socket, std::move(rest));
      Compact();

      items.clear();
      items.push_back({.socket = waker_->socket(), .wantRead = true});
      items.push_back({.socket = listener_.socket, .wantRead = true});
      SteadyTime wake = Clock::now() + kLongestPoll;
      for (const auto& c : conns_) {
        items.push_back({.socket = c->socket, .wantRead = true});
        wake = std::min(wake, c->deadline);
      }
      const auto timeout = std::max(
          std::chrono::milliseconds(0),
          std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()));
      if (platform::PollSockets(items, timeout) < 0) {
        failed = true;
        break;
      }
      if (items[0].readable) waker_->Drain();
      const std::size_t polled = conns_.size();
      for (std::size_t i = 0; i < polled; ++i) {
        const platform::PollItem& item = items[i + 2];
        if (!conns_[i]->gone && (item.readable || item.broken)) Read(*conns_[i]);
      }
      if (items[1].readable) Accept();
      Expire();
      Compact();
    }
    for (auto& c : conns_) {
      if (!c->gone) platform::CloseSocket(c->socket);
    }
    conns_.clear();
    if (failed && ended_) ended_();
  }

  std::size_t Live() const {
    return static_cast<std::size_t>(
        std::count_if(conns_.begin(), conns_.end(), [](const auto& c) { return !c->gone; }));
  }

  void Close(Conn& c) {
    platform::CloseSocket(c.socket);
    c.gone = true;
    c.in = std::string();
    c.body = std::string();
  }

  // Ends the connection that has waited longest, to make room; one whose
  // head was admitted only when no other is left.
  bool Evict() {
    Conn* oldest = nullptr;
    const auto rank = [](const Conn& c) { return c.phase == Conn::Phase::kBody; };
    for (auto& c : conns_) {
      if (c->gone) continue;
      if (oldest == nullptr ||
          std::pair(rank(*c), c->since) < std::pair(rank(*oldest), oldest->since)) {
        oldest = c.get();
      }
    }
    if (oldest == nullptr) return false;
    Close(*oldest);
    return true;
  }

  void Accept() {
    std::size_t live = Live();
    for (int i = 0; i < kAcceptsPerRound; ++i) {
      bool full = false;
      Socket s = platform::AcceptTcp(listener_.socket, &full);
      if (s == platform::kNoSocket) {
        // Out of descriptors: make room for the next round.
        if (full) Evict();
        return;
      }
      if (live >= limits_.maxConnections && Evict()) --live;
      Adopt(s, std::string());
      ++live;
      // Keeps the search for the longest waiting one short.
      if (i % 64 == 63) Compact();
    }
  }

  // Takes `socket` as ready for a request whose first bytes are `rest`.
  void Adopt(Socket socket, std::string rest) {
    auto c = std::make_unique<Conn>();
    c->socket = socket;
    c->since = Clock::now();
    c->deadline = c->since + limits_.headTime;
    c->in = std::move(rest);
    conns_.push_back(std::move(c));
    if (!conns_.back()->in.empty()) Process(*conns_.back());
  }

  void Compact() {
    std::erase_if(conns_, [](const auto& c) { return c->gone; });
  }

  void Read(Conn& c) {
    char buffer[kReadChunk];
    std::size_t budget = c.phase == Conn::Phase::kBody ? kBodyReadPerRound : kHeadReadPerRound;
    while (!c.gone && budget > 0) {
      const platform::Io io = platform::Receive(c.socket, buffer, sizeof buffer);
      if (io.status == IoStatus::kWouldBlock) return;
      if (io.status != IoStatus::kDone) return Close(c);
      budget -= std::min(budget, io.bytes);
      if (c.phase == Conn::Phase::kDrain) {
        c.drained += io.bytes;
        if (c.drained > kMaxDrain) Close(c);
        continue;
      }
      c.in.append(buffer, io.bytes);
      Process(c);
    }
  }

  void Process(Conn& c) {
    if (c.phase == Conn::Phase::kHead) {
      const HeadFound found = FindHead(c.in, limits_.head);
      switch (found.scan) {
        case HeadScan::kMore:
          return;
        case HeadScan::kLineTooLong:
          return Refuse(c, 414, "request line too long");
        case HeadScan::kTooLarge:
          return Refuse(c, 431, "request head too large");
        case HeadScan::kTooManyFields:
          return Refuse(c, 431, "too many header fields");
        case HeadScan::kComplete:
          break;
      }
      Result<HttpHead> head = ParseHead(std::string_view(c.in).substr(0, found.size));
      if (!head) return Refuse(c, 400, "bad request: " + head.error().message());
      c.in.erase(0, found.size);
      if (!handlers_.admit(*head)) return Refuse(c, 403, "forbidden");
      c.route = handlers_.route(*head);
      if (c.route == HttpRoute::kNotFound) return Refuse(c, 404, "not found");
      const BodyFraming body = FrameBody(*head, limits_.maxBody);
      switch (body.kind) {
        case BodyKind::kUnsupported:
          return Refuse(c, 501, "transfer coding not supported");
        case BodyKind::kTooLarge:
          return Refuse(c, 413, "request body too large");
        case BodyKind::kBad:
          return Refuse(c, 400, "bad request: malformed Content-Length");
        case BodyKind::kChunked:
          c.chunked.emplace(limits_.maxBody);
          break;
        case BodyKind::kLength:
          c.length = body.length;
          break;
      }
      c.head = std::move(*head);
      c.phase = Conn::Phase::kBody;
      c.deadline = Clock::now() + limits_.bodyTime;
      const std::string* expect = c.head.Field("expect");
      if (expect != nullptr && Lowered(*expect) == "100-continue" &&
          (c.chunked || c.in.size() < c.length)) {
        constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)platform::Send(c.socket, kContinue.data(), kContinue.size());
      }
    }
    if (c.phase != Conn::Phase::kBody) return;
    if (!c.chunked) {
      if (c.in.size() < c.length) return;
      std::string body = c.in.substr(0, c.length);
      c.in.erase(0, c.length);
      return Dispatch(c, std::move(body));
    }
    switch (c.chunked->Feed(c.in, c.body)) {
      case ChunkedBody::State::kMore:
        return;
      case ChunkedBody::State::kTooLarge:
        return Refuse(c, 413, "request body too large");
      case ChunkedBody::State::kBad:
        return Refuse(c, 400, "bad request: malformed chunked body");
      case ChunkedBody::State::kDone:
        return Dispatch(c, std::exchange(c.body, std::string()));
    }
  }

  // Answers `status` with `text`, then closes the connection.
  void Refuse(Conn& c, int status, std::string_view text) {
    std::string reply =
        ResponseHead(status, "text/plain; charset=utf-8", text.size(), handlers_.fields, {}, true);
    reply.append(text);
    // Small enough for any socket's buffer; a peer that has not made room
    // for it gets nothing.
    const platform::Io io = platform::Send(c.socket, reply.data(), reply.size());
    if (io.status != IoStatus::kDone || io.bytes != reply.size()) return Close(c);
    platform::EndSending(c.socket);
    c.phase = Conn::Phase::kDrain;
    c.in = std::string();
    c.body = std::string();
    c.deadline = Clock::now() + kDrainTime;
  }

  // The request is whole, `c.in` holds what followed it: on to a worker or
  // a stream thread.
  void Dispatch(Conn& c, std::string body) EXCLUDES(mu_) {
    Job job{c.socket, std::move(c.head), std::move(body), std::move(c.in)};
    std::list<Stream> finished;
    bool stopping = false;
    bool taken = false;
    {
      MutexLock lock(&mu_);
      stopping = stopping_;
      if (stopping) {
        // Stop shut the busy connections down already; this one ends below.
      } else if (c.route == HttpRoute::kEvents) {
        for (auto it = streams_.begin(); it != streams_.end();) {
          const auto next = std::next(it);
          if (it->done) finished.splice(finished.end(), streams_, it);
          it = next;
        }
        if (streams_.size() < limits_.maxStreams) {
          busy_.insert(c.socket);
          streams_.emplace_back();
          const auto it = std::prev(streams_.end());
          // The entry stays until its thread set `done` and was joined.
          it->thread = std::jthread([this, it, job = std::move(job)]() mutable { Serve(job, it); });
          taken = true;
        }
      } else if (jobs_.size() < limits_.maxQueued) {
        busy_.insert(c.socket);
        jobs_.push_back(std::move(job));
        jobsChanged_.Signal();
        taken = true;
      }
    }
    // Joined outside the lock: a finishing stream takes it to say it is done.
    for (Stream& s : finished) s.thread.join();
    if (stopping) return Close(c);
    if (!taken) {
      return Refuse(c, 503, c.route == HttpRoute::kEvents ? "too many event streams" : "busy");
    }
    c.gone = true;
    c.in = std::string();
    c.body = std::string();
  }

  // Closes idle connections and those whose request or refusal is overdue.
  void Expire() {
    const SteadyTime now = Clock::now();
    for (auto& c : conns_) {
      if (c->gone || now < c->deadline) continue;
      if (c->phase == Conn::Phase::kDrain || (c->phase == Conn::Phase::kHead && c->in.empty())) {
        Close(*c);
      } else {
        Refuse(*c, 408, "request timeout");
      }
    }
  }

  // ---- Workers ----

  void Work() EXCLUDES(mu_) {
    for (;;) {
      Job job;
      {
        MutexLock lock(&mu_);
        while (jobs_.empty() && !stopping_) jobsChanged_.Wait();
        if (stopping_) {
          for (Job& j : jobs_) {
            busy_.erase(j.socket);
            platform::CloseSocket(j.socket);
          }
          jobs_.clear();
          return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      HttpReply reply = handlers_.call(job.head, std::move(job.body));
      const bool keep = job.head.KeepAlive();
      std::string out = ResponseHead(reply.status, reply.contentType, reply.body.size(),
                                     handlers_.fields, reply.fields, !keep);
      out += reply.body;
      const bool sent = SendAll(job.socket, out, Clock::now() + limits_.writeTime);
      bool kept = false;
      {
        MutexLock lock(&mu_);
        busy_.erase(job.socket);
        if (sent && keep && !stopping_) {
          returned_.emplace_back(job.socket, std::move(job.rest));
          kept = true;
        }
      }
      if (kept) {
        waker_->Wake();
      } else {
        platform::CloseSocket(job.socket);
      }
    }
  }

  // ---- Stream threads ----

  void Serve(Job& job, std::list<Stream>::iterator self) EXCLUDES(mu_);

  const HttpHandlers handlers_;
  const HttpLimits limits_;
  const platform::Listener listener_;
  const std::unique_ptr<platform::Waker> waker_;
  std::function<void()> ended_;  // set before the threads start

  // The connection thread's own.
  std::vector<std::unique_ptr<Conn>> conns_;

  Mutex mu_;
  CondVar jobsChanged_{&mu_};
  bool stopping_ GUARDED_BY(mu_) = false;
  std::deque<Job> jobs_ GUARDED_BY(mu_);
  // Connections workers hand back for their next request, with its first bytes.
  std::vector<std::pair<Socket, std::string>> returned_ GUARDED_BY(mu_);
  // Connections a worker or a stream thread writes to; Stop shuts them down.
  std::set<Socket> busy_ GUARDED_BY(mu_);
  std::list<Stream> streams_ GUARDED_BY(mu_);

  std::jthread loop_;
  std::vector<std::jthread> workers_;
};

class HttpServer::Impl::Sink final : public StreamSink {
 public:
  Sink(Impl& server, Socket socket) : server_(server), socket_(socket) {}

  bool Write(std::string_view data) override {
    if (server_.Stopping()) return false;
    if (data.empty()) return true;
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string chunk(size, static_cast<std::size_t>(n));
    chunk.append(data).append("\r\n");
    return SendAll(socket_, chunk, Clock::now() + server_.limits_.writeTime);
  }

 private:
  Impl& server_;
  const Socket socket_;
};

void HttpServer::Impl::Serve(Job& job, std::list<Stream>::iterator self) {
  const std::string head =
      ResponseHead(200, handlers_.eventsType, std::nullopt, handlers_.fields, {}, true);
  if (SendAll(job.socket, head, Clock::now() + limits_.writeTime)) {
    Sink sink(*this, job.socket);
    handlers_.events(job.head, sink);
    constexpr std::string_view kLastChunk = "0\r\n\r\n";
    if (!Stopping()) (void)SendAll(job.socket, kLastChunk, Clock::now() + limits_.writeTime);
  }
  MutexLock lock(&mu_);
  busy_.erase(job.socket);
  platform::CloseSocket(job.socket);
  self->done = true;
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() = default;

Result<std::unique_ptr<HttpServer>> HttpServer::Listen(std::string_view host, std::uint16_t port,
                                                       HttpHandlers handlers, HttpLimits limits) {
  Result<platform::Listener> listener = platform::ListenTcp(host, port, kBacklog);
  if (!listener) return Fail(listener.error());
  Result<std::unique_ptr<platform::Waker>> waker = platform::Waker::Create();
  if (!waker) {
    platform::CloseSocket(listener->socket);
    return Fail(waker.error());
  }
  return std::unique_ptr<HttpServer>(new HttpServer(
      std::make_unique<Impl>(*listener, std::move(*waker), std::move(handlers), limits)));
}

std::uint16_t HttpServer::port() const { return impl_->port(); }

void HttpServer::Start(std::function<void()> ended) { impl_->Start(std::move(ended)); }

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace tarvolin::ui
