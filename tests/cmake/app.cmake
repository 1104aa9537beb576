# The application core. Every suite here runs threads against each other, so
# all carry the one label "concurrency", which the ThreadSanitizer build runs
# (a second label would be split off by the test discovery).
tarvolin_test(unit_poller SOURCES unit/poller_test.cpp DEPS tarvolin_app LABELS concurrency)
if(TARGET tarvolin_issuer)
  tarvolin_test(unit_app SOURCES unit/app_test.cpp DEPS tarvolin_app tarvolin_issuer
                LABELS concurrency)
endif()
if(TARGET tarvolin_sim)
  tarvolin_test(integration_app SOURCES integration/app_sim_test.cpp
                DEPS tarvolin_app tarvolin_sim tarvolin_issuer tarvolin_logs
                LABELS concurrency)
endif()
