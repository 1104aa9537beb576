tarvolin_bench(bench_requests SOURCES requests_bench.cpp DEPS tarvolin_pages)
