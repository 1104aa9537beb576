tarvolin_test(unit_model SOURCES unit/model_test.cpp DEPS tarvolin_model LABELS unit)
