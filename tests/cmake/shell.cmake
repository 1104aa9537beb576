tarvolin_test(unit_shell SOURCES unit/shell_test.cpp
  DEPS tarvolin_pages LABELS unit)
