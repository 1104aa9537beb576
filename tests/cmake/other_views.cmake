tarvolin_test(unit_other_views SOURCES unit/other_views_test.cpp
  DEPS tarvolin_pages LABELS unit)
