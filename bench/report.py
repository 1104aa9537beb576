#!/usr/bin/env python3
"""Prints one table of Google Benchmark results, then the refresh costs
against their goals.

Reads the JSON files that the bench_* programs wrote with
--benchmark_out_format=json and the one bench/page_live.mjs wrote
(scripts/bench passes them all) and prints, for every benchmark, its time
per iteration (wall clock and CPU), the unit, and the throughput where the
benchmark reports one (bytes/s or items/s). With repetitions, only the
aggregates (mean, median, ...) are listed.

Then the refresh costs next to their goals (GOALS below): the page's figures
from page_live.mjs, the console's time per summary event from
bench_controller and the summary decoder's speed against a simdjson DOM
parse from bench_model. A figure whose source was not run (a filter, a
cluster size left out) says so; one whose goal is missed is marked. The
goals hold for refreshes that change one figure of every node (page_live's
churn "one"); the same page figures under the simulator's lively default,
where every figure moves (churn "all"), follow them without a goal.

Usage: bench/report.py [--markdown] FILE.json...
Exit status 1 when a goal's figure could not be measured (its benchmark or
the page side reported an error).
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


def listed(benchmarks):
    """The benchmarks a table shows: with repetitions, the aggregates only."""
    aggregated = {b.get("run_name") for b in benchmarks if b.get("run_type") == "aggregate"}
    return [b for b in benchmarks
            if b.get("run_type") == "aggregate" or b.get("run_name") not in aggregated]


def rows(program, doc):
    for b in listed(doc.get("benchmarks", [])):
        yield [program, b["name"], duration(b.get("real_time", 0)), duration(b.get("cpu_time", 0)),
               b.get("time_unit", "ns"), throughput(b)]


class NotMeasured(Exception):
    """A figure without a value; the message says why (printed as the value)."""


class MeasureError(NotMeasured):
    """A figure whose measurement ran and failed."""


class Unreachable(NotMeasured):
    """A figure the program cannot show yet: its goal is missed."""


class Sources:
    """What the figures are read from: Google Benchmark documents by program
    and the page_live runs by cluster size (None when the page side did not
    run)."""

    def __init__(self, programs, page):
        self.programs = programs
        self.page = page

    def benchmark(self, program, name):
        doc = self.programs.get(program)
        if doc is None:
            raise NotMeasured("not run")
        for b in listed(doc.get("benchmarks", [])):
            if b.get("run_name", b["name"]) == name and b.get("aggregate_name") in (None, "mean"):
                if b.get("error_occurred"):
                    raise MeasureError("error: " + str(b.get("error_message", "")))
                return b
        raise NotMeasured("not run")

    def run(self, nodes, churn):
        if self.page is None:
            raise NotMeasured("not run")
        for r in self.page.get("runs", []):
            # Runs from before churns were told apart had every figure moving.
            if r.get("nodes") == nodes and r.get("churn", "all") == churn:
                if "error" in r:
                    raise MeasureError("error: " + str(r["error"]))
                return r
        raise NotMeasured("skipped")

    def view(self, nodes, churn, name):
        v = self.run(nodes, churn)["views"][name]
        # page_live.mjs: the page loaded its document again, as the console
        # tells a page that fell more than its push backlog behind; the views
        # after it are not measured.
        if v.get("reloads"):
            raise Unreachable("none: the page reloaded, behind the stream")
        if "reloads" in v:
            raise Unreachable("none: the page reloaded in an earlier view")
        return v


MS_PER_UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def main_thread(nodes, view, churn="one"):
    def get(s):
        v = s.view(nodes, churn, view)
        cpu = v["main_thread_cpu_ms"]
        return cpu, f"{cpu:,.1f} ms (wall {v['main_thread_wall_ms']:,.0f}, layout {v['layout_cpu_ms']:,.0f})"
    return get


def first_load(nodes, churn="one"):
    def get(s):
        r = s.run(nodes, churn)
        ms = r["first_load_ms"]
        return ms / 1000, f"{ms / 1000:.2f} s (main-thread CPU {r['first_load_cpu_ms'] / 1000:.2f} s)"
    return get


def pushed_per_render(nodes, view, churn="one"):
    def get(s):
        v = s.view(nodes, churn, view)
        ratio = v["bytes_per_full_render"]
        return ratio, f"{ratio:.3f} ({v['stream_bytes']:,.0f} B of {v['document_bytes']:,} B)"
    return get


def program_time(s):
    b = s.benchmark("bench_controller", "BM_SummaryEventToPatches/1000")
    ms = float(b["cpu_time"]) * MS_PER_UNIT[b.get("time_unit", "ns")]
    return ms, f"{ms:,.2f} ms"


def console_cpu(nodes, churn="one"):
    def get(s):
        views = [v for v in s.run(nodes, churn)["views"].values() if "console_cpu_ms" in v]
        if not views:
            raise Unreachable("none: the page reloaded, behind the stream")
        polls = sum(v["summary_polls"] for v in views)
        ms = sum(v["console_cpu_ms"] * v["summary_polls"] for v in views) / polls
        return ms, f"{ms:,.1f} ms ({polls} polls)"
    return get


# Counters of bench_model that name the decoder's speed against a simdjson
# DOM parse of the same summary (a word "ratio", "simdjson" or "dom" in its
# name); the benchmark of the 1000-node summary wins, and of several
# decoders the fastest: the console reads summaries with its fastest reader
# and keeps the others for what that one leaves to them. Google Benchmark's own fields
# sit beside the counters and are never one.
RATIO_WORDS = {"ratio", "simdjson", "dom"}
BENCHMARK_FIELDS = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
                    "repetitions", "repetition_index", "threads", "iterations", "real_time",
                    "cpu_time", "time_unit", "bytes_per_second", "items_per_second", "label",
                    "error_occurred", "error_message", "aggregate_name", "aggregate_unit"}


def is_ratio_counter(key, value):
    words = set(key.lower().replace("-", "_").split("_"))
    return (key not in BENCHMARK_FIELDS and isinstance(value, (int, float))
            and not isinstance(value, bool) and bool(words & RATIO_WORDS))


def decode_ratio(s):
    try:
        doc_benchmarks = listed(s.programs["bench_model"].get("benchmarks", []))
    except KeyError:
        raise NotMeasured("not run") from None
    found = []
    for b in doc_benchmarks:
        for key, value in b.items():
            if is_ratio_counter(key, value):
                found.append((not b["name"].endswith("/1000"), -float(value), b["name"], key))
    if not found:
        raise NotMeasured("\u2014")
    found.sort()
    _, negated, name, key = found[0]
    return -negated, f"{-negated:.3f} ({name} {key})"


# Each figure: what it is, its goal as (comparison, limit, unit shown), and
# how its value is read. The values compare in the goal's unit.
GOALS = [
    ("page main-thread CPU per refresh, 1000 nodes, topology view", ("<=", 50, "ms"),
     main_thread(1000, "topology")),
    ("page main-thread CPU per refresh, 1000 nodes, nodes view", ("<=", 50, "ms"),
     main_thread(1000, "nodes")),
    ("page main-thread CPU per refresh, 5000 nodes, topology view", ("<=", 250, "ms"),
     main_thread(5000, "topology")),
    ("page main-thread CPU per refresh, 5000 nodes, nodes view", ("<=", 250, "ms"),
     main_thread(5000, "nodes")),
    ("first load of the console page to a drawn view, 5000 nodes", ("<=", 2, "s"), first_load(5000)),
    ("bytes pushed per refresh / full render, 1000 nodes, topology view", ("<=", 0.05, ""),
     pushed_per_render(1000, "topology")),
    ("bytes pushed per refresh / full render, 1000 nodes, nodes view", ("<=", 0.05, ""),
     pushed_per_render(1000, "nodes")),
    ("program time per summary event, 1000 nodes (CPU)", ("<=", 3, "ms"), program_time),
    ("console CPU per 5 s refresh, 1000 nodes (all its polls)", ("<=", 20, "ms"), console_cpu(1000)),
    ("summary decode throughput / simdjson DOM parse", (">=", 0.3, ""), decode_ratio),
]

# The page's figures under the lively cluster, where every figure of every
# node moves and nodes flap: beside the goals, without one.
MOVING = " (every figure moving)"
BESIDE = [
    ("page main-thread CPU per refresh, 1000 nodes, topology view" + MOVING,
     main_thread(1000, "topology", "all")),
    ("page main-thread CPU per refresh, 1000 nodes, nodes view" + MOVING,
     main_thread(1000, "nodes", "all")),
    ("page main-thread CPU per refresh, 5000 nodes, topology view" + MOVING,
     main_thread(5000, "topology", "all")),
    ("page main-thread CPU per refresh, 5000 nodes, nodes view" + MOVING,
     main_thread(5000, "nodes", "all")),
    ("first load of the console page to a drawn view, 5000 nodes" + MOVING, first_load(5000, "all")),
    ("bytes pushed per refresh / full render, 1000 nodes, topology view" + MOVING,
     pushed_per_render(1000, "topology", "all")),
    ("bytes pushed per refresh / full render, 1000 nodes, nodes view" + MOVING,
     pushed_per_render(1000, "nodes", "all")),
    ("console CPU per 5 s refresh, 1000 nodes (all its polls)" + MOVING, console_cpu(1000, "all")),
]


def goal_rows(sources):
    """Rows of [figure, measured, goal, mark]; and whether a measurement failed."""
    table = []
    failed = False
    for label, (op, limit, unit), get in GOALS:
        goal = f"{op} {limit:g}{' ' + unit if unit else ''}"
        try:
            value, text = get(sources)
        except MeasureError as e:
            table.append([label, str(e), goal, ""])
            failed = True
            continue
        except Unreachable as e:
            table.append([label, str(e), goal, "missed"])
            continue
        except NotMeasured as e:
            table.append([label, str(e), goal, ""])
            continue
        met = value <= limit if op == "<=" else value >= limit
        table.append([label, text, goal, "" if met else "missed"])
    for label, get in BESIDE:
        try:
            _, text = get(sources)
        except MeasureError as e:
            text = str(e)
            failed = True
        except (Unreachable, NotMeasured) as e:
            text = str(e)
        table.append([label, text, "none", ""])
    return table, failed


def load(paths):
    """Google Benchmark documents by program, and the page_live document."""
    programs = {}
    page = None
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
        except (OSError, ValueError) as e:
            print(f"report: {path}: {e}", file=sys.stderr)
            continue
        if isinstance(doc, dict) and "page_live" in doc:
            page = doc["page_live"]
        elif isinstance(doc, dict):
            programs[os.path.splitext(os.path.basename(path))[0]] = doc
    return programs, page


def print_table(header, table, markdown, right):
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---:" if i in right else "---" for i in range(len(header))) + "|")
        for r in table:
            print("| " + " | ".join(c.replace("|", "\\|") for c in r) + " |")
        return
    widths = [max(len(r[i]) for r in [header] + table) for i in range(len(header))]
    for r in [header] + table:
        cells = [c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(r, widths))]
        print("  ".join(cells).rstrip())


def main(argv):
    markdown = "--markdown" in argv
    files = [a for a in argv if a != "--markdown"]
    if not files:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    programs, page = load(files)
    table = []
    for program, doc in programs.items():
        try:
            table.extend(rows(program, doc))
        except (ValueError, KeyError, TypeError) as e:
            print(f"report: {program}: {e}", file=sys.stderr)
    print_table(["program", "benchmark", "time", "cpu", "unit", "bytes/s or items/s"], table,
                markdown, {2, 3})
    print()
    goals, failed = goal_rows(Sources(programs, page))
    print_table(["figure", "measured", "goal", ""], goals, markdown, set())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
