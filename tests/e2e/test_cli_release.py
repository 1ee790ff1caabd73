"""`release` and `groups --release` on a real virtual environment holding the
in-house packages of a release."""

from __future__ import annotations

import json

import pytest

from cli_env import install_tool, make_env, run

TESSEL = "corvantis-vexor-tessel"
PREPROCESSOR = "corvantis-vexor-preprocessor-internal"
INTERFACE = "corvantis-vexor-pipeline-interface"

PINNED = """\
# resolved by pip-tools
corvantis-vexor-pipeline-interface==0.9.0
corvantis-vexor-preprocessor-internal==1.4.0
corvantis-vexor-tessel==2.1.0
cupy-x==13.0.0
numpy==1.26.4

pandas==2.2.1
python-dateutil==2.9.0
setuptools==69.0.0
six==1.16.0
"""

INDIVIDUAL = {
    INTERFACE: [f"{INTERFACE}==0.9.0"],
    PREPROCESSOR: [f"{PREPROCESSOR}==1.4.0"],
    TESSEL: [f"{TESSEL}==2.1.0"],
    "cupy-x": ["cupy-x==13.0.0"],
    "numpy": ["numpy==1.26.4"],
    "pandas": ["pandas==2.2.1"],
    "python-dateutil": ["python-dateutil==2.9.0"],
    "six": ["six==1.16.0"],
}

# The release groups of that environment, worked out by hand: the fixed groups,
# then one group per extra of the tessel package, then one entry per pinned
# package; setuptools is never pinned.
EXPECTED = {
    "full-runtime": [f"{INTERFACE}==0.9.0", f"{PREPROCESSOR}==1.4.0", f"{TESSEL}[all]==2.1.0", f"{TESSEL}==2.1.0",
                     "pandas==2.2.1", "python-dateutil==2.9.0", "six==1.16.0"],
    "corvantis-vexor-tessel-all": [f"{TESSEL}[all]==2.1.0", "pandas==2.2.1", "python-dateutil==2.9.0",
                                   "six==1.16.0"],
    "data-science": ["numpy==1.26.4", "pandas==2.2.1", "python-dateutil==2.9.0", "six==1.16.0"],
    "full-preprocessor-internal": [f"{PREPROCESSOR}==1.4.0", f"{TESSEL}==2.1.0"],
    "external-runtime": [f"{INTERFACE}==0.9.0", f"{TESSEL}[all]==2.1.0", "pandas==2.2.1",
                         "python-dateutil==2.9.0", "six==1.16.0"],
    "all": [f"{TESSEL}[all]==2.1.0", "pandas==2.2.1", "python-dateutil==2.9.0", "six==1.16.0"],
    "gpu": [f"{TESSEL}[gpu]==2.1.0", "cupy-x==13.0.0"],
    "data-\u00fc": [f"{TESSEL}[data-\u00fc]==2.1.0", "numpy==1.26.4"],
    "emoji-\U0001F600": [f"{TESSEL}[emoji-\U0001F600]==2.1.0", "six==1.16.0"],
    **INDIVIDUAL,
}

# The same with pandas excluded from each group after its extraction: what
# only pandas required stays, as a root of the group.
EXPECTED_WITHOUT_PANDAS = {
    **EXPECTED,
    "full-runtime": [f"{INTERFACE}==0.9.0", f"{PREPROCESSOR}==1.4.0", f"{TESSEL}[all]==2.1.0",
                     "python-dateutil==2.9.0", f"{TESSEL}==2.1.0", "six==1.16.0"],
    "corvantis-vexor-tessel-all": [f"{TESSEL}[all]==2.1.0", "python-dateutil==2.9.0", "six==1.16.0"],
    "data-science": ["numpy==1.26.4", "python-dateutil==2.9.0", "six==1.16.0"],
    "external-runtime": [f"{INTERFACE}==0.9.0", f"{TESSEL}[all]==2.1.0", "python-dateutil==2.9.0", "six==1.16.0"],
    "all": [f"{TESSEL}[all]==2.1.0", "python-dateutil==2.9.0", "six==1.16.0"],
}


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    env = make_env(tmp_path_factory.mktemp("release") / "venv")
    env.add(TESSEL, "2.1.0", extras={"all": ["pandas>=2"], "gpu": ["cupy-x"], "data-\u00fc": ["numpy"],
                                     "emoji-\U0001F600": ["six"]})
    env.add(PREPROCESSOR, "1.4.0", requires=[TESSEL])
    env.add(INTERFACE, "0.9.0", requires=["setuptools"])
    env.add("numpy", "1.26.4")
    env.add("pandas", "2.2.1", requires=["python-dateutil>=2.8"])
    env.add("python-dateutil", "2.9.0", requires=["six"])
    env.add("six", "1.16.0")
    env.add("cupy-x", "13.0.0")
    env.add("setuptools", "69.0.0")
    return env


@pytest.fixture(scope="module")
def tool(tmp_path_factory):
    return install_tool(tmp_path_factory.mktemp("tool"), exclude="pandas\n")


@pytest.fixture()
def pinned(tmp_path):
    path = tmp_path / "pinned.txt"
    path.write_text(PINNED, encoding="utf-8")
    return path


def python_json(mapping) -> str:
    return json.dumps(mapping, indent=2, ensure_ascii=True)


def test_release_writes_the_pinned_release_groups_as_ascii_json(env, tool, pinned, tmp_path):
    out = tmp_path / "release.json"
    result = run(tool, ["release", pinned, out], env)
    assert result.status == 0, result.err
    assert result.out == ""
    data = out.read_bytes()
    assert data.decode("ascii") == python_json(EXPECTED)
    assert data.endswith(b"}")
    assert b'"data-\\u00fc": [' in data and b'"emoji-\\ud83d\\ude00": [' in data
    assert list(json.loads(data)) == list(EXPECTED)


def test_release_excludes_after_extraction_only_with_exclude(env, tool, pinned, tmp_path):
    exclude = tmp_path / "exclude.txt"
    exclude.write_text("pandas\n", encoding="utf-8")
    out = tmp_path / "release.json"
    out.write_text("an older and much longer content " * 100, encoding="utf-8")
    result = run(tool, ["release", pinned, out, "-x", exclude], env, cwd=tmp_path)
    assert result.status == 0, result.err
    assert out.read_text(encoding="ascii") == python_json(EXPECTED_WITHOUT_PANDAS)
    # The tool's own default exclude file (pandas) plays no part without -x.
    result = run(tool, ["release", pinned, out], env)
    assert out.read_text(encoding="ascii") == python_json(EXPECTED)


def lines(*rows: str) -> str:
    return "".join(row + "\n" for row in rows)


def test_groups_release_lists_the_release_groups_without_the_default_exclusions(env, tool, tmp_path):
    other = tmp_path / "other.txt"
    other.write_text("numpy\n", encoding="utf-8")
    # --release overrides -g, -e and -x: the default exclude file (pandas) is
    # applied to the whole map before any group is cut.
    result = run(tool, ["groups", "pins/pinned.txt", "--release", "-x", other, "-g", "mine:six", "-e", "six"], env)
    assert result.status == 0, result.err
    assert result.out == lines(
        "Generating groups from pinned.txt",
        "full-runtime", "============",
        f"- {INTERFACE}", f"- {PREPROCESSOR}", f"- {TESSEL}[all]", "  - setuptools", f"  - {TESSEL}",
        "corvantis-vexor-tessel-all", "==========================",
        f"- {TESSEL}[all]",
        "data-science", "============",
        "- numpy",
        "full-preprocessor-internal", "==========================",
        f"- {PREPROCESSOR}", f"  - {TESSEL}",
        "external-runtime", "================",
        f"- {INTERFACE}", f"- {TESSEL}[all]", "  - setuptools",
        "all", "===",
        f"- {TESSEL}[all]",
        "gpu", "===",
        f"- {TESSEL}[gpu]", "  - cupy-x",
        "data-\u00fc", "======",
        f"- {TESSEL}[data-\u00fc]", "  - numpy",
        "emoji-\U0001F600", "=======",
        f"- {TESSEL}[emoji-\U0001F600]", "  - six",
    )


def test_release_without_the_in_house_package_has_the_five_fixed_groups(tmp_path):
    env = make_env(tmp_path / "venv")
    env.add("six", "1.16.0")
    tool = install_tool(tmp_path / "tool")
    pinned = tmp_path / "pinned.txt"
    pinned.write_text("six==1.16.0\nsetuptools==80.0\n", encoding="utf-8")
    out = tmp_path / "release.json"
    result = run(tool, ["release", pinned, out], env)
    assert result.status == 0, result.err
    assert f"Package {TESSEL} not found when fetching extras." in result.err.splitlines()
    assert out.read_text(encoding="ascii") == (
        '{\n'
        '  "full-runtime": [],\n'
        '  "corvantis-vexor-tessel-all": [],\n'
        '  "data-science": [],\n'
        '  "full-preprocessor-internal": [],\n'
        '  "external-runtime": [],\n'
        '  "six": [\n'
        '    "six==1.16.0"\n'
        '  ]\n'
        '}')


def test_an_extra_named_like_a_fixed_group(tmp_path):
    env = make_env(tmp_path / "venv")
    env.add(TESSEL, "1.0", extras={"data-science": ["numpy"]})
    env.add("numpy", "1.0")
    tool = install_tool(tmp_path / "tool")
    pinned = tmp_path / "pinned.txt"
    pinned.write_text(f"{TESSEL}==1.0\nnumpy==1.0\n", encoding="utf-8")
    out = tmp_path / "release.json"
    # release keeps the later group at the earlier one's place ...
    result = run(tool, ["release", pinned, out], env)
    assert result.status == 0, result.err
    # A root with an extra that is not declared still brings its base package.
    assert out.read_text(encoding="ascii") == python_json({
        "full-runtime": [f"{TESSEL}==1.0"],
        "corvantis-vexor-tessel-all": [f"{TESSEL}==1.0"],
        "data-science": [f"{TESSEL}[data-science]==1.0", "numpy==1.0"],
        "full-preprocessor-internal": [],
        "external-runtime": [f"{TESSEL}==1.0"],
        TESSEL: [f"{TESSEL}==1.0"],
        "numpy": ["numpy==1.0"],
    })
    # ... while groups refuses the duplicate name.
    result = run(tool, ["groups", pinned, "--release"], env)
    assert (result.status, result.out) == (2, "")
    assert "Duplicate group names (might come from generated extra groups)" in result.err


@pytest.mark.parametrize("pinned_text,message", [
    # The first group member without a version.
    ("numpy==1.26.4\n", "MissingKeyError: corvantis-vexor-pipeline-interface"),
    ("numpy>=1\n", "InvalidValueError: Requirement numpy>=1 is not pinned"),
])
def test_release_failures_leave_the_output_file_untouched(env, tool, tmp_path, pinned_text, message):
    pinned = tmp_path / "pinned.txt"
    pinned.write_text(pinned_text, encoding="utf-8")
    out = tmp_path / "release.json"
    out.write_text("previous", encoding="utf-8")
    result = run(tool, ["release", pinned, out], env)
    assert result.status == 1
    assert result.err.splitlines()[-1] == message
    assert out.read_text(encoding="utf-8") == "previous"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["pinned.txt", "release.json"]


def test_release_with_a_missing_pinned_file_creates_nothing(env, tool, tmp_path):
    result = run(tool, ["release", tmp_path / "absent.txt", tmp_path / "release.json"], env)
    assert result.status == 1
    assert result.err.splitlines()[-1].startswith("FileSystemError: ")
    assert list(tmp_path.iterdir()) == []


def test_release_into_a_missing_folder_is_a_file_system_error(env, tool, pinned, tmp_path):
    result = run(tool, ["release", pinned, tmp_path / "no" / "such" / "release.json"], env)
    assert result.status == 1
    assert result.err.splitlines()[-1].startswith("FileSystemError: ")


@pytest.mark.parametrize("args", [["release"], ["release", "pinned.txt"], ["release", "a", "b", "c"],
                                  ["release", "a", "b", "--exclude"]])
def test_release_usage_errors(env, tool, args):
    result = run(tool, args, env)
    assert (result.status, result.out) == (2, "")
