/*
 * Builds the messages of classified failures and prefixes messages of existing errors.
 */
#include "base/error.h"

namespace tarvolin {

std::string ClassifiedError::Text() const {
  // An empty label gives, say, "request failed on host:port: timeout".
  std::string text = What.empty() ? "request" : What;
  text += " failed on ";
  text += Target;
  text += ": ";
  text += Cause;
  return text;
}

Error::Error(ClassifiedError classified)
    : message_(classified.Text()), classified_(std::move(classified)) {}

Error Error::Wrap(std::string_view prefix) const {
  Error wrapped = *this;
  wrapped.message_ = std::string(prefix) + ": " + message_;
  return wrapped;
}

}  // namespace tarvolin
