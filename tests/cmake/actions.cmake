tarvolin_test(unit_journal SOURCES unit/journal_test.cpp DEPS tarvolin_actions LABELS unit)
