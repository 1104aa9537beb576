/*
 * Tells whether a RequestFilters value sets no filter at all.
 */
#include "model/requests.h"

namespace tarvolin::model {

bool RequestFilters::IsZero() const {
  return Node.empty() && Client.empty() && User.empty() && Site.empty() && Status.empty();
}

}  // namespace tarvolin::model
