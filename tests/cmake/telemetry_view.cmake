tarvolin_test(unit_telemetry_view SOURCES unit/telemetry_view_test.cpp
  DEPS tarvolin_pages nlohmann_json::nlohmann_json LABELS unit)
