# The console's share of a refresh: a "summary" event through the real
# controller to the patch list handed to the host, on an App connected to the
# simulated cluster. bench/page_patch.mjs measures the page's share.
if(TARGET tarvolin_sim)
  tarvolin_bench(bench_controller OWN_MAIN SOURCES controller_bench.cpp
                 DEPS tarvolin_ui tarvolin_app tarvolin_sim tarvolin_issuer)
endif()
