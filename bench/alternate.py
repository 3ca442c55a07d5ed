#!/usr/bin/env python3
"""Compares two builds of mvbench on a noisy machine.

Runs the two binaries one after the other, round after round, so that both see
the same state of the machine, and prints per benchmark and measure the lowest
and the median value of each build and the ratio of the medians (B / A).

  bench/alternate.py A/bench/mvbench B/bench/mvbench --rounds 6 \\
      --filter 'amp_process/os:(1|4)$|plugin_process/os:4/stereo:1'

Measures: cpu_time, and every counter the benchmark reports (ns_step,
mean_ratio, ...). Standard library only.
"""
import argparse
import json
import statistics
import subprocess
import sys


def run(binary, pattern):
    out = subprocess.run([binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    found = {}
    skip = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "repetition_index", "threads", "iterations", "real_time", "time_unit", "error_occurred",
            "error_message", "aggregate_name", "aggregate_unit"}
    for b in json.loads(out)["benchmarks"]:
        found[b["name"]] = {k: v for k, v in b.items() if k not in skip and isinstance(v, (int, float))}
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("a", help="first mvbench (the reference)")
    ap.add_argument("b", help="second mvbench")
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--filter", default=".", help="benchmark name pattern, as --benchmark_filter takes it")
    args = ap.parse_args()

    values = {}  # (benchmark, measure) -> ([A values], [B values])
    for r in range(args.rounds):
        for side, binary in enumerate((args.a, args.b)):
            for name, measures in run(binary, args.filter).items():
                for m, v in measures.items():
                    values.setdefault((name, m), ([], []))[side].append(v)
        print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)

    print(f"{'benchmark':40} {'measure':12} {'A lowest':>11} {'A median':>11} {'B lowest':>11} {'B median':>11} {'B/A':>6}")
    for (name, m), (a, b) in sorted(values.items()):
        if not a or not b:
            continue
        ma, mb = statistics.median(a), statistics.median(b)
        ratio = f"{mb / ma:6.3f}" if ma else "     -"
        print(f"{name:40} {m:12} {min(a):11.4g} {ma:11.4g} {min(b):11.4g} {mb:11.4g} {ratio}")


if __name__ == "__main__":
    main()
