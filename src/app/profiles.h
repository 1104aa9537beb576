// Imported access certificates as the application holds them: a profile is a
// vault entry with its loaded certificate. Here are the display copy that the
// views show, the error of a certificate that cannot be used, and the choice
// of the profile to open at start. The App keeps the list; these helpers are
// pure so that the rules can be tested on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "certificates/bundle.h"
#include "certificates/status.h"
#include "vault/data.h"

namespace tarvolin::app {

// The reason shown for a certificate that the cluster refused.
inline constexpr std::string_view kReasonRejectedByCluster =
    "the cluster refused this certificate (revoked, expired, or replaced); import a new one";

struct Profile {
  vault::Entry Entry;
  certificates::Bundle Bundle;
  // Identifies this profile object for its whole life in the list; a profile
  // replaced by a new import gets a new serial. Sessions refer to it.
  uint64_t Serial = 0;

  // "rejected_by_cluster" when the entry carries the mark, else the bundle's.
  certificates::Status Status() const;
  // The status is "ok" or "expiring_soon".
  bool Usable() const;
};

// The display copy of a profile.
struct ProfileView {
  std::string ID;
  std::string FileName;
  std::string Display;   // "user@address:port"; empty without a server address
  std::string Address;   // empty without a server address
  int Port = 0;          // 0 without a server address
  std::string Username;  // empty without a server address
  certificates::Status Status = certificates::Status::kUnreadable;
  std::string Reason;
  TimePoint NotAfter;  // end of the client certificate; TimePoint{} without one
  TimePoint LastUsed;
  bool Active = false;  // the profile of the active session

  bool operator==(const ProfileView&) const = default;
};

ProfileView ViewOf(const Profile& profile, bool active);

// "user@address:port" of a certificate's metadata.
std::string ClusterText(const certificates::Metadata& meta);

// The error of a certificate that cannot be used: its message is the reason
// alone; AsNotUsable gives back the status with it.
struct NotUsable {
  certificates::Status Status;
  std::string Reason;
};
Error ErrNotUsable(certificates::Status status, std::string reason);
std::optional<NotUsable> AsNotUsable(const Error& err);

// The profile to open at start, by index: the last active one when it is
// usable, else the usable one used most recently (the earlier in the list on
// equal times), else none. Uses the stored statuses.
std::optional<size_t> PickStartProfile(const std::vector<Profile>& profiles,
                                       std::string_view lastProfileID);

// Indexes of `profiles` by descending last use; equal times keep list order.
std::vector<size_t> MostRecentFirst(const std::vector<Profile>& profiles);

}  // namespace tarvolin::app
