# The goal table of report.py, checked on small result files with the tests
# (the programs of bench/ only report).
if(TARVOLIN_BUILD_TESTS)
  add_test(NAME bench_report COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/report_test.py)
endif()
