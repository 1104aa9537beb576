# The distribution rules and the Kerberos recheck driven from Chromium through
# the console's browser mode against the simulated cluster.
# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
add_test(NAME e2e_console_distribution
  COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/console_distribution.test.mjs)
set_tests_properties(e2e_console_distribution PROPERTIES
  LABELS e2e
  ENVIRONMENT "TARVOLIN_CONSOLE=$<TARGET_FILE:tarvolin-console>;TARVOLIN_CLUSTER_SIM=$<TARGET_FILE:tarvolin-cluster-sim>"
  TIMEOUT 180)
