// The cost of one log record (format, redact, write to a file) against
// writing the same finished line with one fwrite: what the logger adds on
// top of the system call; and the scrubbing of a text full of secrets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "logs/logger.h"
#include "logs/redact.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of its own, removed at the end.
class BenchDir {
 public:
  BenchDir() : path_(fs::temp_directory_path() / ("tarvolin-bench-" + std::to_string(std::random_device()()))) {
    fs::create_directories(path_);
  }
  ~BenchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void LogRecord(tarvolin::logs::Logger& logger) {
  logger.Info("refresh failing", "node", "proxy-03", "target", "10.20.30.40:8443", "attempt", 3, "elapsed",
              1500ms, "status", 503, "error", "read tcp 10.0.0.5:51234: connection reset by peer");
}

void BM_LoggerInfoSixPairs(benchmark::State& state) {
  BenchDir dir;
  auto logger = *tarvolin::logs::Logger::New(dir.path());
  for (auto _ : state) LogRecord(*logger);
  (void)logger->Close();
}
BENCHMARK(BM_LoggerInfoSixPairs);

// A cluster's error text that names secrets in several shapes, through every
// shape of the scrubber.
void BM_RedactErrorWithSecrets(benchmark::State& state) {
  const std::string text =
      R"(upstream said 401: {"error": "invalid_client", "client_secret": "Zx9k2Q\"a", )"
      R"("tokens": ["t1", "t2"]} for /oauth?access_token=ya29.a0Af&state=1; Password is hunter2)";
  for (auto _ : state) benchmark::DoNotOptimize(tarvolin::logs::Redact(text));
}
BENCHMARK(BM_RedactErrorWithSecrets);

void BM_FwriteFinishedLine(benchmark::State& state) {
  BenchDir dir;
  {
    auto probe = *tarvolin::logs::Logger::New(dir.path() / "probe");
    LogRecord(*probe);
  }
  std::ifstream in(dir.path() / "probe" / "console.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string line = text.str();

  const fs::path path = dir.path() / "plain.log";
  std::FILE* f = std::fopen(path.c_str(), "ab");
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::int64_t size = 0;
  for (auto _ : state) {
    size += static_cast<std::int64_t>(std::fwrite(line.data(), 1, line.size(), f));
    // Start over at the logger's rotation size, so both files stay as large.
    if (size > tarvolin::logs::Logger::kMaxBytes) {
      fs::resize_file(path, 0);
      size = 0;
    }
  }
  std::fclose(f);
  state.counters["line_bytes"] = static_cast<double>(line.size());
}
BENCHMARK(BM_FwriteFinishedLine);

}  // namespace
