/*
 * Derives display copies, status-tagged errors and start choices from profiles without any shared
 * state. A profile's status lets the entry's cluster rejection override the bundle's, and
 * usability, the view and the start pick all go through it. Errors of unusable certificates encode
 * their status by which of a fixed set of sentinel ids they carry, so AsNotUsable recovers it by
 * testing each id.
 */
#include "app/profiles.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace tarvolin::app {
namespace {

// One sentinel per certificate status, so that the error carries its status
// without a field of its own.
constexpr size_t kStatusCount = 8;
const std::array<ErrorId, kStatusCount> kNotUsableIds = {{
    {"not usable: ok"},
    {"not usable: expiring_soon"},
    {"not usable: expired"},
    {"not usable: unreadable"},
    {"not usable: no_metadata"},
    {"not usable: wrong_console"},
    {"not usable: no_authority"},
    {"not usable: rejected_by_cluster"},
}};
// Fails the build unless kRejectedByCluster's index plus one equals the table size, so the table's
// rows line up with the enum by index.
static_assert(static_cast<size_t>(certificates::Status::kRejectedByCluster) + 1 == kStatusCount);

}  // namespace

certificates::Status Profile::Status() const {
  if (Entry.RejectedByCluster) return certificates::Status::kRejectedByCluster;
  return Bundle.Status;
}

bool Profile::Usable() const { return certificates::Usable(Status()); }

std::string ClusterText(const certificates::Metadata& meta) { return meta.Display(); }

ProfileView ViewOf(const Profile& profile, bool active) {
  ProfileView v;
  v.ID = profile.Entry.ID;
  v.FileName = profile.Entry.Source.FileName;
  const certificates::Metadata& meta = profile.Bundle.Meta;
  if (!meta.ServerAddress.empty()) {
    v.Display = ClusterText(meta);
    v.Address = meta.ServerAddress;
    v.Port = meta.ServerPort;
    v.Username = meta.Username;
  }
  v.Status = profile.Status();
  v.Reason = profile.Entry.RejectedByCluster ? std::string(kReasonRejectedByCluster)
                                             : profile.Bundle.Reason;
  v.NotAfter = profile.Bundle.NotAfter();
  v.LastUsed = profile.Entry.LastUsed;
  v.Active = active;
  return v;
}

Error ErrNotUsable(certificates::Status status, std::string reason) {
  const auto i = static_cast<size_t>(status);
  // A status outside the table falls back to the unreadable sentinel at index 3, so at() cannot
  // throw; e.g. a cast value of 12 yields "not usable: unreadable".
  return Error(kNotUsableIds.at(i < kStatusCount ? i : 3), std::move(reason));
}

std::optional<NotUsable> AsNotUsable(const Error& err) {
  // The matching sentinel's index is cast back to the status, which relies on the table's rows
  // following the enum order.
  for (size_t i = 0; i < kStatusCount; ++i) {
    if (err.Is(kNotUsableIds[i])) {
      return NotUsable{static_cast<certificates::Status>(i), err.message()};
    }
  }
  return std::nullopt;
}

std::optional<size_t> PickStartProfile(const std::vector<Profile>& profiles,
                                       std::string_view lastProfileID) {
  if (!lastProfileID.empty()) {
    for (size_t i = 0; i < profiles.size(); ++i) {
      if (profiles[i].Entry.ID == lastProfileID && profiles[i].Usable()) return i;
    }
  }
  std::optional<size_t> best;
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (!profiles[i].Usable()) continue;
    // Strict > keeps the earlier index on equal times; e.g. usable profiles with LastUsed 5, 9, 9
    // pick index 1.
    if (!best || profiles[i].Entry.LastUsed > profiles[*best].Entry.LastUsed) best = i;
  }
  return best;
}

std::vector<size_t> MostRecentFirst(const std::vector<Profile>& profiles) {
  std::vector<size_t> order(profiles.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The index breaks ties, which keeps the sort stable without the
  // temporary buffer of std::stable_sort.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const TimePoint ta = profiles[a].Entry.LastUsed;
    const TimePoint tb = profiles[b].Entry.LastUsed;
    return ta != tb ? ta > tb : a < b;
  });
  return order;
}

}  // namespace tarvolin::app
