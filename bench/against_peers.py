#!/usr/bin/env python3
"""Times our commands beside their peers on the generated environments and
writes the table (called by bench/run, which builds and installs everything).

    against_peers.py --work bench/work --runs 15 --out bench/results.md 100 1000 10000

Every command runs as a whole process, stdout and stderr to /dev/null, in
rounds: each round runs every command of every size once, in a fixed order,
so that slow drift of the machine touches all of them alike. The first
round is a warm-up: it is not counted, and every command must succeed in it.
Peak resident size comes from one more run of every command under
/usr/bin/time (GNU time's %M): a child keeps the high-water mark of the
process it was spawned from, so it is measured from that small program
rather than from this one.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.environ.get("VPD_TOOL", os.path.join(REPO, "build", "vexor_python_dependencies"))


def normalised(name):
    return re.sub(r"[-_.]+", "-", name).lower()


REQUIREMENT_NAME = re.compile(r"\s*([A-Za-z0-9][A-Za-z0-9._-]*)")


def required_names(metadata_file):
    """Names of every requirement a metadata file declares, whatever its
    marker or extra."""
    names = set()
    with open(metadata_file, encoding="utf-8") as f:
        text = f.read()
    if os.path.basename(metadata_file) == "requires.txt":
        lines = [line for line in text.splitlines() if line.strip() and not line.startswith("[")]
    else:
        head = text.split("\n\n", 1)[0]
        lines = [line[len("Requires-Dist:"):] for line in head.splitlines() if line.startswith("Requires-Dist:")]
    for line in lines:
        match = REQUIREMENT_NAME.match(line)
        if match:
            names.add(normalised(match.group(1)))
    return names


def prepare(env):
    """Two inputs of our commands, written next to the environment:
    pinned-bench.txt, its pinned file with a pin for every required name that
    is not installed as well (`release` needs a version for every package of
    its groups), and roots.txt, the roots of its installed graph as pipdeptree
    2 builds it (bench/pipdeptree_graph.py, run by the environment's python),
    comma-separated."""
    with open(os.path.join(env, "pinned.txt"), encoding="utf-8") as f:
        pinned = f.read()
    installed = {normalised(line.split("==")[0]) for line in pinned.splitlines()}
    with open(os.path.join(env, "metadata-files.txt"), encoding="utf-8") as f:
        files = f.read().split()
    absent = set()
    for path in files:
        absent |= required_names(path) - installed
    with open(os.path.join(env, "pinned-bench.txt"), "w", encoding="utf-8") as f:
        f.write(pinned + "".join(f"{name}==0.0.1\n" for name in sorted(absent)))

    graph = json.loads(subprocess.run(
        [os.path.join(env, "bin", "python"), os.path.join(REPO, "bench", "pipdeptree_graph.py")],
        check=True, capture_output=True, text=True).stdout)
    children = {child for _, keys in graph for child in keys}
    roots = [normalised(key) for key, _ in graph if key not in children]
    with open(os.path.join(env, "roots.txt"), "w", encoding="utf-8") as f:
        f.write(",".join(roots) + "\n")
    return len(roots)


class Command:
    def __init__(self, name, argv, counts=None, environment=lambda n: {}):
        self.name = name
        self.argv = argv  # argv and environment: functions of the size
        self.environment = environment
        self.counts = counts  # None: every size
        self.times = {}  # size -> seconds of the counted runs
        self.rss = {}  # size -> peak resident KiB

    def runs_at(self, n):
        return self.counts is None or n in self.counts


def run_once(argv, environment, keep_stderr=None):
    """Exit status and wall time of one whole process."""
    path = shutil.which(argv[0])
    if path is None:
        sys.exit(f"against_peers: {argv[0]} not found")
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, keep_stderr or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(path, argv, environment, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), elapsed


def commands(work, cache):
    def env(n):
        return os.path.join(work, f"env-{n}")

    def python(n):
        return os.path.join(env(n), "bin", "python")

    def peer(venv, program):
        return os.path.join(work, "peers", venv, "bin", program)

    def pinned(n):
        return os.path.join(env(n), "pinned-bench.txt")

    def roots(n):
        with open(os.path.join(env(n), "roots.txt"), encoding="utf-8") as f:
            return f.read().strip()

    def ours(n):
        return {"VEXOR_PYTHON": python(n)}

    # The tree text draws every shared subtree in full under each parent, for
    # us and for pipdeptree alike: on these environments it grows with the
    # number of paths, far beyond the number of distributions (bench/README.md).
    tree_text_sizes = {100}
    return [
        Command("ours: groups --release", lambda n: [TOOL, "groups", pinned(n), "--release"], environment=ours),
        Command("ours: groups -g all:ROOTS", lambda n: [TOOL, "groups", pinned(n), "-g", "all:" + roots(n)],
                environment=ours),
        Command("ours: groups -g all:ROOTS --graph",
                lambda n: [TOOL, "groups", pinned(n), "-g", "all:" + roots(n), "--graph"], tree_text_sizes, ours),
        Command("ours: release", lambda n: [TOOL, "release", pinned(n), os.path.join(env(n), "release.json")],
                environment=ours),
        Command("python -c pass", lambda n: [python(n), "-c", "pass"]),
        Command("pipdeptree 2 --json",
                lambda n: [peer("pipdeptree-2", "pipdeptree"), "--python", python(n), "-w", "silence", "--json"]),
        Command("pipdeptree 2 (text tree)",
                lambda n: [peer("pipdeptree-2", "pipdeptree"), "--python", python(n), "-w", "silence"],
                tree_text_sizes),
        Command("pipdeptree 4 -o json",
                lambda n: [peer("pipdeptree-4", "pipdeptree"), "--python", python(n), "-w", "silence", "-o", "json"]),
        Command("pipdeptree 4 (text tree)",
                lambda n: [peer("pipdeptree-4", "pipdeptree"), "--python", python(n), "-w", "silence", "-o", "text"],
                {100, 1000}),
        Command("uv pip tree", lambda n: [peer("uv", "uv"), "pip", "tree", "--python", python(n), "--offline"],
                environment=lambda n: {"UV_CACHE_DIR": cache}),
        Command("cat of the metadata files",
                lambda n: ["xargs", "-a", os.path.join(env(n), "metadata-files.txt"), "cat"]),
    ]


BASE_ENVIRONMENT = {k: v for k, v in os.environ.items() if k not in ("VEXOR_PYTHON", "VIRTUAL_ENV", "PYTHONPATH")}


def measure(cmds, counts, runs, work):
    log = os.path.join(work, "stderr.txt")
    for round_number in range(runs + 1):
        for n in counts:
            for cmd in cmds:
                if not cmd.runs_at(n):
                    continue
                status, elapsed = run_once(cmd.argv(n), dict(BASE_ENVIRONMENT, **cmd.environment(n)),
                                           log if round_number == 0 else None)
                if status != 0:
                    with open(log, encoding="utf-8", errors="replace") as f:
                        tail = f.read()[-2000:]
                    sys.exit(f"against_peers: {cmd.name} at {n:,} failed with status {status}:\n{tail}")
                if round_number:
                    cmd.times.setdefault(n, []).append(elapsed)
        print(f"against_peers: {'warm-up' if round_number == 0 else f'run {round_number} of {runs}'} done",
              file=sys.stderr, flush=True)


def measure_memory(cmds, counts, work):
    report = os.path.join(work, "time-report.txt")
    for n in counts:
        for cmd in cmds:
            if cmd.runs_at(n):
                status, _ = run_once(["/usr/bin/time", "-f", "%M", "-o", report] + cmd.argv(n),
                                     dict(BASE_ENVIRONMENT, **cmd.environment(n)))
                with open(report, encoding="utf-8") as f:
                    cmd.rss[n] = int(f.read().split()[-1])
                if status != 0:
                    sys.exit(f"against_peers: {cmd.name} at {n:,} failed with status {status} under /usr/bin/time")


def ms(seconds):
    return f"{seconds * 1000:,.1f}" if seconds < 10 else f"{seconds * 1000:,.0f}"


def median(cmd, n):
    return statistics.median(cmd.times[n])


def tables(cmds, counts):
    reference = cmds[0]  # groups --release
    out = []
    for n in counts:
        ours = median(reference, n)
        out += [f"### {n:,} distributions", "",
                "| Command | Median ms | Min–max ms | Peak RSS MiB | Median / ours |",
                "|---|---:|---:|---:|---:|"]
        for cmd in cmds:
            if not cmd.runs_at(n):
                continue
            m = median(cmd, n)
            ratio = "1" if cmd is reference else f"{m / ours:.2f}"
            out.append(f"| {cmd.name} | {ms(m)} | {ms(min(cmd.times[n]))}–{ms(max(cmd.times[n]))} "
                       f"| {cmd.rss[n] / 1024:.1f} | {ratio} |")
        out.append("")
    out.append("Median / ours: the command's median over the median of our `groups --release` at the same size "
               "(above 1: we are faster).")
    return out


def targets(cmds, counts):
    by_name = {cmd.name: cmd for cmd in cmds}
    ours = by_name["ours: groups --release"]
    out = ["| Target | Figure | Verdict |", "|---|---:|---|"]

    def row(text, figure, met):
        out.append(f"| {text} | {figure} | {'met' if met else 'missed'} |")

    for n in (1000, 10000):
        if n not in counts:
            continue
        for peer, at_least in (("pipdeptree 2 --json", 20), ("pipdeptree 4 -o json", 1), ("uv pip tree", 1)):
            ratio = median(by_name[peer], n) / median(ours, n)
            wanted = f"at least {at_least}x faster" if at_least > 1 else "faster"
            row(f"`groups --release` {wanted} than {peer}, {n:,}", f"{ratio:.2f}x", ratio > at_least
                if at_least == 1 else ratio >= at_least)
    if 1000 in counts and 10000 in counts:
        for name in ("ours: groups --release", "ours: groups -g all:ROOTS", "ours: release"):
            growth = median(by_name[name], 10000) / median(by_name[name], 1000)
            row(f"`{name[6:]}`: 10,000 in at most 12x the time of 1,000", f"{growth:.2f}x", growth <= 12)
    if 10000 in counts:
        for name in ("ours: groups --release", "ours: release"):
            mib = by_name[name].rss[10000] / 1024
            row(f"`{name[6:]}`: peak RSS under 64 MiB at 10,000", f"{mib:.1f} MiB", mib < 64)
    return out


def versions(work):
    def freeze(venv, name):
        out = subprocess.run([os.path.join(work, "peers", venv, "bin", "python"), "-m", "pip", "show", name],
                             capture_output=True, text=True).stdout
        return next((line.split(":", 1)[1].strip() for line in out.splitlines() if line.startswith("Version:")), "?")

    return f"pipdeptree {freeze('pipdeptree-2', 'pipdeptree')}, pipdeptree {freeze('pipdeptree-4', 'pipdeptree')}, " \
           f"uv {freeze('uv', 'uv')}"


def machine():
    model = "?"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            model = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{os.cpu_count()} cores ({model}), {platform.system()} {platform.release()}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("counts", type=int, nargs="+")
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=15, help="counted runs per command (after one warm-up)")
    parser.add_argument("--out", help="markdown file for the results")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    work = os.path.abspath(args.work)

    root_counts = {}
    for n in args.counts:
        root_counts[n] = prepare(os.path.join(work, f"env-{n}"))
    cmds = commands(work, os.path.join(work, "uv-cache"))
    started = time.time()
    measure(cmds, args.counts, args.runs, work)
    measure_memory(cmds, args.counts, work)
    took = time.time() - started

    lines = ["# Against the peers: results", "",
             f"Taken {datetime.date.today().isoformat()} by `bench/run` on {machine()}; "
             f"{args.runs} counted runs of every command after one warm-up, interleaved "
             f"({took:.0f} s in all). {versions(work)}; "
             f"Python {platform.python_version()} in the target environments.",
             "", "Roots of `all:ROOTS`: " + ", ".join(f"{root_counts[n]:,} at {n:,}" for n in args.counts) + ".", ""]
    lines += tables(cmds, args.counts)
    lines += ["", "## Targets", ""] + targets(cmds, args.counts)
    text = "\n".join(lines) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
