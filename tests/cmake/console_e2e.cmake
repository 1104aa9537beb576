# The whole console against the simulated cluster: browser mode driven by
# Chromium (Playwright), and the desktop window on an Xvfb display, with one
# more run where no display is there at all. node's test runner starts the
# real programs named in the environment.
# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(CONSOLE_E2E_ENV
  "TARVOLIN_CONSOLE=$<TARGET_FILE:tarvolin-console>"
  "TARVOLIN_CLUSTER_SIM=$<TARGET_FILE:tarvolin-cluster-sim>")

add_test(NAME e2e_console_browser
  COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/console_browser.test.mjs)
set_tests_properties(e2e_console_browser PROPERTIES
  LABELS e2e ENVIRONMENT "${CONSOLE_E2E_ENV}" TIMEOUT 120)

if(TARVOLIN_BUILD_GUI)
  # GTK and WebKit keep process-lifetime allocations that the leak checker
  # would report at exit; the address checks stay on.
  add_test(NAME e2e_console_window
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-on-display
            node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/console_window.test.mjs)
  set_tests_properties(e2e_console_window PROPERTIES
    LABELS e2e
    ENVIRONMENT "${CONSOLE_E2E_ENV};ASAN_OPTIONS=detect_leaks=0;GTK_USE_PORTAL=0;NO_AT_BRIDGE=1;GSETTINGS_BACKEND=memory"
    TIMEOUT 120)
endif()
