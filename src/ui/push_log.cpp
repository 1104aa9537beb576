/*
 * Keeps a bounded backlog of numbered server-sent-event frames and each open stream's position in
 * it. Append frames an event and trims the oldest. A stream thread calls OpenStream, then loops
 * Next to get text, writes it and calls Delivered, and calls CloseStream at the end. WaitDelivered
 * waits for every stream to pass an event, and Close ends all waiting. One mutex guards all state,
 * and one condition wakes every waiter on any change.
 */
#include "ui/push_log.h"

#include <utility>

#include "ui/script_json.h"

namespace tarvolin::ui {
namespace {

// The browser's reconnect delay in milliseconds, sent with each greeting.
constexpr std::string_view kRetry = "retry: 2000\n\n";
// A comment line, which the browser ignores.
constexpr std::string_view kKeepAlive = ":\n\n";

// A frame without its "id:" line: sending it again moves no browser's
// resume position.
std::string_view WithoutID(std::string_view frame) { return frame.substr(frame.find('\n') + 1); }

}  // namespace

std::string FrameEvent(std::uint64_t seq, std::string_view name, std::string_view data) {
  std::string out = "id: " + std::to_string(seq) + "\nevent: ";
  out.append(name).append("\n");
  // Any of CR, LF and CRLF ends a line of the stream.
  std::size_t start = 0;
  // Data "a\r\nb" gives the lines "data: a" and "data: b"; empty data still gives one empty data
  // line.
  for (;;) {
    const std::size_t end = data.find_first_of("\r\n", start);
    out.append("data: ").append(data.substr(start, end - start)).append("\n");
    if (end == std::string_view::npos) break;
    start = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  out.append("\n");
  return out;
}

PushLog::PushLog(std::size_t maxEvents, std::size_t maxBytes, Clock now)
    : maxEvents_(maxEvents), maxBytes_(maxBytes), now_(std::move(now)) {}

std::uint64_t PushLog::FirstSeq() const {
  return events_.empty() ? last_ + 1 : events_.front().seq;
}

bool PushLog::Append(std::string_view name, std::string_view data) {
  MutexLock lock(&mu_);
  if (closed_) return false;
  ++last_;
  events_.push_back({last_, FrameEvent(last_, name, data), name == kNoticeEntryPoint, now_()});
  bytes_ += events_.back().frame.size();
  // The newest frame always stays, even alone past maxBytes: with maxBytes 100, a lone 150-byte
  // frame is kept.
  while (events_.size() > maxEvents_ || (bytes_ > maxBytes_ && events_.size() > 1)) {
    bytes_ -= events_.front().frame.size();
    events_.pop_front();
  }
  changed_.SignalAll();
  return true;
}

std::uint64_t PushLog::LastSeq() const {
  MutexLock lock(&mu_);
  return last_;
}

void PushLog::MarkDocument() {
  MutexLock lock(&mu_);
  // Records where the freshly served document stands, so that a stream opened without an event id
  // starts there.
  documentSeq_ = last_;
  documentAt_ = now_();
}

std::uint64_t PushLog::OpenStream(std::optional<std::uint64_t> lastEventId) {
  MutexLock lock(&mu_);
  std::uint64_t position;
  std::string replayed;
  if (lastEventId) {
    // A position from before the backlog makes Next ask for a reload.
    position = std::min(*lastEventId, last_);
  } else if (documentSeq_ + 1 >= FirstSeq()) {
    // Every event after the document is still held, so the stream starts at the document. Notices
    // up to it, made less than kNoticeLife before the mark, are replayed without ids.
    position = documentSeq_;
    for (const Event& e : events_) {
      if (e.seq > documentSeq_) break;
      if (e.notice && e.made + kNoticeLife > documentAt_) replayed += WithoutID(e.frame);
    }
  } else {
    // Events since the document were trimmed, so the stream sees only newer ones.
    position = last_;
  }
  while (streams_.size() >= kMaxStreams) streams_.erase(streams_.begin());
  const std::uint64_t id = nextStream_++;
  streams_[id] = Stream{position, false, std::move(replayed)};
  changed_.SignalAll();
  return id;
}

std::optional<PushLog::Batch> PushLog::Next(std::uint64_t stream, SteadyTime deadline) {
  MutexLock lock(&mu_);
  for (;;) {
    if (closed_) return std::nullopt;
    auto it = streams_.find(stream);
    if (it == streams_.end()) return std::nullopt;
    Stream& s = it->second;
    if (!s.greeted) {
      // The greeting names the position the stream starts at, so that the
      // page knows which replies' pushes it already has.
      s.greeted = true;
      return Batch{std::string(kRetry) + FrameEvent(s.position, kPositionEvent, "null"),
                   s.position};
    }
    if (!s.replayed.empty()) return Batch{std::exchange(s.replayed, {}), s.position};
    if (s.position < last_) {
      // The next event needed was trimmed, so the page is told to reload.
      if (s.position + 1 < FirstSeq()) {
        return Batch{FrameEvent(last_, "reload", "null"), last_};
      }
      // Next never moves the position; until Delivered confirms upTo, the same events come again.
      Batch batch;
      // With FirstSeq 10 and position 12, the batch starts at index 3, which is event 13.
      for (auto e = events_.begin() + static_cast<std::ptrdiff_t>(s.position + 1 - FirstSeq());
           e != events_.end(); ++e) {
        batch.text += e->frame;
      }
      batch.upTo = last_;
      return batch;
    }
    if (!changed_.WaitUntil(deadline)) {
      // The stream may have been ended while this waited; look it up again.
      auto again = streams_.find(stream);
      if (closed_ || again == streams_.end()) return std::nullopt;
      // A timeout with nothing new sends a keep-alive; if an event arrived meanwhile, the loop
      // sends it instead.
      if (again->second.position >= last_) return Batch{std::string(kKeepAlive), last_};
    }
  }
}

void PushLog::Delivered(std::uint64_t stream, std::uint64_t upTo) {
  MutexLock lock(&mu_);
  auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  // Using max keeps a late confirmation of an older batch from moving the stream back.
  it->second.position = std::max(it->second.position, upTo);
  changed_.SignalAll();
}

void PushLog::CloseStream(std::uint64_t stream) {
  MutexLock lock(&mu_);
  streams_.erase(stream);
  changed_.SignalAll();
}

bool PushLog::WaitDelivered(std::uint64_t seq, SteadyTime deadline) {
  MutexLock lock(&mu_);
  for (;;) {
    if (closed_) return true;
    // With no stream open, this holds at once.
    bool all = true;
    for (const auto& [id, s] : streams_) {
      if (s.position < seq) all = false;
    }
    if (all) return true;
    if (!changed_.WaitUntil(deadline)) return false;
  }
}

void PushLog::Close() {
  MutexLock lock(&mu_);
  closed_ = true;
  changed_.SignalAll();
}

}  // namespace tarvolin::ui
