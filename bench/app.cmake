# The snapshot of the application state against decoding the summary it
# copies, on an App connected to the simulated cluster.
if(TARGET tarvolin_sim)
  tarvolin_bench(bench_app OWN_MAIN SOURCES app_bench.cpp
                 DEPS tarvolin_app tarvolin_sim tarvolin_issuer tarvolin_model)
endif()
