tarvolin_test(unit_import_confirm SOURCES unit/import_confirm_test.cpp
  DEPS tarvolin_pages LABELS unit)
