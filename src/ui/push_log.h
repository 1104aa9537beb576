// The pushes of browser mode on their way to the open pages: every entry-point
// call becomes a numbered server-sent event, kept in a bounded backlog that
// each event stream reads from its own position. A page that reconnects
// resumes after the last event it saw, and one that fell out of the backlog
// is told to reload. The browser host appends; each event stream reads.
// A page that loads a new document also gets the notices of the last
// kNoticeLife (script_json.h) before that document: those still showing on
// the page it replaces, and those made while it was loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/mutex.h"

namespace tarvolin::ui {

// One server-sent event: "id: <seq>", "event: <name>" and one "data:" line
// per line of `data`, then a blank line.
std::string FrameEvent(std::uint64_t seq, std::string_view name, std::string_view data);

class PushLog {
 public:
  struct Batch {
    std::string text;        // the bytes to send
    std::uint64_t upTo = 0;  // the last event they carry
  };

  static constexpr std::size_t kMaxEvents = 2048;
  static constexpr std::size_t kMaxBytes = 32 << 20;
  // Open streams beyond this end the oldest one: a page that reloads often
  // leaves streams behind until their next write fails.
  static constexpr std::size_t kMaxStreams = 8;

  using Clock = std::function<SteadyTime()>;

  explicit PushLog(std::size_t maxEvents = kMaxEvents, std::size_t maxBytes = kMaxBytes,
                   Clock now = std::chrono::steady_clock::now);

  // Adds an event; false once the log is closed.
  bool Append(std::string_view name, std::string_view data) EXCLUDES(mu_);
  std::uint64_t LastSeq() const EXCLUDES(mu_);

  // A document was rendered: a stream that opens without a resume position
  // starts after the events made so far (they are part of the document),
  // and first sends the recent notices among them again.
  void MarkDocument() EXCLUDES(mu_);

  // The event that opens every stream, after its retry line: its id is the
  // position the stream starts at (a call reply names the last event it
  // pushed; the page waits for that one before it settles the call).
  static constexpr std::string_view kPositionEvent = "__position";

  // Registers a stream; `lastEventId` is the browser's resume position.
  // With kMaxStreams open, the oldest one ends.
  std::uint64_t OpenStream(std::optional<std::uint64_t> lastEventId) EXCLUDES(mu_);
  // Waits until `deadline` for what the stream should send next: first a
  // retry hint, then the events after its position (or "reload" when they
  // left the backlog), or a keep-alive comment when nothing came. Nothing
  // once the log is closed.
  std::optional<Batch> Next(std::uint64_t stream, SteadyTime deadline) EXCLUDES(mu_);
  // The stream has written everything up to `upTo`.
  void Delivered(std::uint64_t stream, std::uint64_t upTo) EXCLUDES(mu_);
  void CloseStream(std::uint64_t stream) EXCLUDES(mu_);

  // Waits until every open stream has written the events up to `seq`, the
  // log closed or `deadline` passed. False on the deadline.
  bool WaitDelivered(std::uint64_t seq, SteadyTime deadline) EXCLUDES(mu_);

  // Wakes every waiter; later Appends are dropped.
  void Close() EXCLUDES(mu_);

 private:
  struct Event {
    std::uint64_t seq;
    std::string frame;
    bool notice = false;
    SteadyTime made;
  };
  struct Stream {
    std::uint64_t position;  // the last event written
    bool greeted = false;
    std::string replayed;  // notices to send again before the events after `position`
  };

  std::uint64_t FirstSeq() const REQUIRES(mu_);

  const std::size_t maxEvents_;
  const std::size_t maxBytes_;
  const Clock now_;
  mutable Mutex mu_;
  CondVar changed_{&mu_};
  std::deque<Event> events_ GUARDED_BY(mu_);
  std::size_t bytes_ GUARDED_BY(mu_) = 0;
  std::uint64_t last_ GUARDED_BY(mu_) = 0;
  std::uint64_t documentSeq_ GUARDED_BY(mu_) = 0;
  SteadyTime documentAt_ GUARDED_BY(mu_);
  std::uint64_t nextStream_ GUARDED_BY(mu_) = 1;
  std::map<std::uint64_t, Stream> streams_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace tarvolin::ui
