#include "logs/logger.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/utf8_path.h"
#include "logs/record_format.h"
#include "logs/redact.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace tarvolin::logs {
namespace {

constexpr std::string_view kCurrentName = "console.log";

// Generation 0 is console.log, generation n is console.n.log.
std::filesystem::path Generation(const std::filesystem::path& dir, int n) {
  if (n == 0) return dir / kCurrentName;
  return dir / ("console." + std::to_string(n) + ".log");
}

bool IsLogFileName(std::string_view name) {
  return name.size() >= 11 && name.starts_with("console") && name.ends_with(".log");
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    default: return "error";
  }
}

Logger::Logger(std::filesystem::path dir, Level threshold)
    : dir_(std::move(dir)), level_(threshold), now_(SystemNow) {}

Logger::~Logger() {
  MutexLock lock(&mu_);
  (void)CloseSink();
}

Result<std::shared_ptr<Logger>> Logger::New(const std::filesystem::path& dir, Level threshold) {
  std::shared_ptr<Logger> logger(new Logger(dir, threshold));
  MutexLock lock(&logger->mu_);
  if (dir.empty()) {
    logger->sink_ = Sink::Stderr;
    return logger;
  }
  if (auto made = platform::MakeOwnerDirs(dir); !made) return std::unexpected(made.error());
  if (auto opened = logger->Open(); !opened) return std::unexpected(opened.error());
  return logger;
}

std::shared_ptr<Logger> Logger::Discard() {
  std::shared_ptr<Logger> logger(new Logger({}, Level::Info));
  MutexLock lock(&logger->mu_);
  logger->sink_ = Sink::Discard;
  return logger;
}

Result<void> Logger::Open() {
  const std::filesystem::path path = dir_ / kCurrentName;
  // Only a regular file of the user's own is opened, owner-only: a FIFO in
  // its place would hold the console at start until something read from it,
  // a link would have records appended to (and the modes of) whatever it
  // points at.
  Result<std::FILE*> opened = platform::OpenAppendStream(path);
  if (!opened) return Fail(opened.error());
  std::FILE* f = *opened;
  // Unbuffered, so each record reaches the file in one write call.
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec) {
    std::fclose(f);
    return Fail(tarvolin::Error("stat " + path.string() + ": " + ec.message()));
  }
  file_ = f;
  sink_ = Sink::File;
  size_ = static_cast<std::int64_t>(length);
  return {};
}

Result<void> Logger::CloseSink() {
  const Sink was = sink_;
  sink_ = Sink::None;
  if (was != Sink::File) return {};
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    return Fail(tarvolin::Error("close " + (dir_ / kCurrentName).string() + ": " +
                                std::generic_category().message(errno)));
  }
  return {};
}

void Logger::Rotate() {
  (void)CloseSink();
  // Generations shift up to the first missing one; only when all are there
  // is the oldest deleted. A rotation cut short by a crash leaves a gap, and
  // the next one closes it instead of dropping a file while fewer than
  // kMaxFiles are kept. Errors are ignored: a missing file is normal.
  int hole = 1;
  std::error_code ec;
  while (hole < kMaxFiles && std::filesystem::exists(Generation(dir_, hole), ec)) ++hole;
  if (hole == kMaxFiles) {
    --hole;
    (void)platform::RemoveFile(Generation(dir_, hole));
  }
  for (int n = hole - 1; n >= 0; --n) {
    (void)platform::RenameFile(Generation(dir_, n), Generation(dir_, n + 1));
  }
  if (!Open()) {
    sink_ = Sink::Stderr;
    size_ = 0;
  }
}

void Logger::Write(Level level, std::string_view msg, std::span<const LogField> keysAndValues) {
  MutexLock lock(&mu_);
  if (level < level_ || sink_ == Sink::None || sink_ == Sink::Discard) return;

  std::string& line = line_;
  line.clear();
  line.append("ts=");
  const TimePoint now = now_();
  AppendTimestamp(line, now, platform::LocalUtcOffset(now));
  line.append(" level=");
  line.append(LevelName(level));
  line.append(" msg=");
  text_.assign(msg);
  RedactInPlace(text_);
  AppendQuoted(line, text_);
  for (size_t i = 0; i < keysAndValues.size(); i += 2) {
    text_.clear();
    keysAndValues[i].AppendTo(text_);
    line.push_back(' ');
    AppendCleanKey(line, text_);
    line.push_back('=');
    if (i + 1 == keysAndValues.size()) {
      line.append("(missing)");
    } else if (IsSensitiveKey(text_)) {
      line.append("\"[redacted]\"");
    } else {
      text_.clear();
      keysAndValues[i + 1].AppendTo(text_);
      RedactInPlace(text_);
      AppendQuoted(line, text_);
    }
  }
  line.push_back('\n');

  const auto length = static_cast<std::int64_t>(line.size());
  if (!dir_.empty() && size_ > 0 && size_ + length > maxBytes_) Rotate();
  std::FILE* out = sink_ == Sink::File ? file_ : stderr;
  size_ += static_cast<std::int64_t>(std::fwrite(line.data(), 1, line.size(), out));
}

void Logger::SetLevel(Level level) {
  MutexLock lock(&mu_);
  level_ = level;
}

Result<void> Logger::Close() {
  MutexLock lock(&mu_);
  return CloseSink();
}

std::vector<std::filesystem::path> Logger::LogFiles() const {
  std::vector<std::filesystem::path> files;
  if (dir_.empty()) return files;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir_, ec);
  if (ec) return {};
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return {};
    if (IsLogFileName(PathToUtf8(it->path().filename()))) files.push_back(it->path());
  }
  if (ec) return {};
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.native() < b.native(); });
  return files;
}

void Logger::SetClockForTest(Clock now) {
  MutexLock lock(&mu_);
  now_ = std::move(now);
}

void Logger::SetMaxBytesForTest(std::int64_t maxBytes) {
  MutexLock lock(&mu_);
  maxBytes_ = maxBytes;
}

}  // namespace tarvolin::logs
