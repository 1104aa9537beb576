tarvolin_test(unit_web SOURCES unit/web_test.cpp
  DEPS tarvolin_web tarvolin_assets LABELS unit)

# The Linux programs in Chromium and under Xvfb; a cross-build has its own
# (windows_console.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()

# The page script and styles in Chromium: a program prints shells rendered from
# hand-made snapshots, node's test runner drives Chromium over them.
add_executable(e2e_page_fixture e2e/page_fixture.cpp)
target_link_libraries(e2e_page_fixture PRIVATE tarvolin_pages)
add_test(NAME e2e_page_script
  COMMAND node --test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/page_script.test.mjs)
set_tests_properties(e2e_page_script PROPERTIES
  LABELS e2e
  ENVIRONMENT "PAGE_FIXTURE=$<TARGET_FILE:e2e_page_fixture>"
  TIMEOUT 600)

# Regions refreshed in place end up exactly as a full render would draw them.
# The node table's runs are a test of their own, so that each stays well
# inside its time limit on a busy machine.
add_executable(e2e_refresh_fixture e2e/refresh_fixture.cpp)
target_link_libraries(e2e_refresh_fixture PRIVATE tarvolin_ui)
add_test(NAME e2e_page_refresh
  COMMAND node --test "--test-name-pattern=^(?!nodetable:)"
          ${CMAKE_CURRENT_SOURCE_DIR}/e2e/page_refresh.test.mjs)
add_test(NAME e2e_page_refresh_table
  COMMAND node --test "--test-name-pattern=^nodetable:"
          ${CMAKE_CURRENT_SOURCE_DIR}/e2e/page_refresh.test.mjs)
set_tests_properties(e2e_page_refresh e2e_page_refresh_table PROPERTIES
  LABELS e2e
  ENVIRONMENT "REFRESH_FIXTURE=$<TARGET_FILE:e2e_refresh_fixture>"
  TIMEOUT 600)
