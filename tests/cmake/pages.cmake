tarvolin_test(unit_format SOURCES unit/format_test.cpp
  DEPS tarvolin_pages LABELS unit)
tarvolin_test(unit_pages SOURCES unit/pages_test.cpp
  DEPS tarvolin_pages nlohmann_json::nlohmann_json LABELS unit)
