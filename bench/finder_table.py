#!/usr/bin/env python3
"""Turns piblev_finder_bench's JSON output into a table: one row per record,
the median time of each finder in microseconds, and the new finder's time
over the yardstick's (below 1: faster)."""
import json
import sys

data = json.load(open(sys.argv[1]))
rows = {}
for bench in data["benchmarks"]:
    if bench.get("aggregate_name") not in (None, "median"):
        continue
    name = bench["run_name"] if "run_name" in bench else bench["name"]
    _, family, finder = name.split("/")
    if bench.get("error_occurred"):
        rows.setdefault(family, {})[finder] = float("nan")
        continue
    rows.setdefault(family, {})[finder] = bench["real_time"]

print("| record | new µs | farthest first µs | old µs | new / farthest first | new / old |")
print("|---|---:|---:|---:|---:|---:|")
for family, times in rows.items():
    new, ff, old = times["new"], times["farthest_first"], times["old"]
    print(f"| {family} | {new:.1f} | {ff:.1f} | {old:.1f} | {new / ff:.2f} | {new / old:.2f} |")
