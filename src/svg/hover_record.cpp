/*
 * Builds one ordered JSON object from the chart's six lists and prints it compactly, leaving
 * non-ASCII characters unescaped.
 */
#include "svg/hover_record.h"

#include <nlohmann/json.hpp>

namespace tarvolin::svg {

std::string HoverJSON(const ChartData& data) {
  nlohmann::ordered_json rec;
  rec["x"] = data.X;
  rec["labels"] = data.Labels;
  rec["names"] = data.Names;
  rec["keys"] = data.Keys;
  rec["colors"] = data.Colors;
  rec["values"] = data.Values;
  return rec.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tarvolin::svg
