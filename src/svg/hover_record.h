// The hover record a line chart embeds for the page script: where each
// sample time sits on the chart, its time label, and every series' value at
// that time already formatted, so hovering needs no call to the program.
#pragma once

#include <string>
#include <vector>

namespace tarvolin::svg {

struct ChartData {
  std::vector<double> X;                         // "x": view-box x of each sample time
  std::vector<std::string> Labels;               // "labels": the time of each sample
  std::vector<std::string> Names;                // "names": one per series
  std::vector<std::string> Keys;                 // "keys": one per series
  std::vector<std::string> Colors;               // "colors": one per series
  std::vector<std::vector<std::string>> Values;  // "values": per sample time, one text per series
};

// The record as JSON with its keys in the order above. Text that is not valid
// UTF-8 is written with replacement characters instead of failing.
std::string HoverJSON(const ChartData& data);

}  // namespace tarvolin::svg
