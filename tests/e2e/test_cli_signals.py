"""SIGINT, SIGTERM and SIGHUP while a child runs: the child gets the signal,
the tool waits for it, removes what it made and ends by the same signal, and
nothing it started outlives it."""

from __future__ import annotations

import os
import pty
import signal
import subprocess
import time
from pathlib import Path

import pytest

import package_index as pi
from cli_env import install_tool, make_env, tool_environment
from process_watch import _children, direct_children


def wait_for(predicate, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = predicate()
        if found:
            return found
        time.sleep(0.02)
    raise AssertionError("timed out")


def cmdline(pid: int) -> bytes:
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return b""


def netrc_of(pid: int) -> str | None:
    try:
        for item in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
            if item.startswith(b"NETRC="):
                return item[len(b"NETRC="):].decode()
    except OSError:
        pass
    return None


def gone(pid: int) -> bool:
    return not os.path.exists(f"/proc/{pid}")


@pytest.fixture(scope="module")
def slow_index(tmp_path_factory):
    folder = tmp_path_factory.mktemp("slow")
    with pi.PackageIndex(folder / "wheels", tls=pi.make_certificate(folder)) as index:
        yield index


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: signal.Signals(s).name)
def test_a_signal_during_the_compile_command_ends_both(compile_python, pip_env, slow_index, tmp_path, sig):
    tool = install_tool(tmp_path / "tool", runtime="modelkit\n")
    work = tmp_path / "work"
    work.mkdir()
    environment = tool_environment(None, **pip_env)
    environment.update(VEXOR_PYTHON=str(compile_python), VEXOR_INDEX_HOST=slow_index.netloc,
                       INDEX_USER=pi.INDEX_USER, INDEX_PASS=pi.INDEX_PASSWORD, PIP_TIMEOUT="300")
    slow_index.delay = 120.0  # the compile command waits on the index
    try:
        process = subprocess.Popen([str(tool), "resolve"], cwd=work, env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        compile_pid = wait_for(lambda: next((p for p in _children(process.pid) if b"piptools" in cmdline(p)), None))
        netrc = wait_for(lambda: netrc_of(compile_pid))
        wait_for(lambda: len(slow_index.requests) > 0)  # it is asking the index now
        process.send_signal(sig)
        process.communicate(timeout=120)
    finally:
        slow_index.delay = 0.0
    assert process.returncode == -sig
    # Waited for before the tool ended, so not even a zombie is left.
    assert gone(compile_pid) and not _children(process.pid)
    assert not os.path.exists(netrc) and not os.path.exists(os.path.dirname(netrc))
    time.sleep(1)
    assert not (work / "resolved.txt").exists()


def write_interpreter(path: Path, body: str) -> Path:
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)
    return path


@pytest.fixture
def env(tmp_path):
    return make_env(tmp_path / "venv")


def test_the_interpreter_query_is_interrupted_too(env, tmp_path):
    tool = install_tool(tmp_path / "tool")
    # An interpreter that takes its time to answer, and ends on the signal
    # only after cleaning up for a moment: the tool waits for it.
    marker = tmp_path / "ended"
    python = write_interpreter(tmp_path / "slow-python",
                               f"trap 'sleep 0.5; echo $$ > {marker}; exit 3' TERM\n"
                               "while :; do sleep 0.05; done\n")
    environment = tool_environment(None, VEXOR_PYTHON=str(python))
    process = subprocess.Popen([str(tool), "groups", "pinned.txt"], env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    # The tool's own child, not the sleep that child runs.
    query = wait_for(lambda: next(iter(direct_children(process.pid)), None))
    time.sleep(0.2)
    process.send_signal(signal.SIGTERM)
    process.communicate(timeout=60)
    assert process.returncode == -signal.SIGTERM
    assert marker.read_text().strip() == str(query)  # the child ended before the tool did
    assert gone(query)


def test_an_interrupt_from_the_terminal_ends_the_tool_and_its_child(env, tmp_path):
    tool = install_tool(tmp_path / "tool")
    ready = tmp_path / "ready"
    python = write_interpreter(tmp_path / "waiting-python", f"echo $$ > {ready}\nexec sleep 60\n")
    environment = tool_environment(None, VEXOR_PYTHON=str(python))
    pid, master = pty.fork()
    if pid == 0:  # the tool, with the terminal as its controlling one
        os.execve(str(tool), [str(tool), "groups", "pinned.txt"], environment)
    try:
        child = int(wait_for(lambda: ready.exists() and ready.read_text().strip()))
        os.write(master, b"\x03")  # the terminal sends SIGINT to the whole foreground group
        _, status = os.waitpid(pid, 0)
    finally:
        os.close(master)
    assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT
    assert gone(child)
