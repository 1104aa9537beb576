/*
 * Derives deadline-bounded child contexts, and cancel scopes that stop whenever their parent
 * stops.
 */
#include "base/context.h"

namespace tarvolin {

Context Context::WithTimeout(std::chrono::steady_clock::duration timeout) const {
  SteadyTime candidate = std::chrono::steady_clock::now() + timeout;
  // An earlier existing deadline wins over the new one.
  if (deadline_ && *deadline_ < candidate) candidate = *deadline_;
  return Context(token_, candidate);
}

CancelScope::CancelScope(const Context& parent) : deadline_(parent.deadline()) {
  link_.emplace(parent.token(), Forward{&source_});
}

}  // namespace tarvolin
