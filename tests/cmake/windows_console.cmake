# The Windows console under Wine: in browser mode, driven by Chromium against
# the Linux simulator, and without a WebView2 Runtime: only in the
# cross-build. TARVOLIN_LINUX_SIM names the
# Linux build's simulator program (scripts/test-windows builds it).
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()
set(TARVOLIN_LINUX_SIM "" CACHE FILEPATH "the Linux simulator program for the Windows console's test")
if(TARVOLIN_LINUX_SIM)
  add_test(NAME e2e_windows_console
    COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/console_windows.test.mjs)
  set_tests_properties(e2e_windows_console PROPERTIES
    LABELS windows_e2e
    ENVIRONMENT "TARVOLIN_CONSOLE=$<TARGET_FILE:tarvolin-console>;TARVOLIN_CONSOLE_RUNNER=${CMAKE_CROSSCOMPILING_EMULATOR};TARVOLIN_CLUSTER_SIM=${TARVOLIN_LINUX_SIM}"
    TIMEOUT 300)
endif()

# The window-failed path: Wine has no WebView2 Runtime. A cross-built helper
# answers the error box.
add_executable(answer_error_box e2e/answer_error_box.cpp)
target_link_options(answer_error_box PRIVATE -municode)
target_link_libraries(answer_error_box PRIVATE user32)
add_test(NAME e2e_windows_window_missing
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_window_missing.sh $<TARGET_FILE:tarvolin-console>
          $<TARGET_FILE:answer_error_box> ${CMAKE_SOURCE_DIR}/web/locales)
set_tests_properties(e2e_windows_window_missing PROPERTIES
  LABELS windows_e2e
  ENVIRONMENT "WINELOADER=${CMAKE_CROSSCOMPILING_EMULATOR}"
  TIMEOUT 300)
