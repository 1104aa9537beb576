// The colours of chart series: ten fixed entries used in order and repeated
// from the start after the tenth. Charts paint their series with them and the
// telemetry legend its swatches, so strokes and inline styles only ever carry
// the program's own colours.
#pragma once

#include <array>
#include <cstddef>

#include "html/names.h"

namespace tarvolin::svg {

inline constexpr std::array<html::Color, 10> kPalette = {
    "#1c84c6", "#1ab394", "#f8ac59", "#23c6c8", "#ed5565",
    "#5b8fb9", "#6cc4ad", "#c9a36b", "#7fb7c4", "#c97b84",
};

// The palette entry of a series position (position modulo 10).
html::Color ColorAt(size_t position);

}  // namespace tarvolin::svg
