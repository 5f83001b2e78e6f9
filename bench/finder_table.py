#!/usr/bin/env python3
"""Turns piblev_finder_bench's JSON output (run with --benchmark_repetitions)
into a table: one row per record, each finder's fastest repetition in
microseconds (the least disturbed by other work on the machine), and the new
finder's time over the yardstick's and the old finder's (below 1: faster)."""
import json
import math
import sys

data = json.load(open(sys.argv[1]))
rows = {}
for bench in data["benchmarks"]:
    if bench.get("run_type") == "aggregate":
        continue
    _, family, finder = bench["run_name"].split("/")
    time = math.nan if bench.get("error_occurred") else bench["real_time"]
    times = rows.setdefault(family, {})
    times[finder] = min(times.get(finder, math.inf), time)

print("| record | new µs | farthest first µs | old µs | new / farthest first | new / old |")
print("|---|---:|---:|---:|---:|---:|")
for family, times in rows.items():
    new, ff, old = times["new"], times["farthest_first"], times["old"]
    print(f"| {family} | {new:.1f} | {ff:.1f} | {old:.1f} | {new / ff:.2f} | {new / old:.2f} |")
