tarvolin_test(unit_distribution_view SOURCES unit/distribution_view_test.cpp
  DEPS tarvolin_pages LABELS unit)
