tarvolin_test(unit_logs SOURCES unit/logs_test.cpp DEPS tarvolin_logs LABELS unit)
