# The controller: bound functions, commands and the event table, with a
# recording host; against the simulated cluster for what needs one.
if(TARGET tarvolin_issuer)
  tarvolin_test(unit_controller SOURCES unit/controller_test.cpp unit/page_mirror_test.cpp
    DEPS tarvolin_ui tarvolin_issuer tarvolin_recording_host LABELS concurrency)
endif()
if(TARGET tarvolin_sim)
  tarvolin_test(integration_controller SOURCES integration/controller_sim_test.cpp
    DEPS tarvolin_ui tarvolin_sim tarvolin_issuer tarvolin_recording_host LABELS concurrency)
endif()
