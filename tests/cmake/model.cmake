tarvolin_test(unit_model SOURCES unit/model_test.cpp unit/ondemand_wire_test.cpp DEPS tarvolin_model LABELS unit)
