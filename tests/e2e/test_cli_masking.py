"""The password of a URL is masked where lines leave the tool, and no other
text changes, whatever the password is."""

from __future__ import annotations

import pytest

from cli_env import install_tool, make_env, run


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    env = make_env(tmp_path_factory.mktemp("masking") / "venv")
    env.add("app", requires=["lib"])
    env.add("lib")
    return env


@pytest.fixture(scope="module")
def leaky_env(tmp_path_factory):
    env = make_env(tmp_path_factory.mktemp("leaky") / "venv")
    # A declared requirement the parser rejects, whose text holds a password.
    env.add("leaky", requires=["pkg @ https://u:Secret4@h.example/x.whl extra"])
    return env


@pytest.fixture(scope="module")
def tool(tmp_path_factory):
    return install_tool(tmp_path_factory.mktemp("tool"))


@pytest.mark.parametrize("password", ["e", "Generating", "in", ".", "resolved.txt", "a"])
def test_fixed_texts_stay_whole_whatever_the_password(env, tool, tmp_path, password):
    # No pip-tools in the environment: the compile command fails at once.
    (tmp_path / "in.txt").write_text("app\n", encoding="utf-8")
    result = run(tool, ["resolve", "in.txt"], env, cwd=tmp_path, INDEX_USER="user", INDEX_PASS=password)
    assert result.status == 1
    assert result.out == "Generating resolved.txt from in.txt\n"
    assert "An error happened processing the input .in file in.txt" in result.err.splitlines()
    assert "****" not in result.err


def test_passwords_of_urls_are_masked_in_every_line_that_leaves(env, leaky_env, tool, tmp_path):
    # A usage error of the framework echoing a value.
    usage = run(tool, ["groups", "pinned.txt", "--depth", "https://u:Secret1@h.example/simple"], env)
    assert usage.status == 2
    assert "Could not convert: --depth = https://u:****@h.example/simple" in usage.err
    assert "Secret1" not in usage.err + usage.out

    # The error line.
    pinned = tmp_path / "pinned.txt"
    pinned.write_text("pkg @ https://u:Secret2@h.example/pkg.whl\n", encoding="utf-8")
    error = run(tool, ["release", pinned, tmp_path / "out.json"], env)
    assert error.status == 1
    assert error.err.splitlines()[-1] == (
        "InvalidValueError: Requirement pkg @ https://u:****@h.example/pkg.whl is not pinned")
    assert "Secret2" not in error.err + error.out

    # A progress line.
    progress = run(tool, ["groups", "https://u:Secret3@h.example/pinned.txt"], env)
    assert progress.status == 0, progress.err
    assert progress.out == "Generating groups from pinned.txt\n"

    # The log (the graph skips the requirement with a warning), then the error
    # line (reading the extras refuses it).
    logged = run(tool, ["groups", "pinned.txt", "-g", "g:app"], leaky_env)
    assert logged.status == 1
    warning, error = [line for line in logged.err.splitlines() if "leaky" in line]
    assert warning.startswith('Skipping the requirement "pkg @ https://u:****@h.example/x.whl extra" of leaky')
    assert error.startswith("InvalidRequirement: Invalid requirement declared by leaky")
    assert "https://u:****@h.example/x.whl" in error
    assert "Secret4" not in logged.err
