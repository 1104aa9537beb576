/*
 * Looks up one feature name in the session's feature list.
 */
#include "model/session.h"

#include <algorithm>

namespace tarvolin::model {

bool Session::HasFeature(std::string_view name) const {
  // Exact, case-sensitive comparison; a repeated name changes nothing.
  return std::ranges::find(Features, name) != Features.end();
}

}  // namespace tarvolin::model
