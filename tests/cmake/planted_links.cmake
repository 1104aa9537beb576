# Links planted where the console writes, and files of another user there
# (Linux: links need no privilege there, and root can hand a file away).
if(NOT WIN32)
  tarvolin_test(unit_planted_links SOURCES unit/planted_links_test.cpp
    DEPS tarvolin_app tarvolin_vault tarvolin_actions tarvolin_logs LABELS unit)
endif()
