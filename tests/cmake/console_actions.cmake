# The operator's way through the console: importing a certificate, the node
# action confirmations, the journal and the lock, in Chromium against the
# real programs (browser mode), and as a smoke in the desktop window under
# Xvfb with the real App and Controller over an in-process simulated cluster.
# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
add_test(NAME e2e_console_actions
  COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/console_actions.test.mjs)
set_tests_properties(e2e_console_actions PROPERTIES
  LABELS e2e
  ENVIRONMENT "TARVOLIN_CONSOLE=$<TARGET_FILE:tarvolin-console>;TARVOLIN_CLUSTER_SIM=$<TARGET_FILE:tarvolin-cluster-sim>"
  TIMEOUT 180)

if(TARVOLIN_BUILD_GUI AND TARGET tarvolin_sim AND TARGET tarvolin_issuer)
  pkg_check_modules(WINDOW_FLOW_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  add_executable(e2e_console_window_flow e2e/console_window_flow_test.cpp)
  target_include_directories(e2e_console_window_flow PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(e2e_console_window_flow PRIVATE tarvolin_ui tarvolin_sim tarvolin_issuer
    tarvolin_test_support PkgConfig::WINDOW_FLOW_WEBKIT GTest::gtest GTest::gtest_main)
  # GTK and WebKit keep process-lifetime allocations that the leak checker
  # would report; the address checks stay on.
  add_test(NAME e2e_console_window_flow
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-on-display
            $<TARGET_FILE:e2e_console_window_flow>)
  set_tests_properties(e2e_console_window_flow PROPERTIES
    LABELS e2e
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;GTK_USE_PORTAL=0;NO_AT_BRIDGE=1;GSETTINGS_BACKEND=memory"
    TIMEOUT 120)
endif()
