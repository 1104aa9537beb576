// What a session needs of the application that runs it: the operator's view
// state and settings, the clock, the profile's certificate, and the way to
// tell the user interface or give up the profile. The App is the real host;
// tests of the session give it a small fake, as the action manager's tests
// give it a Backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "app/event.h"
#include "base/clock.h"
#include "certificates/status.h"

namespace tarvolin::app {

class Session;

class SessionHost {
 public:
  virtual ~SessionHost() = default;

  virtual TimePoint Now() const = 0;
  // The operator's refresh setting and chosen history range.
  virtual std::chrono::milliseconds RefreshInterval() const = 0;
  virtual std::string HistoryRange() const = 0;
  // The view shown and the node whose dialog is open (0 for none).
  virtual std::string CurrentView() const = 0;
  virtual int64_t CurrentOpenNode() const = 0;
  // How long after a Kerberos recheck that asked nodes the summary is read
  // again, and how long one run of the node metrics sweep may start calls.
  virtual std::chrono::milliseconds KerberosFollowUp() const = 0;
  virtual std::chrono::milliseconds NodeSweepSlice() const = 0;

  // The certificate of the session's profile judged now: its status and the
  // reason of that status.
  virtual std::pair<certificates::Status, std::string> EvaluateProfile(const Session& sess) = 0;
  // Gives up the session's profile: it is refused by the cluster when
  // `refused`, else no longer usable. Called on one of the session's own
  // tasks; the session is stopped on another.
  virtual void LockProfile(Session* sess, bool refused, const std::string& reason) = 0;
  // Tells the user interface. Never called under a lock of the session.
  virtual void Emit(EventBody body) = 0;
};

}  // namespace tarvolin::app
