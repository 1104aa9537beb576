#!/usr/bin/env python3
"""Checks the goal table of bench/report.py on small result files: a figure
is read from its source and marked when it misses its goal, a figure whose
source did not run says why, a benchmark error fails the report, and the
decoder's ratio counter is found wherever bench_model puts it."""
import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing of the run stays in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402


def view(cpu_ms, stream_bytes=1000, document_bytes=100000, console_ms=10.0):
    return {"refreshes": 4, "main_thread_cpu_ms": cpu_ms, "main_thread_wall_ms": cpu_ms * 2,
            "layout_cpu_ms": cpu_ms / 2, "stream_bytes": stream_bytes, "document_bytes": document_bytes,
            "bytes_per_full_render": stream_bytes / document_bytes, "summary_polls": 4,
            "console_cpu_ms": console_ms}


def page(*runs):
    return {"page_live": {"refresh_seconds": 5, "runs": list(runs)}}


def bench(*benchmarks):
    return {"context": {}, "benchmarks": list(benchmarks)}


CONTROLLER = bench({"name": "BM_SummaryEventToPatches/1000", "run_name": "BM_SummaryEventToPatches/1000",
                    "run_type": "iteration", "real_time": 2600, "cpu_time": 2500, "time_unit": "us"})
RUN_1000 = {"nodes": 1000, "churn": "one", "first_load_ms": 900, "first_load_cpu_ms": 700,
            "views": {"topology": view(40), "nodes": view(60, console_ms=30.0)}}


def goals(files):
    """The goal rows by figure, and report.main's exit status."""
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, doc in files.items():
            paths.append(os.path.join(d, name + ".json"))
            with open(paths[-1], "w", encoding="utf-8") as f:
                json.dump(doc, f)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = report.main(paths)
    rows = {}
    for line in out.getvalue().splitlines():
        # The longest label first: a row beside a goal starts with its label.
        labels = [g[0] for g in report.GOALS] + [b[0] for b in report.BESIDE]
        for label in sorted(labels, key=len, reverse=True):
            if line.startswith(label):
                rows[label] = line[len(label):].split()
                break
    return rows, status


def row(rows, start):
    """The one row whose label starts with `start`; a row of the lively
    cluster only when `start` says so."""
    found = [v for k, v in rows.items()
             if k.startswith(start) and (report.MOVING in start or not k.endswith(report.MOVING))]
    assert len(found) == 1, start
    return " ".join(found[0])


class GoalTableTest(unittest.TestCase):
    def test_figures_are_read_and_marked_against_their_goals(self):
        rows, status = goals({"bench_controller": CONTROLLER, "page_live": page(RUN_1000)})
        self.assertEqual(status, 0)
        cases = [
            ("page main-thread CPU per refresh, 1000 nodes, topology", "40.0 ms", False),
            ("page main-thread CPU per refresh, 1000 nodes, nodes", "60.0 ms", True),
            ("bytes pushed per refresh / full render, 1000 nodes, topology", "0.010", False),
            ("program time per summary event", "2.50 ms", False),
            # Weighted by the polls of each window: (10 * 4 + 30 * 4) / 8.
            ("console CPU per 5 s refresh", "20.0 ms", False),
        ]
        for label, value, missed in cases:
            with self.subTest(label):
                got = row(rows, label)
                self.assertTrue(got.startswith(value), got)
                self.assertEqual(got.endswith("missed"), missed, got)

    def test_a_figure_without_its_source_says_why(self):
        rows, status = goals({"page_live": page(RUN_1000)})
        self.assertEqual(status, 0)
        cases = [
            ("page main-thread CPU per refresh, 5000 nodes, topology", "skipped"),
            ("first load", "skipped"),
            ("program time per summary event", "not run"),
            ("summary decode throughput", "not run"),
        ]
        for label, why in cases:
            with self.subTest(label):
                self.assertTrue(row(rows, label).startswith(why), row(rows, label))

    def test_the_lively_cluster_is_shown_beside_the_goals_without_one(self):
        lively = {**RUN_1000, "churn": "all", "views": {"topology": view(400, stream_bytes=9000),
                                                        "nodes": view(300)}}
        # A run written before churns were told apart had every figure moving.
        older = {k: v for k, v in lively.items() if k != "churn"}
        for name, runs in (("told apart", [RUN_1000, lively]), ("older", [RUN_1000, older])):
            with self.subTest(name):
                rows, status = goals({"page_live": page(*runs)})
                self.assertEqual(status, 0)
                moving = row(rows, "page main-thread CPU per refresh, 1000 nodes, topology view" + report.MOVING)
                self.assertEqual(moving, "400.0 ms (wall 800, layout 200) none")
                self.assertTrue(row(rows, "bytes pushed per refresh / full render, 1000 nodes, topology view"
                                    + report.MOVING).startswith("0.090"))
                # The goal's own row reads the calm run.
                self.assertTrue(row(rows, "page main-thread CPU per refresh, 1000 nodes, topology")
                                .startswith("40.0 ms"))
        rows, _ = goals({"page_live": page(RUN_1000)})
        self.assertTrue(row(rows, "first load of the console page to a drawn view, 5000 nodes"
                            + report.MOVING).startswith("skipped"))

    def test_a_page_that_reloaded_misses_its_goals_without_failing(self):
        run = {"nodes": 5000, "churn": "one", "first_load_ms": 93000, "first_load_cpu_ms": 41000,
               "views": {"topology": {"reloads": 1}, "nodes": {"reloads": 0}}}
        rows, status = goals({"page_live": page(RUN_1000, run)})
        self.assertEqual(status, 0)
        self.assertTrue(row(rows, "first load").startswith("93.00 s"))
        for label in ("page main-thread CPU per refresh, 5000 nodes, topology",
                      "page main-thread CPU per refresh, 5000 nodes, nodes"):
            with self.subTest(label):
                got = row(rows, label)
                self.assertTrue(got.startswith("none: the page reloaded"), got)
                self.assertTrue(got.endswith("missed"), got)

    def test_a_failed_measurement_fails_the_report(self):
        failed = bench({"name": "BM_SummaryEventToPatches/1000", "run_name": "BM_SummaryEventToPatches/1000",
                        "run_type": "iteration", "error_occurred": True, "error_message": "no summary"})
        cases = [
            ("a benchmark", {"bench_controller": failed}, "program time per summary event", "error: no summary"),
            ("a cluster size of the page side",
             {"page_live": page(RUN_1000, {"nodes": 5000, "churn": "one",
                                           "error": "timed out waiting for the first load"})},
             "first load", "error: timed out"),
        ]
        for name, files, label, want in cases:
            with self.subTest(name):
                rows, status = goals(files)
                self.assertEqual(status, 1)
                self.assertTrue(row(rows, label).startswith(want), row(rows, label))

    def test_the_decode_ratio_is_the_counter_of_the_1000_node_summary(self):
        decoder = {"run_type": "iteration", "iterations": 30, "real_time": 1, "cpu_time": 1,
                   "time_unit": "ns", "bytes": 532537}
        cases = [
            ("no such counter", [{"name": "BM_SimdjsonDOM/1000", **decoder}], "\u2014"),
            ("a counter per size", [{"name": "BM_DecodeFast/64", "ratio_to_simdjson_dom": 0.5, **decoder},
                                    {"name": "BM_DecodeFast/1000", "ratio_to_simdjson_dom": 0.25, **decoder}],
             "0.250"),
            ("one counter, named otherwise", [{"name": "BM_Decode/1000", "vs_simdjson": 0.4, **decoder}], "0.400"),
            ("two decoders: the faster", [{"name": "BM_DecodeAll/1000", "of_dom": 0.046, **decoder},
                                           {"name": "BM_DecodeOnePass/1000", "of_dom": 0.36, **decoder}],
             "0.360"),
        ]
        for name, benchmarks, want in cases:
            with self.subTest(name):
                rows, _ = goals({"bench_model": bench(*benchmarks)})
                got = row(rows, "summary decode throughput")
                self.assertTrue(got.startswith(want), got)
                self.assertEqual(got.endswith("missed"), want == "0.250", got)


if __name__ == "__main__":
    unittest.main()
