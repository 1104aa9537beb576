tarvolin_bench(bench_logs SOURCES logs_bench.cpp DEPS tarvolin_logs)
