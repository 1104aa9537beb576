// The verdict on an access certificate: whether the console may use it, and
// the English text of each verdict as the import view and the vault know it.
#pragma once

#include <optional>
#include <string_view>

namespace tarvolin::certificates {

enum class Status {
  kOK,                 // "ok": usable, 14 days or more left
  kExpiringSoon,       // "expiring_soon": usable, less than 14 days left
  kExpired,            // "expired": past its end date, or not valid yet
  kUnreadable,         // "unreadable": the file or the key pair could not be read
  kNoMetadata,         // "no_metadata": the metadata extension is missing or incomplete
  kWrongConsole,       // "wrong_console": the rights are not exactly the single right "HA"
  kNoAuthority,        // "no_authority": no authority in the bundle signed the certificate
  kRejectedByCluster,  // "rejected_by_cluster": set by the application, never here
};

// "ok", "expiring_soon", ... (the translation key is "cert." + this text).
std::string_view StatusText(Status status);
std::optional<Status> ParseStatus(std::string_view text);

// True for "ok" and "expiring_soon" only.
bool Usable(Status status);

}  // namespace tarvolin::certificates
