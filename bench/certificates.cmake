# What one PKCS#12 load may cost: a bundle as the tools write it, one at the
# iteration bound, and a refused one that claims 2^31-1 iterations.
if(TARGET tarvolin_issuer)
  tarvolin_bench(bench_certificates SOURCES certificates_bench.cpp
                 DEPS tarvolin_certificates tarvolin_issuer)
endif()
