# The key-file protector and the forked-child saves are Linux's own.
if(WIN32)
  set(TARVOLIN_VAULT_TESTS unit/vault_test.cpp)
else()
  set(TARVOLIN_VAULT_TESTS unit/vault_test.cpp unit/vault_linux_test.cpp)
endif()
tarvolin_test(unit_vault SOURCES ${TARVOLIN_VAULT_TESTS} DEPS tarvolin_vault LABELS unit)
