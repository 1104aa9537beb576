tarvolin_test(unit_sim SOURCES unit/sim_test.cpp DEPS tarvolin_sim tarvolin_model LABELS unit)

# The real client against the simulator, in-process and as two child processes.
if(TARGET tarvolin_client AND TARGET tarvolin_certificates)
  tarvolin_test(integration_sim_client SOURCES integration/sim_client_test.cpp
                DEPS tarvolin_sim tarvolin_client tarvolin_certificates tarvolin_issuer
                LABELS integration)
  if(TARGET integration_sim_client)
    target_compile_definitions(integration_sim_client PRIVATE
                               TARVOLIN_SIM_BINARY="$<TARGET_FILE:tarvolin-cluster-sim>")
    add_dependencies(integration_sim_client tarvolin-cluster-sim)
  endif()
endif()
