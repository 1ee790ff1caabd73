#!/usr/bin/env python3
"""Requirement parser throughput, ours against packaging, on the Requires-Dist
corpus of the tests (tests/fixtures/requires_dist_corpus.txt). Rounds alternate
between build/bench_pep508 and packaging's Requirement in a Python loop, and the
best round of each counts, so that a busy machine slows both alike.

    .tools/venv/bin/python bench/pep508_compare.py [ROUNDS]
"""
from __future__ import annotations

import json
import os
import subprocess
import sys
import time
from pathlib import Path

from packaging.requirements import InvalidRequirement, Requirement

REPO = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("VPD_BUILD_DIR", REPO / "build"))
CORPUS = REPO / "tests" / "fixtures" / "requires_dist_corpus.txt"


def packaging_pass(lines: list[str], render: bool) -> float:
    start = time.perf_counter()
    for line in lines:
        try:
            requirement = Requirement(line)
            if render:
                str(requirement)
        except (InvalidRequirement, ValueError, AssertionError):
            pass
    return time.perf_counter() - start


def ours() -> dict[str, float]:
    """Seconds per corpus pass of each of our benchmarks."""
    out = subprocess.run([str(BUILD / "bench_pep508"), "--benchmark_format=json"], check=True,
                         capture_output=True, text=True).stdout
    return {b["name"]: b["real_time"] * 1e-6 for b in json.loads(out)["benchmarks"]}


def main() -> None:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    lines = CORPUS.read_text(encoding="utf-8").split("\n")[:-1]
    valid = sum(1 for line in lines if _parses(line))
    best: dict[str, float] = {}
    for _ in range(rounds):
        for name, seconds in ours().items():
            best[name] = min(best.get(name, seconds), seconds)
        for render in (False, True):
            name = "packaging: Requirement(line)" + (" + str()" if render else "")
            seconds = min(packaging_pass(lines, render) for _ in range(5))
            best[name] = min(best.get(name, seconds), seconds)
    print(f"{len(lines)} lines ({valid} valid), best of {rounds} rounds\n")
    rate = {name: len(lines) / seconds for name, seconds in best.items()}
    print("| Parser | Lines per second | Time per corpus pass | Against packaging |")
    print("|---|---|---|---|")
    pairs = [("BM_ParseRequirement", "packaging: Requirement(line)"),
             ("BM_ParseRequirementAndCanonicalText", "packaging: Requirement(line) + str()")]
    for name in ("packaging: Requirement(line)", "packaging: Requirement(line) + str()"):
        print(f"| {name} | {rate[name]:,.0f} | {best[name] * 1e3:.2f} ms | 1x |")
    for name, reference in pairs:
        print(f"| {name} | {rate[name]:,.0f} | {best[name] * 1e3:.3f} ms | {rate[name] / rate[reference]:.0f}x |")


def _parses(line: str) -> bool:
    try:
        str(Requirement(line))
        return True
    except (InvalidRequirement, ValueError, AssertionError):
        return False


if __name__ == "__main__":
    main()
