# Rules the compiler cannot check: see tests/source_rules.cmake.
add_test(NAME source_rules
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/tests/source_rules.cmake)
set_tests_properties(source_rules PROPERTIES LABELS unit)
