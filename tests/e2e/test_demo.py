"""scripts/demo, the README's first command: the whole job on the local index
of stand-ins, run as a user runs it, into an output folder of the test."""

from __future__ import annotations

import json
import os
import re
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

import package_index as pi
from cli_env import REPO, tool_environment

DEMO = REPO / "scripts" / "demo"
RELEASE_GROUPS = ["full-runtime", "corvantis-vexor-tessel-all", "data-science", "full-preprocessor-internal",
                  "external-runtime"]
TESSEL_EXTRAS = list(pi.project_dist(REPO / "stand-ins" / "corvantis-vexor-tessel").extras)
STEPS = ["[1/3]", "[2/3]", "[3/3]"]
PASSWORD = "demo-only-7Kq2x"  # the demo's own value of INDEX_PASS


def demo_command(output: Path) -> list[str]:
    return ["bash", str(DEMO), "--output", str(output)]


def index_port(out: str) -> int:
    return int(re.search(r"Local index https://127\.0\.0\.1:(\d+)", out).group(1))


def refuses_connections(port: int) -> bool:
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) != 0


def step_headings(out: str) -> list[str]:
    return [step for step in STEPS if f"==> {step} " in out]


def pinned_versions(path: Path) -> dict[str, str]:
    pins = (line.split("==") for line in path.read_text(encoding="utf-8").split())
    return {pi.normalize(name.split("[")[0]): version for name, version in pins}


def test_the_demo_resolves_installs_groups_and_releases_the_stand_ins(tmp_path):
    output = tmp_path / "out"
    result = subprocess.run(demo_command(output), capture_output=True, text=True, timeout=900,
                            env=tool_environment(None))
    assert result.returncode == 0, result.stdout + result.stderr
    assert step_headings(result.stdout) == STEPS
    assert result.stdout.splitlines()[-2:] == [f"Pinned requirements: {output / 'resolved.txt'}",
                                               f"Release groups JSON: {output / 'release-groups.json'}"]
    assert refuses_connections(index_port(result.stdout))

    versions = pinned_versions(output / "resolved.txt")
    assert {"corvantis-vexor-tessel", "corvantis-vexor-preprocessor", "corvantis-vexor-preprocessor-internal",
            "corvantis-vexor-pipeline-interface", "numpy", "pandas"} <= set(versions)
    release = json.loads((output / "release-groups.json").read_text(encoding="utf-8"))
    # Every group has members, each pinned to the version resolve chose.
    for group in RELEASE_GROUPS + TESSEL_EXTRAS:
        assert release.get(group), group
        for line in release[group]:
            name, version = line.split("==")
            assert versions[pi.normalize(name.split("[")[0])] == version, (group, line)
    assert f"corvantis-vexor-tessel[{TESSEL_EXTRAS[0]}]=={versions['corvantis-vexor-tessel']}" in \
        release[TESSEL_EXTRAS[0]]
    # groups --release printed the same groups from the installed environment.
    assert all(f"\n{group}\n{'=' * len(group)}\n" in result.stdout for group in RELEASE_GROUPS + TESSEL_EXTRAS)

    for text in (result.stdout, result.stderr, *(p.read_text(encoding="utf-8") for p in output.glob("*.*"))):
        assert PASSWORD not in text


# A stand-in for the tool that fails at once, or that runs until it is
# stopped; the demo's own steps around it are real.
@pytest.mark.parametrize("tool_body, stop_with, status", [
    ("exit 7", None, 7),
    ("exec sleep 120", signal.SIGTERM, 128 + signal.SIGTERM),
    ("exec sleep 120", signal.SIGINT, 128 + signal.SIGINT),
], ids=["fails", "terminated", "interrupted"])
def test_a_failing_or_interrupted_step_ends_the_demo_with_its_status(tmp_path, tool_body, stop_with, status):
    started = tmp_path / "tool.pid"
    tool = tmp_path / "tool"
    tool.write_text(f"#!/bin/sh\necho $$ > {started}\n{tool_body}\n", encoding="utf-8")
    tool.chmod(0o755)
    demo = subprocess.Popen(demo_command(tmp_path / "out"), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=tool_environment(None, VPD_TOOL=str(tool)))
    try:
        if stop_with is not None:
            deadline = time.monotonic() + 120
            while not started.is_file() or not started.read_text().strip():
                assert time.monotonic() < deadline and demo.poll() is None, "the tool never started"
                time.sleep(0.1)
            demo.send_signal(stop_with)
        signalled = time.monotonic()
        out, err = demo.communicate(timeout=120)
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.communicate()
    if stop_with is not None:
        assert time.monotonic() - signalled < 10  # the running step is stopped, not waited for
    assert demo.returncode == status, out + err
    assert step_headings(out) == STEPS[:1]
    assert out.splitlines()[-2:] == [f"Pinned requirements: {tmp_path / 'out' / 'resolved.txt'} (not written)",
                                     f"Release groups JSON: {tmp_path / 'out' / 'release-groups.json'} (not written)"]
    assert refuses_connections(index_port(out))
    with pytest.raises(ProcessLookupError):  # the demo stopped and reaped the tool
        os.kill(int(started.read_text()), 0)
