tarvolin_test(unit_svg_chart SOURCES unit/svg_chart_test.cpp
  DEPS tarvolin_svg tarvolin_pages nlohmann_json::nlohmann_json LABELS unit)
