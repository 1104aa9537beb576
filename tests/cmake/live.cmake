tarvolin_test(unit_live SOURCES unit/live_test.cpp DEPS tarvolin_live LABELS unit)
