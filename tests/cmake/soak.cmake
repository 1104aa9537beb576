# The checks of the soak run on made-up inputs; scripts/soak runs the soak
# itself (scripts/test soak).
# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
add_test(NAME soak_checks
  COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/soak_checks.test.mjs)
set_tests_properties(soak_checks PROPERTIES LABELS e2e TIMEOUT 60)
