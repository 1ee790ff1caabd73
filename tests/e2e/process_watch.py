"""Watching the processes of a run from outside, as another local user could:
every process's argument list, and the netrc file a child is pointed at."""

from __future__ import annotations

import os
import stat
import subprocess
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

from cli_env import Result


@dataclass
class Seen:
    cmdlines: set[bytes] = field(default_factory=set)
    # NETRC of each child that had one, with the file's and its folder's mode
    # and the file's text as seen while the child ran.
    netrc: dict[str, tuple[int, int, bytes]] = field(default_factory=dict)
    pids: set[int] = field(default_factory=set)


def _parents() -> dict[int, list[int]]:
    """The children of every process alive now, by parent."""
    parents: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents.setdefault(int(fields[1]), []).append(int(entry))
    return parents


def direct_children(pid: int) -> list[int]:
    return _parents().get(pid, [])


def _children(pid: int) -> set[int]:
    """Every descendant of pid alive now."""
    parents = _parents()
    found, todo = set(), [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            if child not in found:
                found.add(child)
                todo.append(child)
    return found


def _look(seen: Seen, root: int) -> None:
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            seen.cmdlines.add(Path(f"/proc/{entry}/cmdline").read_bytes())
        except OSError:
            pass
    for pid in _children(root):
        seen.pids.add(pid)
        try:
            environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        for item in environ:
            if item.startswith(b"NETRC="):
                path = item[len(b"NETRC="):].decode()
                try:
                    seen.netrc.setdefault(path, (stat.S_IMODE(os.stat(path).st_mode),
                                                 stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode),
                                                 Path(path).read_bytes()))
                except OSError:
                    pass


def run_watched(args: list[str], cwd: Path, environment: dict[str, str], timeout: float = 300) -> tuple[Result, Seen]:
    """Runs the tool while looking at /proc every few milliseconds."""
    seen = Seen()
    process = subprocess.Popen(args, cwd=cwd, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    done = threading.Event()

    def watch():
        while not done.is_set():
            _look(seen, process.pid)
            time.sleep(0.005)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        out, err = process.communicate(timeout=timeout)
    finally:
        done.set()
        watcher.join()
    return Result(process.returncode, out.decode("utf-8"), err.decode("utf-8")), seen
