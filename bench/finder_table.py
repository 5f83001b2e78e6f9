#!/usr/bin/env python3
"""Turns piblev_finder_bench's JSON output (run with --benchmark_repetitions)
into a table: one row per record, in the order the bench registers them, the
fastest repetition in microseconds (the least disturbed by other work on the
machine) and the stream's length."""
import json
import math
import sys

data = json.load(open(sys.argv[1]))
rows = {}
for bench in data["benchmarks"]:
    if bench.get("run_type") == "aggregate":
        continue
    record = bench["run_name"].split("/", 1)[1]
    time = math.nan if bench.get("error_occurred") else bench["real_time"]
    row = rows.setdefault(record, {"time": math.inf, "order": math.inf, "bytes": 0})
    row["time"] = min(row["time"], time)
    row["order"] = min(row["order"], bench.get("family_index", 0))
    row["bytes"] = int(bench.get("stream_bytes", row["bytes"]))

print("| record | µs | stream bytes |")
print("|---|---:|---:|")
for record, row in sorted(rows.items(), key=lambda item: item[1]["order"]):
    print(f"| {record} | {row['time']:.1f} | {row['bytes']} |")
