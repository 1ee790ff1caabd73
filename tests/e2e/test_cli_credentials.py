"""Index credentials through the real pip-tools and pip: never in a child's
argument list, carried by a private netrc file that is gone once the child has
ended, and working whatever characters they hold.

The index is a TLS server on 127.0.0.1 with basic authentication at the two
default paths; each case gives it the credentials the settings should make pip
send, so a wrong encoding shows as a refused request."""

from __future__ import annotations

import glob
import os
import random
import string
import subprocess
from pathlib import Path

import pytest

import package_index as pi
from cli_env import install_tool, tool_environment
from conftest import make_venv
from process_watch import run_watched

PINNED = "beta==1.0.0\n"


@pytest.fixture
def tool(tmp_path):
    return install_tool(tmp_path / "tool", runtime="beta==1.0.0\n")


def settings(python, pip_env, index, home: Path, **values):
    environment = tool_environment(None, **pip_env)
    environment.update(VEXOR_PYTHON=str(python), VEXOR_INDEX_HOST=index.netloc, HOME=str(home), **values)
    environment.pop("NETRC", None)
    return environment


def unique(text: str) -> str:
    """A password no other process of the machine holds, so that finding it in
    an argument list means this run leaked it."""
    return text + "".join(random.choices(string.ascii_letters, k=12))


def installed(python, name) -> bool:
    probe = f"import importlib.metadata as m\ntry: m.version({name!r}); print(1)\nexcept m.PackageNotFoundError: print(0)"
    return subprocess.run([str(python), "-c", probe], capture_output=True, text=True).stdout.strip() == "1"


def resolve_and_install(tool, python, pip_env, index, tmp_path, user, password, setting_user, setting_password):
    """`resolve --install` with the default URLs; returns the result and what a
    watcher of /proc saw meanwhile."""
    index.set_credentials(user, password)
    work = tmp_path / "work"
    work.mkdir(exist_ok=True)
    home = tmp_path / "home"
    home.mkdir(exist_ok=True)
    environment = settings(python, pip_env, index, home, INDEX_USER=setting_user, INDEX_PASS=setting_password)
    refused, requests = index.refused, len(index.requests)
    result, seen = run_watched([str(tool), "resolve", "--install"], work, environment)
    return result, seen, index.refused - refused, index.requests[requests:]


# (INDEX_USER, INDEX_PASS, what the index expects): no URL encoding is needed,
# and "%XX" is still read as an escape.
AWKWARD = [
    pytest.param("vexor-ci", "p@ss:w/rd?#&=x", "p@ss:w/rd?#&=x", id="url-delimiters"),
    pytest.param("vexor-ci", "with blank", "with blank", id="blank"),
    pytest.param("vexor-ci", 'quo"te', 'quo"te', id="inner-quote"),
    pytest.param("vexor-ci", '"leading', '"leading', id="leading-quote"),
    pytest.param("vexor-ci", "back\\slash", "back\\slash", id="backslash"),
    pytest.param("vexor-ci", "a%25b", "a%b", id="escaped-percent"),
    pytest.param("vexor-ci", "a%2Fb", "a/b", id="escaped-slash"),
    pytest.param("vexor-ci", "k" * 5000, "k" * 5000, id="5000-characters"),
    pytest.param("vexor-ci", "p\u00e4ssw\u00f6rd", "p\u00e4ssw\u00f6rd", id="latin-1"),
    pytest.param("us:er@host", "plain", "plain", id="user-with-delimiters"),
]


@pytest.mark.parametrize("user, setting, expected", AWKWARD)
def test_awkward_credentials_reach_pip_tools_and_pip_through_a_private_netrc(compile_python, pip_env, tls_index,
                                                                             tool, tmp_path, user, setting, expected):
    tail = unique("") if len(setting) < 100 else ""
    secret, expected_secret = setting + tail, expected + tail
    result, seen, refused, requests = resolve_and_install(tool, compile_python, pip_env, tls_index, tmp_path, user,
                                                          expected_secret, user, secret)
    try:
        assert result.status == 0, result.err
        assert (tmp_path / "work" / "resolved.txt").read_text(encoding="utf-8") == PINNED
        assert installed(compile_python, "beta")
        assert refused == 0  # every request carried the right credentials at once
        assert any(r.startswith(pi.FILES_PATH) for r in requests)  # pip fetched the wheel itself
        # Never in an argument list, the tool's output, or the pinned file.
        for text in {secret, expected_secret}:
            assert not any(text.encode() in c for c in seen.cmdlines)
            assert text not in result.out and text not in result.err
        assert seen.cmdlines and seen.netrc, "the watcher saw the children"
        for path, (mode, folder_mode, _) in seen.netrc.items():
            assert (mode, folder_mode) == (0o600, 0o700)
            assert not os.path.exists(path) and not os.path.exists(os.path.dirname(path))
        assert f"https://{tls_index.netloc}/repository/pypi-all/simple".encode() in b"\n".join(seen.cmdlines)
    finally:
        subprocess.run([str(compile_python), "-m", "pip", "uninstall", "-q", "-y", "beta"], env=pip_env)


def test_a_password_pip_cannot_send_is_refused_before_anything_runs(compile_python, pip_env, tls_index, tool,
                                                                     tmp_path):
    secret = unique("euro\u20ac")
    result, seen, refused, requests = resolve_and_install(tool, compile_python, pip_env, tls_index, tmp_path,
                                                          "vexor-ci", "unused", "vexor-ci", secret)
    assert result.status == 1
    assert result.out == "Generating resolved.txt from requirements_vexor_runtime.txt\n"  # and nothing ran
    lines = result.err.splitlines()
    assert len(lines) == 1 and "U+00FF" in lines[0] and secret not in result.err, result.err
    assert requests == [] and not seen.netrc
    assert not (tmp_path / "work" / "resolved.txt").exists()


def test_the_users_own_netrc_keeps_serving_other_hosts(compile_python, pip_env, package_index, tls_index, tool,
                                                       tmp_path):
    # Two hosts: our credentials for 127.0.0.1 (the TLS index), the user's own
    # netrc for localhost (the plain index). The user's file also holds a
    # wrong entry for 127.0.0.1, which ours must override, and ends inside a
    # macdef without the empty line that closes it.
    secret = unique("ours-")
    tls_index.set_credentials("vexor-ci", secret)
    home = tmp_path / "home"
    home.mkdir()
    (home / ".netrc").write_text(
        f"machine 127.0.0.1 login vexor-ci password wrong\n"
        f"machine localhost login {pi.INDEX_USER} password {pi.INDEX_PASSWORD}\n"
        "macdef init\ncd /pub", encoding="utf-8")
    (home / ".netrc").chmod(0o600)
    requirements = tmp_path / "roots.in"
    requirements.write_text("beta==1.0.0\n", encoding="utf-8")
    work = tmp_path / "work"
    work.mkdir()
    environment = settings(compile_python, pip_env, tls_index, home)
    plain = f"http://localhost:{package_index.port}{pi.PRIVATE_PATH}"
    ours = f"https://vexor-ci:{secret}@{tls_index.netloc}/repository/pypi-all/simple"
    before_plain, before_tls = len(package_index.requests), len(tls_index.requests)
    refused_plain, refused_tls = package_index.refused, tls_index.refused
    result, seen = run_watched([str(tool), "resolve", str(requirements), "-i", plain, "-i", ours, "-d",
                                tls_index.netloc], work, environment)
    assert result.status == 0, result.err
    assert (work / "resolved.txt").read_text(encoding="utf-8") == PINNED
    assert len(package_index.requests) > before_plain and len(tls_index.requests) > before_tls
    assert (package_index.refused, tls_index.refused) == (refused_plain, refused_tls)
    assert not any(secret.encode() in c for c in seen.cmdlines if not c.startswith(str(tool).encode()))
    (netrc_text,) = [text for _, _, text in seen.netrc.values()]
    assert netrc_text.startswith((home / ".netrc").read_bytes() + b"\n\n")
    # The user's own file is untouched.
    assert (home / ".netrc").read_text(encoding="utf-8").endswith("cd /pub")


def test_two_credentials_for_one_host_are_refused(compile_python, pip_env, tls_index, tool, tmp_path):
    (tmp_path / "work").mkdir()
    environment = settings(compile_python, pip_env, tls_index, tmp_path)
    result, seen = run_watched([str(tool), "resolve", "-i", f"https://a:Xone1@{tls_index.netloc}/x",
                                "-i", f"https://a:Ytwo2@127.0.0.1:1/y"], tmp_path / "work", environment)
    assert result.status == 1
    assert "name one host with different credentials" in result.err
    assert "Xone1" not in result.err and "Ytwo2" not in result.err
    assert not seen.netrc and len(result.err.splitlines()) == 1


def older_python() -> str | None:
    """A Python 3.10 interpreter of this machine, if it has one."""
    for candidate in sorted(glob.glob("/root/.pyenv/versions/3.10*/bin/python3.10")) + ["/usr/bin/python3.10"]:
        if os.access(candidate, os.X_OK):
            return candidate
    return None


@pytest.fixture(scope="module")
def python_3_10(package_index, tmp_path_factory):
    base = older_python()
    if base is None:
        pytest.skip("no Python 3.10 on this machine")
    home = tmp_path_factory.mktemp("py310")
    return make_venv(home / "venv", pi.pip_environment(package_index, home), base_python=base)


def test_an_older_target_reads_bare_values_and_refuses_the_rest(python_3_10, pip_env, tls_index, tool, tmp_path):
    # Python before 3.11 reads no quoted netrc values: a value that needs them
    # is refused before anything runs; one that does not works as on 3.11.
    secret = unique("p@ss:w/rd?#%25")
    result, seen, refused, requests = resolve_and_install(tool, python_3_10, pip_env, tls_index, tmp_path,
                                                          "vexor-ci", secret.replace("%25", "%"), "vexor-ci", secret)
    try:
        assert result.status == 0, result.err
        assert installed(python_3_10, "beta") and refused == 0
        assert not any(secret.replace("%25", "%").encode() in c for c in seen.cmdlines)
    finally:
        subprocess.run([str(python_3_10), "-m", "pip", "uninstall", "-q", "-y", "beta"], env=pip_env)

    blank = unique("with blank")
    result, seen, refused, requests = resolve_and_install(tool, python_3_10, pip_env, tls_index, tmp_path,
                                                          "vexor-ci", blank, "vexor-ci", blank)
    assert result.status == 1
    assert "before 3.11" in result.err and blank not in result.err and len(result.err.splitlines()) == 1
    assert requests == [] and not seen.netrc
