// One labelled fact of a key/value list: the node detail dialog's sections
// and the Kerberos alert's facts. The value knows when it is missing, so the
// list shows the "not available" text with the class "na", never a blank.
#pragma once

#include <string>

#include "pages/val.h"

namespace tarvolin::pages {

struct DetailRow {
  std::string Label;
  ::tarvolin::pages::Val Val;

  bool operator==(const DetailRow&) const = default;
};

}  // namespace tarvolin::pages
