/*
 * Keeps the profile list as one sealed file and keeps a vault it cannot read out of the way. Load
 * reads at most kMaxVaultBytes, opens the seal with the protector and decodes the JSON. Each
 * failure goes through setAside, which records an UnreadableVault and tries moveAside to a dated
 * name. That record is the state Load and Save share: Load clears it on entry, and Save retries
 * the move while the record says the file was not moved. Save then encodes, seals, checks the size
 * against the same cap and replaces the file through a temporary one.
 */
#include "vault/store.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "base/utf8_path.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace tarvolin::vault {
namespace {

constexpr std::string_view kMsgUnreadable = "vault unreadable, starting empty";
constexpr std::string_view kMsgForeign = "vault cannot be opened for this user, starting empty";
constexpr std::string_view kMsgDamaged = "vault content damaged, starting empty";
constexpr std::string_view kMsgNotMoved =
    "unreadable vault cannot be moved aside; no profile is stored until it is";
constexpr std::string_view kMsgMovedLater = "unreadable vault moved aside";
// Names tried beside the vault within one second before giving up.
constexpr int kMaxAsideNames = 100;

// A name in the vault's folder that nothing holds yet.
std::filesystem::path TempPath(const std::filesystem::path& dir) {
  std::random_device rd;
  std::filesystem::path tmp;
  std::error_code ec;
  do {
    // The device's draw is shifted into the high half and a second draw fills the low half of a
    // 64-bit number. symlink_status does not follow links, so a dangling link also counts as a
    // taken name.
    const uint64_t n = (static_cast<uint64_t>(rd()) << 32) | rd();
    tmp = dir / (".profiles-" + std::to_string(n) + ".tmp");
  } while (std::filesystem::exists(std::filesystem::symlink_status(tmp, ec)));
  return tmp;
}

// "20260305-140709": `t` in local time, for the name of a vault moved aside.
std::string Stamp(TimePoint t) {
  using namespace std::chrono;
  // The offset is added before the split into day and time of day, so both come out local. For
  // example, 13:07:09 UTC with an offset of one hour gives the time part 140709.
  const auto local = floor<seconds>(t) + platform::LocalUtcOffset(t);
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> hms(local - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return text;
}

}  // namespace

// A null protector or log is replaced here, so protector_ and log_ are never null afterwards.
Store::Store(const std::filesystem::path& configDir, std::shared_ptr<const Protector> protector,
             std::shared_ptr<logs::Logger> log)
    : path_(configDir / kFileName),
      protector_(protector ? std::move(protector) : platform::UserProtector()),
      log_(log ? std::move(log) : logs::Logger::Discard()) {}

Data Store::Load() {
  // This is cleared first, so a successful Load or a missing file reports no unreadable vault from
  // an earlier call.
  unreadable_.reset();
  Result<std::string> sealed = platform::ReadFile(path_, kMaxVaultBytes);
  if (!sealed) {
    // Only a missing file counts as an empty vault without a warning. Any other read error,
    // including a file over the size cap, is set aside.
    if (sealed.error().Is(platform::ErrFileNotFound)) return Data{};
    setAside(kMsgUnreadable, sealed.error().message(), ErrorText::kLogged);
    return Data{};
  }
  Result<std::string> plain = protector_->Open(*sealed);
  if (!plain) {
    setAside(kMsgForeign, plain.error().message(), ErrorText::kLogged);
    return Data{};
  }
  Result<Data> data = DecodeData(*plain);
  if (!data) {
    // The decoder's message may quote the plain content, which holds the
    // certificates' passwords: it stays out of the log.
    setAside(kMsgDamaged, std::string(kReasonDamaged), ErrorText::kNotLogged);
    return Data{};
  }
  return std::move(*data);
}

void Store::setAside(std::string_view msg, std::string reason, ErrorText errorText) {
  // KeptAs starts as the vault's own path and Moved as false. moveAside overwrites both only when
  // a rename succeeds, so a failed move leaves the record saying the file is still in place.
  unreadable_ = UnreadableVault{std::move(reason), path_, false};
  const Result<void> moved = moveAside();
  const std::string& why = unreadable_->Reason;
  if (moved && errorText == ErrorText::kLogged) {
    log_->Warn(msg, "path", path_, "error", why, "kept_as", unreadable_->KeptAs);
  } else if (moved) {
    log_->Warn(msg, "path", path_, "kept_as", unreadable_->KeptAs);
  } else {
    if (errorText == ErrorText::kLogged) {
      log_->Warn(msg, "path", path_, "error", why);
    } else {
      log_->Warn(msg, "path", path_);
    }
    log_->Error(kMsgNotMoved, "path", path_, "error", moved.error());
  }
}

Result<void> Store::moveAside() {
  const std::filesystem::path dir = path_.parent_path();
  // The stamp is taken once, so all candidate names share one second: the base name first, then
  // "-2" up to "-100". Only a name that already exists moves on to the next one. Any other error
  // ends the search at once.
  const std::string base = std::string(kFileName) + ".unreadable-" + Stamp(SystemNow());
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    const std::filesystem::path to = dir / (n == 1 ? base : base + "-" + std::to_string(n));
    Result<void> moved = platform::MoveAside(path_, to);
    if (moved) {
      unreadable_->KeptAs = to;
      unreadable_->Moved = true;
      return {};
    }
    if (!moved.error().Is(platform::ErrFileExists)) return moved;
  }
  return Fail("no free name beside " + PathToUtf8(path_) + " to keep it");
}

Result<void> Store::Save(const Data& data) {
  if (unreadable_ && !unreadable_->Moved) {
    // The unreadable vault still sits at path_, so it is moved now. Success logs the new name and
    // lets the write go ahead.
    if (Result<void> moved = moveAside(); moved) {
      log_->Warn(kMsgMovedLater, "path", path_, "kept_as", unreadable_->KeptAs);
    } else if (moved.error().Is(platform::ErrFileNotFound)) {
      // Someone took it away meanwhile: there is nothing left to keep.
      unreadable_.reset();
    } else {
      return Fail(std::string(kErrKept) + ": " + moved.error().message());
    }
  }
  Result<std::string> json = EncodeData(data);
  if (!json) return Fail(json.error());
  Result<std::string> sealed = protector_->Seal(*json);
  if (!sealed) return Fail(sealed.error());
  // A vault that Load would refuse is never written.
  if (sealed->size() > kMaxVaultBytes) {
    return Fail("the vault would hold " + std::to_string(sealed->size()) + " bytes, more than " +
                std::to_string(kMaxVaultBytes));
  }
  // When the vault path has no folder part, dir is empty and the temporary file is made in ".",
  // beside the vault, so the rename stays within one folder.
  const std::filesystem::path dir = path_.parent_path();
  if (Result<void> made = platform::MakeOwnerDirs(dir); !made) return made;
  // ReplaceFile writes, flushes and closes the temporary file, renames it
  // over the vault, and removes it on any failure.
  return platform::ReplaceFile(path_, TempPath(dir.empty() ? "." : dir), *sealed);
}

}  // namespace tarvolin::vault
