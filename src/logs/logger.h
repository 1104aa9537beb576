// The console's one diagnostic output: levelled key=value records, one line
// each, secrets scrubbed before anything is written, kept in a log folder
// that rotates at 5 MiB over five files. One Logger serves the whole process
// and every call is safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "logs/log_value.h"

namespace tarvolin::logs {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// "debug", "info", "warn", "error"; any other value prints as "error".
std::string_view LevelName(Level level);

class Logger {
 public:
  static constexpr std::int64_t kMaxBytes = 5 * 1024 * 1024;
  static constexpr int kMaxFiles = 5;

  // A logger writing to "console.log" in `dir`, which is created (0700) with
  // its parents. An empty `dir` writes to standard error and never rotates.
  // A link at "console.log" fails the call (and a later rotation falls back
  // to standard error): the log is never written through one.
  static Result<std::shared_ptr<Logger>> New(const std::filesystem::path& dir,
                                             Level threshold = Level::Info);

  // A logger whose sink discards everything: what callers hold where they
  // have no log, so that no caller ever holds a null logger.
  static std::shared_ptr<Logger> Discard();

  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes one record: the message, then alternating keys and values of any
  // type with a text form. An odd-length list gives the last key the value
  // "(missing)". Values of sensitive keys are never formatted.
  template <class... Args>
  void Debug(std::string_view msg, const Args&... keysAndValues) {
    Write(Level::Debug, msg, std::array<LogField, sizeof...(Args)>{LogField(keysAndValues)...});
  }
  template <class... Args>
  void Info(std::string_view msg, const Args&... keysAndValues) {
    Write(Level::Info, msg, std::array<LogField, sizeof...(Args)>{LogField(keysAndValues)...});
  }
  template <class... Args>
  void Warn(std::string_view msg, const Args&... keysAndValues) {
    Write(Level::Warn, msg, std::array<LogField, sizeof...(Args)>{LogField(keysAndValues)...});
  }
  template <class... Args>
  void Error(std::string_view msg, const Args&... keysAndValues) {
    Write(Level::Error, msg, std::array<LogField, sizeof...(Args)>{LogField(keysAndValues)...});
  }

  // Records below `level` are dropped from now on.
  void SetLevel(Level level) EXCLUDES(mu_);

  // The log folder; empty when the logger writes to standard error.
  const std::filesystem::path& Dir() const { return dir_; }

  // Closes the sink. Later records are dropped silently.
  Result<void> Close() EXCLUDES(mu_);

  // Every "console*.log" in the folder as full paths in ascending byte
  // order (console.1.log .. console.4.log, then console.log). Empty for a
  // standard-error logger or when the folder cannot be read.
  std::vector<std::filesystem::path> LogFiles() const;

  // Test hooks: the source of record times and the rotation threshold.
  void SetClockForTest(Clock now) EXCLUDES(mu_);
  void SetMaxBytesForTest(std::int64_t maxBytes) EXCLUDES(mu_);

 private:
  enum class Sink { None, File, Stderr, Discard };

  Logger(std::filesystem::path dir, Level threshold);

  void Write(Level level, std::string_view msg, std::span<const LogField> keysAndValues)
      EXCLUDES(mu_);
  Result<void> Open() REQUIRES(mu_);
  void Rotate() REQUIRES(mu_);
  Result<void> CloseSink() REQUIRES(mu_);

  const std::filesystem::path dir_;  // Constant after construction.
  Mutex mu_;
  Sink sink_ GUARDED_BY(mu_) = Sink::None;
  std::FILE* file_ GUARDED_BY(mu_) = nullptr;  // Set when sink_ is Sink::File.
  std::int64_t size_ GUARDED_BY(mu_) = 0;      // Length at open plus bytes written since.
  std::int64_t maxBytes_ GUARDED_BY(mu_) = kMaxBytes;
  Level level_ GUARDED_BY(mu_);
  Clock now_ GUARDED_BY(mu_);
  std::string line_ GUARDED_BY(mu_);  // Reused to build each record.
  std::string text_ GUARDED_BY(mu_);  // Reused for each key's and value's text.
};

}  // namespace tarvolin::logs
