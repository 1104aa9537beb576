tarvolin_test(unit_svg SOURCES unit/svg_test.cpp
  DEPS tarvolin_svg tarvolin_pages tarvolin_model nlohmann_json::nlohmann_json LABELS unit)
