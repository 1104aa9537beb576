tarvolin_test(unit_i18n SOURCES unit/i18n_test.cpp
  DEPS tarvolin_i18n tarvolin_assets nlohmann_json::nlohmann_json LABELS unit)
