# The owner check of the configuration and log folders and the vault key at
# start (Linux: the test changes modes and hands files to another user).
if(NOT WIN32)
  tarvolin_test(unit_private_folders SOURCES unit/private_folders_test.cpp
    DEPS tarvolin_app LABELS unit)
endif()
