# The window hosts. Unit tests need neither a window nor a browser; browser
# mode is driven by Chromium (Playwright) over a fixture server with a fake
# controller; the desktop window runs under Xvfb.
tarvolin_test(unit_ui_hosts SOURCES unit/ui_hosts_test.cpp unit/window_core_test.cpp unit/http_head_test.cpp
  DEPS tarvolin_ui_hosts LABELS unit)

# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()

add_library(e2e_hosts_fixture STATIC e2e/hosts_fixture.cpp)
target_link_libraries(e2e_hosts_fixture PUBLIC tarvolin_web tarvolin_ui_hosts)
target_include_directories(e2e_hosts_fixture PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)

add_executable(e2e_browser_fixture e2e/browser_fixture.cpp)
target_link_libraries(e2e_browser_fixture PRIVATE e2e_hosts_fixture)
add_test(NAME e2e_browser_host
  COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser_host.test.mjs)
set_tests_properties(e2e_browser_host PROPERTIES
  LABELS e2e
  ENVIRONMENT "BROWSER_FIXTURE=$<TARGET_FILE:e2e_browser_fixture>"
  TIMEOUT 300)
# The same server under load from other local processes: no browser needed.
# It measures the server's resident memory after a flood, so AddressSanitizer
# must not hold freed blocks back in its quarantine (hundreds of MiB by
# default); its other checks stay as the suite runs them.
add_test(NAME e2e_browser_host_load
  COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser_host_load.test.mjs)
set_tests_properties(e2e_browser_host_load PROPERTIES
  LABELS e2e
  ENVIRONMENT "BROWSER_FIXTURE=$<TARGET_FILE:e2e_browser_fixture>;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=0"
  TIMEOUT 180)

if(TARVOLIN_BUILD_GUI)
  pkg_check_modules(HOSTS_TEST_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  # One program, two runs: on an Xvfb display, and with no display at all.
  add_executable(e2e_window_host e2e/window_host_test.cpp)
  target_link_libraries(e2e_window_host PRIVATE e2e_hosts_fixture tarvolin_test_support
    PkgConfig::HOSTS_TEST_WEBKIT GTest::gtest GTest::gtest_main)
  # GTK and WebKit keep process-lifetime allocations that the leak checker
  # would report; the address checks stay on.
  set(WINDOW_TEST_ENV "ASAN_OPTIONS=detect_leaks=0" "GTK_USE_PORTAL=0" "NO_AT_BRIDGE=1"
      "GSETTINGS_BACKEND=memory")
  add_test(NAME e2e_window_host
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-on-display
            $<TARGET_FILE:e2e_window_host> --gtest_filter=-WindowHostWithoutDisplayTest.*)
  add_test(NAME e2e_window_host_no_display
    COMMAND env -u DISPLAY -u WAYLAND_DISPLAY
            $<TARGET_FILE:e2e_window_host> --gtest_filter=WindowHostWithoutDisplayTest.*)
  set_tests_properties(e2e_window_host e2e_window_host_no_display PROPERTIES
    LABELS e2e ENVIRONMENT "${WINDOW_TEST_ENV}" TIMEOUT 300)
endif()
