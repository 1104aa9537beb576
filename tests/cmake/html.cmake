tarvolin_test(unit_html SOURCES unit/html_test.cpp
  DEPS tarvolin_html LABELS unit)
