# Start-up without a window: options, folders, passwords, -inspect.
if(TARGET tarvolin_issuer)
  tarvolin_test(unit_entry SOURCES unit/entry_test.cpp
    DEPS tarvolin_entry tarvolin_issuer LABELS unit)
endif()
