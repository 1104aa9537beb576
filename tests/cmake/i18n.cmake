# The language picked from the locale variables is Linux's way; Windows asks
# the system for the user's display languages.
set(I18N_TEST_SOURCES unit/i18n_test.cpp unit/i18n_plural_test.cpp)
if(NOT WIN32)
  list(APPEND I18N_TEST_SOURCES unit/i18n_linux_test.cpp)
endif()
tarvolin_test(unit_i18n SOURCES ${I18N_TEST_SOURCES}
  DEPS tarvolin_i18n tarvolin_assets nlohmann_json::nlohmann_json LABELS unit)
