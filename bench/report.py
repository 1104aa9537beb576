#!/usr/bin/env python3
"""Prints one table of Google Benchmark results.

Reads the JSON files that the bench_* programs wrote with
--benchmark_out_format=json (scripts/bench passes them all) and prints, for
every benchmark, its time per iteration (wall clock and CPU), the unit, and
the throughput where the benchmark reports one (bytes/s or items/s). With
repetitions, only the aggregates (mean, median, ...) are listed.

Usage: bench/report.py [--markdown] FILE.json...
"""
import json
import os
import sys


def throughput(b):
    if b.get("error_occurred"):
        return "error: " + str(b.get("error_message", ""))
    parts = []
    if "bytes_per_second" in b:
        v = float(b["bytes_per_second"])
        for unit in ("B/s", "KiB/s", "MiB/s", "GiB/s"):
            if v < 1024 or unit == "GiB/s":
                break
            v /= 1024
        parts.append(f"{v:.3g} {unit}")
    if "items_per_second" in b:
        v = float(b["items_per_second"])
        for unit in ("items/s", "k items/s", "M items/s", "G items/s"):
            if v < 1000 or unit == "G items/s":
                break
            v /= 1000
        parts.append(f"{v:.3g} {unit}")
    return ", ".join(parts)


def duration(v):
    v = float(v)
    return f"{v:,.0f}" if v >= 1000 else f"{v:.4g}"


def rows(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    program = os.path.splitext(os.path.basename(path))[0]
    benchmarks = doc.get("benchmarks", [])
    aggregated = {b.get("run_name") for b in benchmarks if b.get("run_type") == "aggregate"}
    for b in benchmarks:
        if b.get("run_type") != "aggregate" and b.get("run_name") in aggregated:
            continue
        yield [program, b["name"], duration(b.get("real_time", 0)), duration(b.get("cpu_time", 0)),
               b.get("time_unit", "ns"), throughput(b)]


def main(argv):
    markdown = "--markdown" in argv
    files = [a for a in argv if a != "--markdown"]
    if not files:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    header = ["program", "benchmark", "time", "cpu", "unit", "bytes/s or items/s"]
    table = []
    for path in files:
        try:
            table.extend(rows(path))
        except (OSError, ValueError, KeyError) as e:
            print(f"report: {path}: {e}", file=sys.stderr)
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---:" if i in (2, 3) else "---" for i in range(len(header))) + "|")
        for r in table:
            print("| " + " | ".join(c.replace("|", "\\|") for c in r) + " |")
        return 0
    widths = [max(len(r[i]) for r in [header] + table) for i in range(len(header))]
    right = {2, 3}
    for r in [header] + table:
        cells = [c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(r, widths))]
        print("  ".join(cells).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
