// Text folding for the searches of the console: the node search compares
// texts after full Unicode case folding and trims Unicode white space, so that
// "ÉTÉ" finds "été", "STRASSE" finds "Straße" and a pasted no-break space
// does not hide every node.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin::model {

// `s` without leading and trailing white space (Unicode's White_Space, such as
// the no-break space, not only ASCII's). Invalid UTF-8 is no space.
std::string_view TrimSpace(std::string_view s);

// `s` after full Unicode case folding: two texts that differ only in case
// fold to the same text ("Straße", "STRASSE" and "strasse" all give
// "strasse"). Bytes that are not well-formed UTF-8 are copied unchanged.
std::string FoldCase(std::string_view s);

// `s` in lower case. UTF-8 letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic are lowered; every other byte sequence, including invalid UTF-8,
// is copied unchanged. For texts that the page script matches with its own
// lower-casing, which does not fold "ß" to "ss".
std::string LowerText(std::string_view s);

}  // namespace tarvolin::model
