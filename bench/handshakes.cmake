# TLS handshakes per minute of a console connected to the simulated cluster,
# with and without the bounded life of pooled connections.
if(TARGET tarvolin_sim)
  tarvolin_bench(bench_handshakes SOURCES handshakes_bench.cpp
                 DEPS tarvolin_app tarvolin_sim tarvolin_issuer tarvolin_logs)
endif()
