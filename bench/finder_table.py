#!/usr/bin/env python3
"""Turns piblev_finder_bench's JSON output (run with --benchmark_repetitions)
into a table: one row per record, in the order the bench registers them, each
finder's fastest repetition in microseconds (the least disturbed by other work
on the machine), and the new finder's time over the yardstick's and the old
finder's (below 1: faster)."""
import json
import math
import sys

data = json.load(open(sys.argv[1]))
rows = {}
order = {}
for bench in data["benchmarks"]:
    if bench.get("run_type") == "aggregate":
        continue
    _, family, finder = bench["run_name"].split("/")
    time = math.nan if bench.get("error_occurred") else bench["real_time"]
    times = rows.setdefault(family, {})
    times[finder] = min(times.get(finder, math.inf), time)
    order[family] = min(order.get(family, math.inf), bench.get("family_index", 0))

print("| record | new µs | farthest first µs | old µs | new / farthest first | new / old |")
print("|---|---:|---:|---:|---:|---:|")
for family, times in sorted(rows.items(), key=lambda row: order[row[0]]):
    new, ff, old = times["new"], times["farthest_first"], times["old"]
    print(f"| {family} | {new:.1f} | {ff:.1f} | {old:.1f} | {new / ff:.2f} | {new / old:.2f} |")
