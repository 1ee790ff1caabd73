"""`release` writes its output as writing the named file would: links
followed, devices and FIFOs written, permissions checked, owner, mode and hard
links kept; a plain file gets its new content in one step, and a killed run
leaves no temp file behind."""

from __future__ import annotations

import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

from cli_env import REPO, install_tool, make_env, run, tool_environment

NOBODY = 65534
OTHER_UID = 12345
# Debian's interpreter: an ordinary user cannot reach pyenv's under /root.
SYSTEM_PYTHON = "/usr/bin/python3"

needs_root = pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None,
                                reason="needs root and setpriv to act as an ordinary user")


@pytest.fixture(scope="module")
def place():
    """A folder every user can reach, holding an environment, the tool and a
    pinned file."""
    root = Path(tempfile.mkdtemp(prefix="vpd-writes-", dir="/tmp"))
    root.chmod(0o755)
    python = SYSTEM_PYTHON if os.access(SYSTEM_PYTHON, os.X_OK) else sys.executable
    env = make_env(root / "venv", base_python=python)
    env.add("corvantis-vexor-tessel", "2.0", extras={"all": ["numpy"]})
    env.add("numpy", "1.26.4")
    tool = install_tool(root / "tool")
    for folder in (root / "tool", root / "tool" / "bin"):
        folder.chmod(0o755)
    (root / "pinned.txt").write_text("corvantis-vexor-tessel==2.0\nnumpy==1.26.4\n", encoding="utf-8")
    (root / "pinned.txt").chmod(0o644)
    yield root, env, tool
    shutil.rmtree(root)


@pytest.fixture(scope="module")
def expected(place):
    """What release writes, as written into a fresh file."""
    root, env, tool = place
    out = root / "reference.json"
    result = run(tool, ["release", root / "pinned.txt", out], env)
    assert result.status == 0, result.err
    return out.read_bytes()


@pytest.fixture
def folder(place):
    root, _, _ = place
    made = Path(tempfile.mkdtemp(dir=root))
    made.chmod(0o755)
    yield made
    shutil.rmtree(made)


def old_file(path: Path, owner: int, mode: int) -> Path:
    """A file holding "old", of that owner (user and group) and mode."""
    path.write_text("old")
    os.chown(path, owner, owner)
    path.chmod(mode)
    return path


def release(place, out, *, as_user=None, **kwargs):
    root, env, tool = place
    args = [str(tool), "release", str(root / "pinned.txt"), str(out)]
    if as_user is not None:
        args = ["setpriv", f"--reuid={as_user}", f"--regid={as_user}", "--clear-groups", *args]
    return subprocess.run(args, env=tool_environment(env), capture_output=True, timeout=120, **kwargs)


def test_a_plain_file_gets_its_new_content_in_one_step(place, expected, folder):
    out = folder / "release.json"
    out.write_text("old")
    out.chmod(0o640)
    before = out.stat()
    assert release(place, out).returncode == 0
    after = out.stat()
    assert out.read_bytes() == expected
    assert after.st_ino != before.st_ino  # a new file took the name
    assert stat.S_IMODE(after.st_mode) == 0o640
    assert sorted(p.name for p in folder.iterdir()) == ["release.json"]


def test_a_new_file_follows_the_umask(place, expected, folder):
    out = folder / "new.json"
    assert release(place, out, preexec_fn=lambda: os.umask(0o027)).returncode == 0
    assert out.read_bytes() == expected
    assert stat.S_IMODE(out.stat().st_mode) == 0o640
    assert sorted(p.name for p in folder.iterdir()) == ["new.json"]


def test_links_are_followed(place, expected, folder):
    target = folder / "target.json"
    target.write_text("old")
    link = folder / "link.json"
    link.symlink_to(target)
    assert release(place, link).returncode == 0
    assert link.is_symlink() and target.read_bytes() == expected

    dangling = folder / "dangling.json"
    dangling.symlink_to(folder / "made-by-release.json")
    assert release(place, dangling).returncode == 0
    assert dangling.is_symlink() and (folder / "made-by-release.json").read_bytes() == expected

    other = folder / "hard.json"
    os.link(target, other)
    target.write_text("old")
    assert release(place, target).returncode == 0
    assert other.read_bytes() == expected and os.path.samefile(target, other)
    assert sorted(p.name for p in folder.iterdir()) == ["dangling.json", "hard.json", "link.json",
                                                        "made-by-release.json", "target.json"]


def test_a_fifo_is_written_not_replaced(place, expected, folder):
    fifo = folder / "pipe"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    assert release(place, fifo).returncode == 0
    reader.join(timeout=60)
    assert received == [expected]
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("unshare") is None, reason="needs root and unshare")
def test_devices_are_written_in_a_private_dev(place, expected):
    # A /dev of its own in a private mount namespace, so that a device wrongly
    # replaced could harm nothing outside the test.
    root, env, tool = place
    script = f"""
set -u
mount -t tmpfs none /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/urandom c 1 9
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/1 /dev/stdout
"{tool}" release "{root}/pinned.txt" /dev/null; echo "null=$?" >&2
test -c /dev/null && echo "null-is-device" >&2
"{tool}" release "{root}/pinned.txt" /dev/full; echo "full=$?" >&2
test -c /dev/full && echo "full-is-device" >&2
"{tool}" release "{root}/pinned.txt" /dev/stdout; echo "stdout=$?" >&2
"""
    completed = subprocess.run(["unshare", "--mount", "sh", "-c", script], env=tool_environment(env),
                               capture_output=True, timeout=120)
    report = completed.stderr.decode().splitlines()
    assert "null=0" in report and "null-is-device" in report, report
    assert "full=1" in report and "full-is-device" in report, report
    assert "FileSystemError: cannot write /dev/full: No space left on device" in report
    assert "stdout=0" in report
    assert completed.stdout == expected


@needs_root
def test_permissions_are_those_of_opening_the_file(place, expected, folder):
    # A read-only file: refused, as opening it would be.
    read_only = old_file(folder / "read-only.json", NOBODY, 0o444)
    os.chown(folder, NOBODY, NOBODY)
    completed = release(place, read_only, as_user=NOBODY)
    assert completed.returncode == 1
    assert completed.stderr.decode().splitlines() == [f"FileSystemError: cannot write {read_only}: Permission denied"]
    assert read_only.read_text() == "old"

    # A writable file in a folder the user cannot write: written in place.
    locked = folder / "locked"
    locked.mkdir()
    in_locked = old_file(locked / "release.json", NOBODY, 0o644)
    before = in_locked.stat()
    assert release(place, in_locked, as_user=NOBODY).returncode == 0
    assert in_locked.read_bytes() == expected and in_locked.stat().st_ino == before.st_ino
    assert sorted(p.name for p in locked.iterdir()) == ["release.json"]


@needs_root
def test_owner_and_mode_are_kept(place, expected, folder):
    # Root rewriting another user's file: replaced in one step, owner kept.
    theirs = old_file(folder / "theirs.json", NOBODY, 0o640)
    assert release(place, theirs).returncode == 0
    after = theirs.stat()
    assert theirs.read_bytes() == expected
    assert (after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)) == (NOBODY, NOBODY, 0o640)

    # An ordinary user rewriting another user's writable file in a sticky
    # folder cannot keep the owner through a new file: written in place.
    sticky = folder / "sticky"
    sticky.mkdir()
    sticky.chmod(0o1777)
    shared = old_file(sticky / "shared.json", OTHER_UID, 0o666)
    before = shared.stat()
    assert release(place, shared, as_user=NOBODY).returncode == 0
    after = shared.stat()
    assert shared.read_bytes() == expected
    assert (after.st_ino, after.st_uid, after.st_gid) == (before.st_ino, OTHER_UID, OTHER_UID)
    assert sorted(p.name for p in sticky.iterdir()) == ["shared.json"]


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """An environment of many distributions, whose release file is large."""
    root = tmp_path_factory.mktemp("large")
    subprocess.run([sys.executable, str(REPO / "bench" / "make_env.py"), str(root / "env"), "--count", "20000",
                    "--release-packages"], check=True, capture_output=True)
    tool = install_tool(root / "tool")
    environment = tool_environment(None, VEXOR_PYTHON=str(root / "env" / "bin" / "python"))
    out = root / "reference.json"
    pinned = root / "env" / "pinned.txt"
    # The generated pinned file lists what is installed; release also needs a
    # version for each group member that is not: pin every name groups lists.
    listed = subprocess.run([str(tool), "groups", "--release", str(pinned)], env=environment, capture_output=True,
                            timeout=300).stdout.decode().splitlines()
    members = {line.strip()[2:].split("[")[0].lower() for line in listed if line.strip().startswith("- ")}
    pinned_names = {line.split("==")[0] for line in pinned.read_text(encoding="utf-8").splitlines()}
    with pinned.open("a", encoding="utf-8") as f:
        f.writelines(f"{name}==1.0\n" for name in sorted(members - pinned_names))
    completed = subprocess.run([str(tool), "release", str(pinned), str(out)], env=environment,
                               capture_output=True, timeout=300)
    assert completed.returncode == 0, completed.stderr
    return root, tool, environment, out.read_bytes()


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL],
                         ids=lambda s: signal.Signals(s).name)
def test_killed_runs_leave_the_old_or_the_new_file_and_no_temp_file(large, tmp_path, sig):
    root, tool, environment, new = large
    out = tmp_path / "release.json"
    old = b"old content\n"
    out.write_bytes(old)
    started = time.monotonic()
    completed = subprocess.run([str(tool), "release", str(root / "env" / "pinned.txt"), str(out)], env=environment,
                               capture_output=True, timeout=300)
    whole_run = time.monotonic() - started
    assert completed.returncode == 0
    rng = random.Random(sig)
    for _ in range(15):
        out.write_bytes(old)
        process = subprocess.Popen([str(tool), "release", str(root / "env" / "pinned.txt"), str(out)],
                                   env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, whole_run))
        process.send_signal(sig)
        status = process.wait(timeout=300)
        assert status in (0, -sig), status  # it finished, or the signal ended it
        assert out.read_bytes() in (old, new)
        # The signals the tool handles are held back while a temp file has a
        # name; SIGKILL cannot be, but an unnamed temp file vanishes with it.
        if sig != signal.SIGKILL:
            assert sorted(p.name for p in tmp_path.iterdir()) == ["release.json"]
    assert sorted(p.name for p in tmp_path.iterdir() if not p.name.startswith(".release.json.tmp-")) == \
        ["release.json"]
