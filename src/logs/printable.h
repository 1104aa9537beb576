// Which characters a quoted log value shows as they are: letters, marks,
// numbers, punctuation, symbols and the ASCII space. Everything else is
// written as an escape so a log line stays one readable line.
#pragma once

namespace tarvolin::logs {

bool IsPrintable(char32_t c);

}  // namespace tarvolin::logs
