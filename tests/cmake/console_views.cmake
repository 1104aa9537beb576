# The console's views in Chromium (Playwright) against the simulated cluster,
# in browser mode: navigation, telemetry, node dialog, events, IT charter and
# missing features in one file, the request stream in another, what the
# operator sees as laid out (colours, gaps, padding) in a third, the node
# table's sorting and filtering in a fourth. node's test
# runner starts the real programs named in the environment.
# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(CONSOLE_VIEWS_ENV
  "TARVOLIN_CONSOLE=$<TARGET_FILE:tarvolin-console>"
  "TARVOLIN_CLUSTER_SIM=$<TARGET_FILE:tarvolin-cluster-sim>")

foreach(file console_views console_views_requests console_looks console_node_table)
  add_test(NAME e2e_${file}
    COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${file}.test.mjs)
  set_tests_properties(e2e_${file} PROPERTIES
    LABELS e2e ENVIRONMENT "${CONSOLE_VIEWS_ENV}" TIMEOUT 300)
endforeach()
