// Case folding for the node search of the node grid: texts are compared in
// lower case, including the accented and Greek or Cyrillic letters that node
// names and translated labels may hold.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin::model {

// `s` without leading and trailing ASCII white space.
std::string_view TrimSpace(std::string_view s);

// `s` in lower case. UTF-8 letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic are lowered; every other byte sequence, including invalid UTF-8,
// is copied unchanged.
std::string LowerText(std::string_view s);

}  // namespace tarvolin::model
