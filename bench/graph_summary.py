#!/usr/bin/env python3
"""The table of bench/run_graph.sh from hyperfine's JSON exports: the median
of every run of every round, per command, and the figures the targets name."""
import json
import statistics
import sys
from collections import defaultdict


def main():
    times = defaultdict(list)
    for path in sys.argv[1:]:
        with open(path) as f:
            for result in json.load(f)["results"]:
                times[result["command"]].extend(result["times"])
    median = {name: statistics.median(values) * 1000 for name, values in times.items()}
    counts = sorted({int(name.split()[-1]) for name in median})
    print("| N | (a) probe ms | (b) pipdeptree ms | (c) python -c pass ms | (d) cat ms | (a)-(c) ms "
          "| ((a)-(c))/(d) | (b)/(a) | ((a)-(c)) per 1,000 dists ms |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in counts:
        a, b, c, d = (median[f"{k} {n}"] for k in ("a probe", "b pipdeptree", "c python", "d cat"))
        print(f"| {n:,} | {a:.1f} | {b:.1f} | {c:.1f} | {d:.1f} | {a - c:.1f} | {(a - c) / d:.2f} "
              f"| {b / a:.1f} | {(a - c) / n * 1000:.1f} |")
    print(f"\n{len(sys.argv) - 1} rounds; medians over {min(len(v) for v in times.values())} runs per command.")


if __name__ == "__main__":
    main()
