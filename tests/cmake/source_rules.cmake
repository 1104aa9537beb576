# Rules the compiler cannot check: see tests/source_rules.cmake.
add_test(NAME source_rules
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/tests/source_rules.cmake)
set_tests_properties(source_rules PROPERTIES LABELS unit)
# The layers: every include against the layout table of README.md.
add_test(NAME source_rules_layering
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/tests/layering.cmake)
set_tests_properties(source_rules_layering PROPERTIES LABELS unit)
