"""Resolution and installation through the real pip-tools and pip, driven by
build/requirement_generator_probe, fed by the local index only."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import pytest

from conftest import program
from package_index import INDEX_PASSWORD

COMPILE_FAILED = "An error happened processing the input .in file "


def run_probe(python: Path, env: dict[str, str], *args: str, cwd: Path | None = None, log_level: str = "debug"):
    env = dict(env, VEXOR_PYTHON=str(python), VEXOR_LOG_LEVEL=log_level)
    return subprocess.run([str(program("requirement_generator_probe")), *map(str, args)], env=env, cwd=cwd,
                          capture_output=True, text=True, timeout=300)


def last_json(stdout: str):
    return json.loads(stdout.strip().splitlines()[-1])


def index_args(index, credentials: bool = True) -> list[str]:
    url = index.url_with_credentials if credentials else index.private_url
    return ["--extra-index-url", url, "--trusted-host", index.host]


def input_folder(tmp_path: Path, text: str) -> Path:
    """A folder of its own for the input, without an output file, so that
    pip-compile neither reuses pins nor reads a neighbour's configuration."""
    folder = tmp_path / "input"
    folder.mkdir()
    (folder / "requirements.in").write_text(text)
    return folder / "requirements.in"


def test_resolution_writes_the_pinned_file_without_sklearn(package_index, pip_env, compile_python, tmp_path):
    requirements = input_folder(tmp_path, "modelkit\n")
    out = tmp_path / "out"
    out.mkdir()
    result = run_probe(compile_python, pip_env, "generate", requirements, out, "pinned.txt", *index_args(package_index))
    assert result.returncode == 0, result.stderr
    pinned = out / "pinned.txt"
    assert pinned.read_text() == (
        "alpha[fast]==1.1.0\n"
        "beta==1.2.0\n"
        "delta-lib==2.0.1\n"
        "gamma==0.5.0\n"
        "modelkit==3.0.0\n"
    )
    assert last_json(result.stdout) == {
        "input_path": str(requirements),
        "txt_path": str(pinned),
        "reqs_versions_map": {"alpha": "1.1.0", "beta": "1.2.0", "delta-lib": "2.0.1", "gamma": "0.5.0",
                              "modelkit": "3.0.0"},
    }
    assert "Requirement generation starts." in result.stderr
    # The credentials went to pip-tools in its argument list, and nowhere else.
    for text in (result.stdout, result.stderr, pinned.read_text()):
        assert INDEX_PASSWORD not in text


def test_relative_paths_read_in_their_normalised_form(package_index, pip_env, compile_python, tmp_path):
    input_folder(tmp_path, "beta<1.2\n")
    (tmp_path / "out").mkdir()
    result = run_probe(compile_python, pip_env, "generate", "./input//requirements.in", "out/", "pinned.txt",
                       *index_args(package_index), cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "out" / "pinned.txt").read_text() == "beta==1.0.0\n"
    assert last_json(result.stdout) == {"input_path": "input/requirements.in", "txt_path": "out/pinned.txt",
                                        "reqs_versions_map": {"beta": "1.0.0"}}


def compile_directly(python: Path, env: dict[str, str], requirements: Path, output: Path, extra: list[str]) -> int:
    args = [str(requirements), "--resolver=backtracking", "-q", "--no-annotate", "--no-header",
            "--no-emit-find-links", "--no-emit-index-url", "--no-emit-options", "--no-emit-trusted-host",
            "--output-file", str(output), *extra]
    return subprocess.run([str(python), "-m", "piptools", "compile", *args], env=env,
                          capture_output=True, timeout=300).returncode


@pytest.mark.parametrize("root, credentials", [
    ("beta>=9\n", True),        # no such version
    ("alpha\n", False),         # the index refuses a request without credentials
], ids=["unsatisfiable", "no-credentials"])
def test_a_failing_compile_command_ends_with_its_own_status(package_index, pip_env, compile_python, tmp_path,
                                                            root, credentials):
    requirements = input_folder(tmp_path, root)
    refused_before = package_index.refused
    result = run_probe(compile_python, pip_env, "generate", requirements, tmp_path, "pinned.txt",
                       *index_args(package_index, credentials))
    expected = compile_directly(compile_python, pip_env, requirements, tmp_path / "direct.txt",
                                index_args(package_index, credentials))
    assert expected != 0
    assert result.returncode == expected
    assert COMPILE_FAILED + str(requirements) in result.stderr.splitlines()
    assert not (tmp_path / "pinned.txt").exists()
    assert (package_index.refused > refused_before) == (not credentials)
    assert INDEX_PASSWORD not in result.stdout + result.stderr


def test_a_compile_command_ended_by_a_signal_is_a_failure(pip_env, compile_python, tmp_path):
    # The interpreter runs normally, except that the compile command is killed.
    wrapper = tmp_path / "python"
    wrapper.write_text(f'#!/bin/sh\n[ "$2" = piptools ] && kill -KILL $$\nexec "{compile_python}" "$@"\n')
    wrapper.chmod(0o755)
    requirements = input_folder(tmp_path, "beta\n")
    result = run_probe(wrapper, pip_env, "generate", requirements, tmp_path, "pinned.txt")
    assert result.returncode == 128 + 9
    assert COMPILE_FAILED + str(requirements) in result.stderr.splitlines()


def test_without_pip_tools_python_says_what_is_missing(pip_env, fresh_python, tmp_path):
    requirements = input_folder(tmp_path, "beta\n")
    result = run_probe(fresh_python, pip_env, "generate", requirements, tmp_path, "pinned.txt")
    assert result.returncode == 1
    assert "No module named piptools" in result.stderr
    assert COMPILE_FAILED + str(requirements) in result.stderr.splitlines()


def installed(python: Path) -> dict[str, str]:
    code = ("import importlib.metadata as m, json; "
            "print(json.dumps({d.metadata['Name']: d.version for d in m.distributions()}))")
    return json.loads(subprocess.run([str(python), "-c", code], capture_output=True, text=True, check=True).stdout)


def our_graph(python: Path, env: dict[str, str]):
    result = subprocess.run([str(program("installed_graph_probe"))], env=dict(env, VEXOR_PYTHON=str(python)),
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_installation_puts_the_pinned_file_into_the_environment(package_index, pip_env, fresh_python, tmp_path):
    pinned = tmp_path / "pinned.txt"
    pinned.write_text("alpha[fast]==1.0.0\nbeta==1.0.0\ndelta-lib==2.0.1\ngamma==0.5.0\n")
    result = run_probe(fresh_python, pip_env, "install", pinned, *index_args(package_index), log_level="warning")
    assert result.returncode == 0, result.stderr
    # pip's own output is discarded.
    assert result.stdout == json.dumps({"installed": str(pinned)}, separators=(",", ":")) + "\n"
    assert result.stderr == ""
    dists = installed(fresh_python)
    assert {name: dists.get(name) for name in ("alpha", "beta", "delta_lib", "gamma")} == {
        "alpha": "1.0.0", "beta": "1.0.0", "delta_lib": "2.0.1", "gamma": "0.5.0"}
    # Our installed-environment reader sees what pip installed.
    graph = dict(our_graph(fresh_python, pip_env))
    assert {key: graph.get(key) for key in ("alpha", "beta", "delta-lib", "gamma")} == {
        "alpha": ["beta"], "beta": [], "delta-lib": [], "gamma": ["delta-lib"]}


def test_a_failing_pip_gives_one_error_and_none_of_its_output(package_index, pip_env, fresh_python, tmp_path):
    pinned = tmp_path / "pinned.txt"
    pinned.write_text("beta==9.9\n")
    before = installed(fresh_python)
    result = run_probe(fresh_python, pip_env, "install", pinned, *index_args(package_index), log_level="warning")
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == "GeneralError: Error installing dependencies\n"
    assert installed(fresh_python) == before
