/*
 * Recomputes a bundle's date verdict and reason from its client certificate, leaving verdicts set
 * during loading untouched.
 */
#include "certificates/bundle.h"

#include <cstdio>

namespace tarvolin::certificates {

namespace {

// YYYY-MM-DD in UTC, the time zone of parsed certificates.
std::string DateOf(TimePoint t) {
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace

certificates::Status Bundle::Evaluate(TimePoint now) {
  // Only the three date statuses are recomputed, so a bundle moves among ok, expiring and expired
  // over time but never leaves a loading verdict.
  switch (Status) {
    case Status::kUnreadable:
    case Status::kNoMetadata:
    case Status::kNoAuthority:
    case Status::kWrongConsole:
    case Status::kRejectedByCluster:
      return Status;
    case Status::kOK:
    case Status::kExpiringSoon:
    case Status::kExpired:
      break;
  }
  if (!Leaf) {
    Status = Status::kUnreadable;
    Reason = std::string(kReasonPairUnreadable);
    return Status;
  }
  if (now > Leaf->NotAfter) {
    Status = Status::kExpired;
    Reason = std::string(kReasonExpiredPrefix) + DateOf(Leaf->NotAfter);
  } else if (now < Leaf->NotBefore) {
    // A certificate that is not yet valid is also reported as expired, with its own reason.
    Status = Status::kExpired;
    Reason = std::string(kReasonNotYetValid);
  } else if (Leaf->NotAfter - now < kExpiringSoonWindow) {
    Status = Status::kExpiringSoon;
    Reason = std::string(kReasonExpiringPrefix) + DateOf(Leaf->NotAfter);
  } else {
    Status = Status::kOK;
    Reason.clear();
  }
  return Status;
}

TimePoint Bundle::NotAfter() const { return Leaf ? Leaf->NotAfter : TimePoint{}; }

}  // namespace tarvolin::certificates
