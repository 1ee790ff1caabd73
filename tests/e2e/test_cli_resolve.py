"""`resolve` through the real pip-tools and pip, fed by the local package index.

The default index URLs are https URLs on the private index host; here that
host is a TLS server on 127.0.0.1 with a throw-away self-signed certificate,
which pip accepts only because the default trusted host names it."""

from __future__ import annotations

import subprocess

import pytest

import package_index as pi
from cli_env import install_tool, run, tool_environment
from conftest import make_venv

PASSWORD = pi.INDEX_PASSWORD
DEFAULT_PATHS = pi.DEFAULT_PATHS

# What pip-tools writes for the root "modelkit" once "sklearn" is filtered out.
MODELKIT_PINNED = "alpha[fast]==1.1.0\nbeta==1.2.0\ndelta-lib==2.0.1\ngamma==0.5.0\nmodelkit==3.0.0\n"


@pytest.fixture
def tool(tmp_path):
    return install_tool(tmp_path / "tool", runtime="modelkit\n")


@pytest.fixture
def work(tmp_path):
    (tmp_path / "work").mkdir()
    return tmp_path / "work"


def settings(python, pip_env, index=None, credentials=True):
    environment = tool_environment(None, **pip_env)
    environment["VEXOR_PYTHON"] = str(python)
    if index is not None:
        environment["VEXOR_INDEX_HOST"] = index.netloc
    if credentials:
        environment.update(INDEX_USER=pi.INDEX_USER, INDEX_PASS=PASSWORD)
    return environment


def installed_version(python, name):
    probe = f"import importlib.metadata as m\ntry: print(m.version({name!r}))\nexcept m.PackageNotFoundError: print('-')"
    return subprocess.run([str(python), "-c", probe], capture_output=True, text=True, check=True).stdout.strip()


def assert_no_password(result, *files):
    assert PASSWORD not in result.out and PASSWORD not in result.err
    for path in files:
        assert PASSWORD not in path.read_text(encoding="utf-8")


def test_defaults_resolve_the_runtime_requirements_into_resolved_txt(compile_python, pip_env, tls_index, tool, work):
    environment = settings(compile_python, pip_env, tls_index)
    result = run(tool, ["resolve"], cwd=work, environment=environment)
    assert result.status == 0, result.err
    assert result.out.startswith("Generating resolved.txt from requirements_vexor_runtime.txt\n")
    assert (work / "resolved.txt").read_text(encoding="utf-8") == MODELKIT_PINNED
    # Both default URLs reached the private index, with the credentials.
    assert {p for path in tls_index.default_requests for p in DEFAULT_PATHS if path.startswith(p)} == set(DEFAULT_PATHS)
    assert_no_password(result, work / "resolved.txt")
    assert installed_version(compile_python, "alpha") == "-"  # nothing installed without --install


def test_defaults_without_credentials_fail_with_the_compile_commands_status(compile_python, pip_env, tls_index, tool,
                                                                            work):
    environment = settings(compile_python, pip_env, tls_index, credentials=False)
    result = run(tool, ["resolve", "--no-install"], cwd=work, environment=environment)
    requirements = tool.parent.parent / "runtime" / "requirements_vexor_runtime.txt"
    # The same compile command run by hand gives the status to expect.
    direct = subprocess.run([str(compile_python), "-m", "piptools", "compile", str(requirements),
                             "--resolver=backtracking", "-q", "--output-file", str(work / "direct.txt"),
                             "--extra-index-url", f"https://{tls_index.netloc}/repository/pypi-all/simple",
                             "--trusted-host", tls_index.netloc], env=environment, capture_output=True)
    assert direct.returncode != 0
    assert result.status == direct.returncode
    assert result.out.startswith("Generating resolved.txt from requirements_vexor_runtime.txt\n")
    assert f"An error happened processing the input .in file {requirements}" in result.err.splitlines()


def test_given_index_urls_replace_the_defaults(compile_python, pip_env, package_index, tls_index, tool, work, tmp_path):
    requirements = tmp_path / "in" / "roots.in"
    requirements.parent.mkdir()
    requirements.write_text("beta==1.0.0\n", encoding="utf-8")
    (work / "out").mkdir()
    environment = settings(compile_python, pip_env, tls_index)
    before = len(tls_index.default_requests)
    result = run(tool, ["resolve", requirements, "out//pinned.txt", "-i", package_index.url_with_credentials,
                        "--no-install"], cwd=work, environment=environment)
    assert result.status == 0, result.err
    assert result.out.startswith("Generating pinned.txt from roots.in\n")
    assert (work / "out" / "pinned.txt").read_text(encoding="utf-8") == "beta==1.0.0\n"
    assert len(tls_index.default_requests) == before
    assert_no_password(result, work / "out" / "pinned.txt")


def test_given_trusted_hosts_replace_the_default_host(compile_python, pip_env, tls_index, tool, work):
    # Without VEXOR_INDEX_HOST the default trusted host is another one: the
    # self-signed index is reached only through the given -d.
    environment = settings(compile_python, pip_env)
    environment["PIP_RETRIES"] = "0"  # the refused run need not wait for retries
    url = f"https://{pi.INDEX_USER}:{PASSWORD}@{tls_index.netloc}/repository/pypi-all/simple"
    args = ["resolve", tool.parent.parent / "runtime" / "requirements_vexor_runtime.txt", "-i", url]
    refused = run(tool, args, cwd=work, environment=environment)
    assert refused.status != 0
    result = run(tool, [*args, "-d", "unused.example", "-d", tls_index.netloc], cwd=work, environment=environment)
    assert result.status == 0, result.err
    assert (work / "resolved.txt").read_text(encoding="utf-8") == MODELKIT_PINNED
    assert_no_password(refused)
    assert_no_password(result, work / "resolved.txt")


def test_install_puts_the_pinned_file_into_a_fresh_environment(pip_env, tls_index, tool, work, tmp_path):
    python = make_venv(tmp_path / "fresh", pip_env)
    environment = settings(python, pip_env, tls_index)
    result = run(tool, ["resolve", "--no-install", "--install"], cwd=work, environment=environment)
    assert result.status == 0, result.err
    assert result.out == "Generating resolved.txt from requirements_vexor_runtime.txt\nInstalling dependencies...\n"
    assert [installed_version(python, n) for n in ("modelkit", "alpha", "beta", "gamma", "delta_lib", "sklearn")] == \
        ["3.0.0", "1.1.0", "1.2.0", "0.5.0", "2.0.1", "0.0.post12"]  # pip installs what modelkit requires
    assert_no_password(result, work / "resolved.txt")
    # The environment so made is what groups reads.
    groups = run(tool, ["groups", "resolved.txt", "-g", "runtime:modelkit", "--graph"], cwd=work,
                 environment=environment)
    assert groups.status == 0, groups.err
    assert groups.out == (
        "Generating groups from resolved.txt\nruntime\n=======\nmodelkit\n"
        "\u251c\u2500\u2500 alpha\n\u2502   \u2514\u2500\u2500 beta\n\u2502       \u2514\u2500\u2500 delta-lib\n"
        "\u2514\u2500\u2500 sklearn\n")
