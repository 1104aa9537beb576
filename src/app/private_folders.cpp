/*
 * Narrows each non-empty path through the platform call in list order, logging an error when that
 * fails and a warning with the old and new mode when it narrowed anything.
 */
#include "app/private_folders.h"

#include "logs/logger.h"

namespace tarvolin::app {

void KeepPrivate(const std::vector<platform::PrivatePath>& paths, logs::Logger& log) {
  for (const platform::PrivatePath& p : paths) {
    if (p.Path.empty()) continue;
    Result<std::optional<platform::Narrowed>> kept = platform::KeepPrivate(p);
    if (!kept) {
      log.Error(kMsgNotPrivate, "path", p.Path, "error", kept.error());
    } else if (*kept) {
      log.Warn(kMsgNarrowed, "path", p.Path, "mode", (*kept)->Was, "now", (*kept)->Now);
    }
  }
}

}  // namespace tarvolin::app
