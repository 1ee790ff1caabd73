"""The first run of the tool, as scripts/demo starts it.

Serves the stand-in wheels of the in-house family and the real public wheels
they need (both made by scripts/setup) from a local TLS index with basic
authentication at the tool's two default index paths, makes a fresh virtual
environment with pip-tools, and runs the tool there with its default settings
pointed at that index: `resolve --install`, `groups --release`, `release`.
Every step's own output is shown under a heading; the exit status is the
first failing step's. Nothing is asked of an outside index.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import local_index

REPO = local_index.REPO
# VPD_TOOL names another build of the tool, as in the end-to-end tests.
TOOL = Path(os.environ.get("VPD_TOOL", REPO / "build" / "vexor_python_dependencies")).absolute()
DEMO_WHEELS = REPO / ".tools" / "demo-wheels"
WHEEL_FOLDERS = {"stand-in": DEMO_WHEELS / "stand-ins", "public": DEMO_WHEELS / "public"}
DEFAULT_OUTPUT = REPO / "demo-output"

# The local index asks for exactly these; they reach the tool as INDEX_USER
# and INDEX_PASS, and the demo never prints the password.
DEMO_USER = "vexor-demo"
DEMO_PASSWORD = "demo-only-7Kq2x"

# resolve writes its default output name into its working folder.
PINNED = "resolved.txt"
RELEASE = "release-groups.json"
# Marks a virtual environment the demo made, so it only ever replaces its own.
VENV_MARK = ".made-by-vexor-demo"


class Interrupted(Exception):
    def __init__(self, signum: int):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class DemoError(Exception):
    """A reason the demo cannot run, said in one line."""


def _interrupt(signum, frame):
    raise Interrupted(signum)


def shown(path: Path) -> str:
    """path relative to the working folder when it lies below it."""
    try:
        return str(path.relative_to(Path.cwd())) or "."
    except ValueError:
        return str(path)


def heading(text: str) -> None:
    print(f"==> {text}", flush=True)


def wheels() -> dict[str, list[Path]]:
    found = {kind: sorted(folder.glob("*.whl")) for kind, folder in WHEEL_FOLDERS.items()}
    for kind, files in found.items():
        if not files:
            raise DemoError(f"no {kind} wheels in {shown(WHEEL_FOLDERS[kind])}: run bash scripts/setup first")
    return found


def fresh_venv_folder(venv: Path) -> None:
    """Removes the demo's environment of an earlier run; refuses to touch
    anything else of that name."""
    if venv.is_symlink() or venv.exists():
        if not (venv / VENV_MARK).is_file():
            raise DemoError(f"{shown(venv)} exists and is not the demo's environment: "
                            "move it or choose another --output")
        shutil.rmtree(venv)


def run_step(argv: list, cwd: Path, env: dict[str, str]) -> int:
    """Runs one command with its output shown; its exit status, or 128 plus
    the signal that ended it."""
    process = subprocess.Popen([str(a) for a in argv], cwd=cwd, env=env, stdin=subprocess.DEVNULL)
    try:
        status = process.wait()
    except BaseException:
        # The tool passes SIGTERM on to the pip or pip-tools it runs.
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        raise
    return 128 - status if status < 0 else status


def individual_entry(name: str, lines: list[str]) -> bool:
    """release follows the groups with one entry per pinned package, keyed by
    its name and holding its one pinned line."""
    return len(lines) == 1 and lines[0].split("==", 1)[0] == name


def summarise_release(path: Path) -> None:
    """A line per release group of the written JSON: its size and first members."""
    pinned = json.loads(path.read_text(encoding="utf-8"))
    groups = {name: lines for name, lines in pinned.items() if not individual_entry(name, lines)}
    print(f"{shown(path)}: {len(groups)} groups, then {len(pinned) - len(groups)} packages one by one")
    for name, lines in groups.items():
        more = ", ..." if len(lines) > 3 else ""
        print(f"  {name} ({len(lines)}): {', '.join(lines[:3])}{more}")


def run_demo(output: Path) -> int:
    found = wheels()
    for required in (TOOL, local_index.TOOLS_WHEELS):
        if not required.exists():
            raise DemoError(f"{shown(required)} is missing: run bash scripts/setup first")
    if output.exists() and not output.is_dir():
        raise DemoError(f"{shown(output)} is not a folder")
    output.mkdir(parents=True, exist_ok=True)
    fresh_venv_folder(output / "venv")
    results = [output / PINNED, output / RELEASE]
    for path in results:
        if path.is_dir() and not path.is_symlink():
            raise DemoError(f"{shown(path)} is a folder: move it or choose another --output")
        path.unlink(missing_ok=True)  # a file left by an earlier run is never shown as this run's

    started = time.monotonic()
    try:
        with tempfile.TemporaryDirectory(prefix="vexor-demo-") as scratch:
            home = Path(scratch)
            index = local_index.PackageIndex(home / "built", dists=[], lifetime=24 * 3600, user=DEMO_USER,
                                             password=DEMO_PASSWORD, tls=local_index.make_certificate(home / "tls"),
                                             wheels=[w for files in found.values() for w in files])
            with index:
                heading(f"Local index https://{index.netloc} (self-signed TLS, basic auth): "
                        f"{len(found['stand-in'])} stand-in and {len(found['public'])} public wheels at "
                        f"{' and '.join(p.rstrip('/') for p in local_index.DEFAULT_PATHS)}; "
                        f"pip's primary index {local_index.OPEN_PATH} is open and empty")
                status = run_steps(index, home, output)
    except (KeyboardInterrupt, Interrupted) as error:
        signum = getattr(error, "signum", signal.SIGINT)
        # The index and the running step are stopped by now; a second signal
        # must not cut the report short.
        for other in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(other, signal.SIG_IGN)
        heading(f"Interrupted by {signal.Signals(signum).name}")
        status = 128 + signum
    heading(f"{'Done' if status == 0 else f'Failed with status {status}'} in {time.monotonic() - started:.0f} s")
    for label, path in zip(("Pinned requirements:", "Release groups JSON:"), results):
        print(f"{label} {shown(path)}{'' if path.is_file() else ' (not written)'}")
    return status


def run_steps(index: local_index.PackageIndex, home: Path, output: Path) -> int:
    """The fresh environment, then the tool's three steps in it; the status
    of the first that fails."""
    venv = output / "venv"
    env = local_index.pip_environment(index, home)
    heading(f"Fresh virtual environment {shown(venv)} with pip-tools from {shown(local_index.TOOLS_WHEELS)}")
    try:
        python = local_index.make_venv(venv, env)
    except subprocess.CalledProcessError as error:
        print(f"demo: making {shown(venv)} failed with status {error.returncode}", file=sys.stderr)
        return 1
    finally:
        if venv.is_dir():
            (venv / VENV_MARK).touch()
    env.update(VEXOR_PYTHON=str(python), VEXOR_INDEX_HOST=index.netloc, INDEX_USER=DEMO_USER,
               INDEX_PASS=DEMO_PASSWORD)
    tool = shown(TOOL)
    heading(f"The tool: {tool}, run in {shown(output)}/ with VEXOR_PYTHON={shown(python)} "
            f"VEXOR_INDEX_HOST={index.netloc} INDEX_USER={DEMO_USER} INDEX_PASS=(demo value, not shown)")
    steps = [
        (f"resolve --install: pins {shown(REPO / 'runtime' / 'requirements_vexor_runtime.txt')} into {PINNED} "
         "and installs it into the environment", ["resolve", "--install"]),
        (f"groups --release {PINNED}: the release groups of what is installed, less "
         f"{shown(REPO / 'setup' / 'exclude.txt')}", ["groups", "--release", PINNED]),
        (f"release {PINNED} {RELEASE}: the release groups pinned to {PINNED}, as JSON", ["release", PINNED, RELEASE]),
    ]
    for number, (title, args) in enumerate(steps, 1):
        heading(f"[{number}/{len(steps)}] {tool} {title}")
        status = run_step([TOOL, *args], output, env)
        if status:
            heading(f"Step {number} ({args[0]}) failed with status {status}; the later steps do not run")
            return status
    try:
        summarise_release(output / RELEASE)
    except (OSError, ValueError) as error:
        print(f"demo: {shown(output / RELEASE)} cannot be read: {error}", file=sys.stderr)
        return 1
    return 0


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="scripts/demo", description="The whole job of the tool on a local index of stand-in in-house packages.")
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT,
                        help="folder for resolved.txt, release-groups.json and the environment venv/, "
                             "replaced on every run (default: demo-output/ of the checkout)")
    output = parser.parse_args(argv).output.absolute()
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _interrupt)
    try:
        return run_demo(output)
    except BrokenPipeError:
        # Whoever read the output stopped reading: end quietly.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except (DemoError, OSError, RuntimeError, subprocess.CalledProcessError) as error:
        print(f"demo: {error}", file=sys.stderr)
        return 1
    except (KeyboardInterrupt, Interrupted) as error:  # before the local index started
        signum = getattr(error, "signum", signal.SIGINT)
        return 128 + signum


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
