# Start-up without a window: options, folders, passwords, -inspect.
# Taking permissions away and filling a small disk are Linux's own.
if(WIN32)
  set(TARVOLIN_ENTRY_TESTS unit/entry_test.cpp)
else()
  set(TARVOLIN_ENTRY_TESTS unit/entry_test.cpp unit/entry_linux_test.cpp)
endif()
if(TARGET tarvolin_issuer)
  tarvolin_test(unit_entry SOURCES ${TARVOLIN_ENTRY_TESTS}
    DEPS tarvolin_entry tarvolin_issuer LABELS unit)
endif()
