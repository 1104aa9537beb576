tarvolin_bench(bench_model SOURCES model_bench.cpp DEPS tarvolin_model tarvolin::simdjson)
