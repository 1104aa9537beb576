# The committed tables generated from Debian's data packages (installed by
# scripts/install-deps) are what their generators write from that data today.
# The cross-build compiles the committed files and has no data to compare with.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
add_test(NAME generated_text_fold_tables
         COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/gen-text-fold-tables --check)
set_tests_properties(generated_text_fold_tables PROPERTIES LABELS unit)
add_test(NAME generated_plural_rules
         COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/gen-plural-rules --check)
set_tests_properties(generated_plural_rules PROPERTIES LABELS unit)
