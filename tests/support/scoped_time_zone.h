// Sets the process time zone (TZ) for the life of a scope and restores the
// previous one after, so tests of local-time texts do not depend on the
// machine's zone.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/file_access.h"

namespace tarvolin::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    SetEnv("TZ", tz);
    ReloadTimeZone();
  }
  ~ScopedTimeZone() {
    SetEnv("TZ", old_ ? old_->c_str() : nullptr);
    ReloadTimeZone();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// Central European time: +01:00 in winter, +02:00 in summer.
class CentralEuropeanTime : public ScopedTimeZone {
 public:
  CentralEuropeanTime() : ScopedTimeZone("CET-1CEST,M3.5.0,M10.5.0/3") {}
};

}  // namespace tarvolin::testing
