// The check at start of who may use the console's folders and its vault key.
// Others who can read or write there could read the log, plant links or swap
// the key; the App narrows each one to its owner before it reads or writes
// anything there, and says so in the log.
#pragma once

#include <string_view>
#include <vector>

#include "platform/private_path.h"

namespace tarvolin::logs {
class Logger;
}  // namespace tarvolin::logs

namespace tarvolin::app {

inline constexpr std::string_view kMsgNarrowed = "other users had access; narrowed to the owner";
inline constexpr std::string_view kMsgNotPrivate = "cannot keep private";

// Narrows each of `paths` to its owner (see platform::KeepPrivate), in order;
// empty paths are skipped. Each one that others could use is a warning with
// "path", "mode" (what others had) and "now"; each one that cannot be kept
// private (another user's, a link where a file belongs, a failure) is an
// error with "path" and "error". Nothing found logs nothing.
void KeepPrivate(const std::vector<platform::PrivatePath>& paths, logs::Logger& log);

}  // namespace tarvolin::app
