# What every reader of the console does when a FIFO, a folder or a device
# stands where it expects a file (Linux: the test makes FIFOs and forks).
if(NOT WIN32)
  tarvolin_test(unit_file_kinds SOURCES unit/file_kinds_test.cpp
    DEPS tarvolin_entry tarvolin_app tarvolin_vault tarvolin_actions tarvolin_logs LABELS unit)
endif()
