# The telemetry chart of a full day for twenty nodes: the chart alone and the
# history patch that the controller sends when a history arrives.
tarvolin_bench(bench_telemetry SOURCES telemetry_bench.cpp DEPS tarvolin_pages tarvolin_svg)
