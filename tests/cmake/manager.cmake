tarvolin_test(unit_manager SOURCES unit/manager_test.cpp DEPS tarvolin_actions tarvolin_logs
              LABELS concurrency)

# Against the simulated cluster, in-process, over real mutual TLS.
if(TARGET tarvolin_sim)
  tarvolin_test(integration_manager_sim SOURCES integration/manager_sim_test.cpp
                DEPS tarvolin_actions tarvolin_client tarvolin_sim tarvolin_issuer LABELS concurrency)
endif()
