tarvolin_test(unit_kerberos SOURCES unit/kerberos_test.cpp
  DEPS tarvolin_pages LABELS unit)
