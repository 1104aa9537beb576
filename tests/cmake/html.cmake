tarvolin_test(unit_html SOURCES unit/html_test.cpp
  DEPS tarvolin_html LABELS unit)
tarvolin_test(unit_html_diff SOURCES unit/html_diff_test.cpp
  DEPS tarvolin_html LABELS unit)
