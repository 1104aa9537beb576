# Hardening of the console's page: the simulator's hostile mode (every free
# text of the cluster carries markup, script and layout payloads) checked
# record by record, the whole console against it in Chromium, and the
# boundary of the page in browser mode (no leaving, no windows or frames, no
# inline handlers, no calls from any other document or origin), and no
# certificate file left on disk however the console ends during an import.
tarvolin_test(unit_sim_hostile SOURCES unit/sim_hostile_test.cpp
  DEPS tarvolin_sim tarvolin_model LABELS unit)

# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(CONSOLE_HARDENING_ENV
  "TARVOLIN_CONSOLE=$<TARGET_FILE:tarvolin-console>"
  "TARVOLIN_CLUSTER_SIM=$<TARGET_FILE:tarvolin-cluster-sim>")
foreach(name hostile boundary key_material)
  add_test(NAME e2e_console_${name}
    COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/console_${name}.test.mjs)
  set_tests_properties(e2e_console_${name} PROPERTIES
    LABELS e2e ENVIRONMENT "${CONSOLE_HARDENING_ENV}" TIMEOUT 180)
endforeach()
