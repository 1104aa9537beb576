tarvolin_test(unit_vault SOURCES unit/vault_test.cpp DEPS tarvolin_vault LABELS unit)
