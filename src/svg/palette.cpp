/*
 * Maps a series position to its palette colour, wrapping around after the last entry.
 */
#include "svg/palette.h"

namespace tarvolin::svg {

html::Color ColorAt(size_t position) { return kPalette[position % kPalette.size()]; }

}  // namespace tarvolin::svg
