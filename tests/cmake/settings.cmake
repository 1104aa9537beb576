tarvolin_test(unit_settings SOURCES unit/settings_test.cpp DEPS tarvolin_app LABELS unit)
