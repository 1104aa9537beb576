// The action journal: one JSON line per node action that reached an end, so
// that operators can see later who did what to which node and what the
// cluster showed afterwards. The node action manager appends; the action log
// view reads the most recent records. The file is only ever appended to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"

namespace tarvolin::actions {

// One line of the journal. The JSON keys are the field names, in this order.
struct Record {
  std::string ID;             // random UUID of the record, from NewID
  std::string ProfileID;      // profile (certificate ID) the console used
  std::string ClusterName;
  int64_t NodeID = 0;
  std::string NodeName;       // the node's name when the action was prepared
  std::string Action;         // "drain", "disable", "enable", "out_of_service", "leave_ad_emergency"
  std::string WindowsUser;    // account running the console
  std::string CertUsername;   // account of the certificate on the cluster
  std::string PreviousState;
  std::string ExpectedState;
  std::string ObservedState;  // state last observed when the action ended
  std::string Outcome;        // "confirmed", "unconfirmed", "refused", "failed", "cancelled"
  std::string Error;          // left out of the line when empty
  TimePoint StartedAt;        // when the confirmation was opened
  TimePoint EndedAt;

  bool operator==(const Record&) const = default;
};

// A random RFC 4122 version 4 UUID in lower-case hex, from the system's
// secure random source. Fails only when that source does.
Result<std::string> NewID();

// The record as its journal line, without the line feed: keys in field order,
// "<", ">" and "&" escaped as \u003c, \u003e and \u0026, times in RFC 3339
// local time.
std::string EncodeRecord(const Record& record);

// Ends a text that FitRecord shortened, followed by the length of the whole
// text and " bytes]".
inline constexpr std::string_view kShortenedMark = " \xE2\x80\xA6 [shortened from ";

// `record` with its longest texts cut and marked (kShortenedMark) so that its
// line takes at most `maxLine` bytes; texts that fit stay whole. A record
// that fits comes back unchanged.
Record FitRecord(Record record, size_t maxLine);

// Reads one journal line; any valid JSON object with fields of the right
// types decodes, unknown keys are ignored, missing ones stay empty.
Result<Record> DecodeRecord(std::string_view line);

class Log {
 public:
  // Lines longer than this (line feed excluded) stop a Read.
  static constexpr size_t kMaxLine = 1 << 20;

  // What Read found: records newest first, and the error that stopped the
  // reading early, if any (the records gathered before it are kept).
  struct ReadResult {
    std::vector<Record> Records;
    std::optional<tarvolin::Error> Err;
  };

  // Of a larger file Read scans only the end: it is drawn for the newest
  // records, and a journal of years must not take minutes to draw.
  static constexpr uint64_t kMaxScanned = uint64_t{256} << 20;

  // `maxScanned` is kMaxScanned but in tests.
  explicit Log(std::filesystem::path path, uint64_t maxScanned = kMaxScanned)
      : path_(std::move(path)), maxScanned_(maxScanned) {}
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Adds one line at the end of the file, creating the folder (owner only)
  // and the file (0600) when missing. A record longer than kMaxLine is
  // shortened by FitRecord first.
  Result<void> Append(const Record& record) EXCLUDES(mu_);

  // The newest `n` records (all when n <= 0), newest first. A missing file is
  // an empty journal; lines that do not decode are skipped. Only a regular
  // file is read, and of it only what it held when opened and at most its
  // last maxScanned bytes; when that cut off records that were asked for,
  // Err says so.
  ReadResult Read(int n) EXCLUDES(mu_);

 private:
  // Serialises appends and reads of this console; the file is opened and
  // closed by each call.
  Mutex mu_;
  const std::filesystem::path path_;  // Constant after construction.
  const uint64_t maxScanned_;         // Constant after construction.
};

// A journal for the file at `path`, shared by the application and the node
// action managers of its sessions.
inline std::shared_ptr<Log> NewLog(std::filesystem::path path) {
  return std::make_shared<Log>(std::move(path));
}

}  // namespace tarvolin::actions
