"""The references that the tests of the installed environment compare with,
each run by the interpreter of the environment it reads, so that it sees that
interpreter's path and evaluates markers as it does: pipdeptree's graph
(bench/pipdeptree_graph.py) and importlib.metadata.requires
(importlib_requires.py). And the other Python interpreters of this machine."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
PIPDEPTREE_GRAPH = REPO / "bench" / "pipdeptree_graph.py"
IMPORTLIB_REQUIRES = Path(__file__).with_name("importlib_requires.py")


def last_json_list(text: str):
    """The last line of `text` that is a JSON list: what the environment's
    start-up and exit print around it is passed over."""
    for line in reversed(text.splitlines()):
        try:
            value = json.loads(line)
        except ValueError:
            continue
        if isinstance(value, list):
            return value
    return None


def _reference(argv, cwd, environment, stdin=None):
    result = subprocess.run([str(a) for a in argv], input=stdin, capture_output=True, text=True, cwd=cwd,
                            env=environment, timeout=300)
    answer = last_json_list(result.stdout)
    assert answer is not None, f"{argv} gave no answer (status {result.returncode}):\n{result.stderr}"
    return answer


def pipdeptree_graph(python, *flags, cwd, environment=None):
    """[[key, [child key, ...]], ...] as pipdeptree builds it in `python`."""
    return _reference([python, PIPDEPTREE_GRAPH, *flags], cwd, environment)


def importlib_requires(python, names, cwd, environment=None):
    """importlib.metadata.requires of each name in `python`: a list of texts,
    None, or {"error": "not found"}."""
    return _reference([python, IMPORTLIB_REQUIRES], cwd, environment, stdin=json.dumps(list(names)))


def version_of(python) -> tuple[int, int] | None:
    """(major, minor) of the interpreter `python`; none when it does not run."""
    try:
        result = subprocess.run([str(python), "-c", "import sys; print('%d %d' % sys.version_info[:2])"],
                                capture_output=True, text=True, timeout=60)
    except OSError:
        return None
    if result.returncode != 0:
        return None
    major, minor = result.stdout.split()
    return int(major), int(minor)


def find_python(version: str) -> Path | None:
    """An interpreter of Python `version` ("3.9"), or the one at the path
    given instead: pyenv's versions (PYENV_ROOT, else ~/.pyenv), then
    pythonX.Y on PATH. The first that runs and says it is that version; none
    when none does."""
    if "/" in version:
        return Path(version) if version_of(version) else None
    candidates = []
    for root in filter(None, [os.environ.get("PYENV_ROOT"), os.path.expanduser("~/.pyenv")]):
        candidates += sorted(Path(root, "versions").glob(f"{version}.*/bin/python"))
    if on_path := shutil.which(f"python{version}"):
        candidates.append(Path(on_path))
    wanted = tuple(int(part) for part in version.split("."))
    return next((c for c in candidates if version_of(c) == wanted), None)
