"""`groups` on a real virtual environment of hand-written distributions."""

from __future__ import annotations

import subprocess

import pytest

from cli_env import install_tool, make_env, run, tool_environment

HEADER = "Generating groups from pinned.txt\n"


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    env = make_env(tmp_path_factory.mktemp("groups") / "venv")
    env.add("app", requires=["lib-a"], extras={"cli": ["clickx"], "dev": ["ghost"]})
    env.add("lib-a", requires=["core>=1"])
    env.add("core", "3.0")
    env.add("clickx")
    # A diamond: bottom is required twice on one level.
    env.add("top", requires=["left", "right"])
    env.add("left", requires=["bottom"])
    env.add("right", requires=["bottom"])
    env.add("bottom")
    env.add("x1", requires=["x2"])
    env.add("x2", requires=["x3"])
    env.add("x3")
    # A cycle that one root leads into.
    env.add("entry", requires=["loop-a"])
    env.add("loop-a", requires=["loop-b"])
    env.add("loop-b", requires=["loop-a"])
    return env


@pytest.fixture(scope="module")
def tool(tmp_path_factory):
    return install_tool(tmp_path_factory.mktemp("tool"), exclude="x2\n")


def lines(*rows: str) -> str:
    return "".join(row + "\n" for row in rows)


# Each group alone, listed by depth. Where a level holds two packages that one
# package requires, their order is open, so every order is given.
BY_DEPTH = [
    (["-g", "base:app"], [["base", "====", "- app", "  - lib-a", "    - core"]]),
    (["-g", "cli:app[cli]"], [["cli", "===", "- app[cli]", "  - lib-a", "  - clickx", "    - core"],
                              ["cli", "===", "- app[cli]", "  - clickx", "  - lib-a", "    - core"]]),
    # An extra requiring what is not installed: the package is a leaf.
    (["-g", "dev:app[dev]"], [["dev", "===", "- app[dev]", "  - lib-a", "  - ghost", "    - core"],
                              ["dev", "===", "- app[dev]", "  - ghost", "  - lib-a", "    - core"]]),
    # Repeats within one level stay.
    (["-g", "diamond:top"], [["diamond", "=======", "- top", "  - left", "  - right", "    - bottom", "    - bottom"],
                             ["diamond", "=======", "- top", "  - right", "  - left", "    - bottom", "    - bottom"]]),
    (["-g", "chain:x1", "--depth", "0"], [["chain", "=====", "- x1"]]),
    (["-g", "chain:x1", "-d", "1"], [["chain", "=====", "- x1", "  - x2"]]),
    (["-g", "chain:x1", "--depth=-1"], [["chain", "====="]]),
    # The depth reads as Python's int() reads a text.
    (["-g", "chain:x1", "--depth", " +1 "], [["chain", "=====", "- x1", "  - x2"]]),
    (["-g", "chain:x1", "--depth", "0_1"], [["chain", "=====", "- x1", "  - x2"]]),
    (["-g", "chain:x1", "--depth", "99999999999999999999"], [["chain", "=====", "- x1", "  - x2", "    - x3"]]),
    # Level 0 is the roots of the extract, not the roots as given.
    (["-g", " spaced : x3 , x2 "], [["spaced", "======", "- x2", "  - x3"]]),
    (["-g", "blank:x3,,x1"], [["blank", "=====", "- x1", "  - x2", "    - x3"]]),
    # Roots that reach nothing: only the header.
    (["-g", "empty:"], [["empty", "====="]]),
    (["-g", "absent:not-installed"], [["absent", "======"]]),
    (["-g", "cycle:loop-a"], [["cycle", "====="]]),
    (["-g", "App:App"], [["App", "==="]]),  # case counts
    # One "=" per character, not per byte.
    (["-g", "gr\u00fcn-\U0001F600:x3"], [["gr\u00fcn-\U0001F600", "======", "- x3"]]),
]


@pytest.mark.parametrize("args,variants", BY_DEPTH, ids=[" ".join(a) for a, _ in BY_DEPTH])
def test_groups_by_depth(env, tool, args, variants):
    result = run(tool, ["groups", "pinned.txt", *args], env)
    assert result.status == 0, result.err
    assert result.out in [HEADER + lines(*v) for v in variants]


GRAPHS = [
    ("base:app", ["app", "\u2514\u2500\u2500 lib-a", "    \u2514\u2500\u2500 core"]),
    ("cli:app[cli]", ["app[cli]", "\u251c\u2500\u2500 clickx  => [cli]", "\u2514\u2500\u2500 lib-a",
                      "    \u2514\u2500\u2500 core"]),
    ("dev:app[dev]", ["app[dev]", "\u251c\u2500\u2500 ghost  => [dev]", "\u2514\u2500\u2500 lib-a",
                      "    \u2514\u2500\u2500 core"]),
    ("diamond:top", ["top", "\u251c\u2500\u2500 left", "\u2502   \u2514\u2500\u2500 bottom",
                     "\u2514\u2500\u2500 right", "    \u2514\u2500\u2500 bottom"]),
    ("entry:entry", ["entry", "\u2514\u2500\u2500 loop-a", "    \u2514\u2500\u2500 loop-b",
                     "        \u2514\u2500\u2500 loop-a"]),
    ("two:x3,core", ["core", "x3"]),
]


@pytest.mark.parametrize("group,tree", GRAPHS, ids=[g for g, _ in GRAPHS])
def test_groups_graph(env, tool, group, tree):
    name = group.split(":")[0]
    result = run(tool, ["groups", "pinned.txt", "-g", group, "--graph"], env)
    assert result.status == 0, result.err
    assert result.out == HEADER + lines(name, "=" * len(name), *tree)


def test_graph_ignores_depth_and_groups_follow_each_other(env, tool):
    result = run(tool, ["groups", "some/where/pinned.txt", "-g", "a:x1", "--graph", "--depth", "0", "-g", "b:x3"], env)
    assert result.status == 0, result.err
    assert result.out == HEADER + lines("a", "=", "x1", "\u2514\u2500\u2500 x2", "    \u2514\u2500\u2500 x3",
                                        "b", "=", "x3")


def test_graph_of_a_group_without_roots_fails_after_its_header(env, tool):
    result = run(tool, ["groups", "pinned.txt", "--graph", "-g", "ok:x3", "-g", "cycle:loop-a", "-g", "never:x1"], env)
    assert result.status == 1
    assert result.out == HEADER + lines("ok", "==", "x3", "cycle", "=====")
    assert result.err == "InvalidValueError: Dependency map only contains cycles.\n"


def test_extract_extras_adds_one_group_per_extra_after_the_given_groups(env, tool):
    result = run(tool, ["groups", "pinned.txt", "-e", "app", "-g", "first:x3", "--graph"], env)
    assert result.status == 0, result.err
    assert result.out == HEADER + lines(
        "first", "=====", "x3",
        "cli", "===", "app[cli]", "\u251c\u2500\u2500 clickx  => [cli]", "\u2514\u2500\u2500 lib-a",
        "    \u2514\u2500\u2500 core",
        "dev", "===", "app[dev]", "\u251c\u2500\u2500 ghost  => [dev]", "\u2514\u2500\u2500 lib-a",
        "    \u2514\u2500\u2500 core")


def test_extract_extras_of_a_package_that_is_not_installed_adds_no_group(env, tool):
    result = run(tool, ["groups", "pinned.txt", "-e", "nowhere", "-e", "x3"], env)
    assert result.status == 0, result.err
    assert result.out == HEADER
    assert "Package nowhere not found when fetching extras." in result.err.splitlines()


def test_no_group_prints_only_the_first_line_and_never_reads_the_pinned_file(env, tool, tmp_path):
    result = run(tool, ["groups", tmp_path / "missing" / "pinned.txt"], env)
    assert (result.status, result.out) == (0, HEADER)


def test_exclusion_applies_to_the_whole_map_before_extraction(env, tool, tmp_path):
    exclude = tmp_path / "exclude.txt"
    # Blank lines, blanks around names and names that match nothing are harmless.
    exclude.write_text("\n  x2 \nnothing-here\napp\n", encoding="utf-8")
    result = run(tool, ["groups", "pinned.txt", "-x", exclude, "-g", "chain:x1", "-g", "cli:app[cli]",
                        "-g", "lib:lib-a"], env)
    assert result.status == 0, result.err
    # x3 was reached only through x2; removing app removes its extras variants.
    assert result.out == HEADER + lines("chain", "=====", "- x1", "cli", "===", "lib", "===", "- lib-a", "  - core")


def test_a_missing_exclude_file_excludes_nothing(env, tool, tmp_path):
    result = run(tool, ["groups", "pinned.txt", "--exclude", tmp_path / "none.txt", "-g", "chain:x1"], env)
    assert result.out == HEADER + lines("chain", "=====", "- x1", "  - x2", "    - x3")


@pytest.mark.parametrize("path", ["", "."])
def test_an_empty_exclude_path_is_the_working_folder(env, tool, tmp_path, path):
    result = run(tool, ["groups", "pinned.txt", "-x", path, "-g", "chain:x1"], env, cwd=tmp_path)
    assert (result.status, result.out) == (1, "")
    assert result.err.splitlines()[-1] == "FileSystemError: cannot read .: Is a directory"


def test_group_name_with_underscore_is_kept_with_a_warning(env, tool):
    result = run(tool, ["groups", "pinned.txt", "-g", "data_science:x3"], env)
    assert result.status == 0
    assert result.out == HEADER + lines("data_science", "============", "- x3")
    assert "Extra data_science should be using kebab-case, see " in result.err


@pytest.mark.parametrize("args", [
    ["-g", "a:x1", "-g", "a:x2"],
    ["-g", "cli:x1", "-e", "app"],  # clashes with a group made from app's extras
    ["-e", "app", "-e", "app"],
])
def test_duplicate_group_names_are_a_usage_error_before_any_output(env, tool, args):
    result = run(tool, ["groups", "pinned.txt", *args], env)
    assert result.status == 2
    assert result.out == ""
    assert "Duplicate group names (might come from generated extra groups)" in result.err


@pytest.mark.parametrize("args,message", [
    (["groups", "pinned.txt", "-g", "a:x1", "-g", "a:x2"],
     "Duplicate group names (might come from generated extra groups)"),
    ([], "A command is required: resolve, groups or release"),
])
def test_usage_errors_of_the_tool_read_as_the_frameworks_own(env, tool, args, message):
    framework = run(tool, ["groups", "pinned.txt", "--nope"], env)
    hint = framework.err.splitlines(keepends=True)[-1]
    assert hint.startswith("Run with --help")
    result = run(tool, args, env)
    assert (result.status, result.out, result.err) == (2, "", message + "\n" + hint)


@pytest.mark.parametrize("value,message", [
    ("nocolon", "InvalidValueError: not enough values to unpack (expected 2, got 1)\n"),
    ("a:b:c", "InvalidValueError: too many values to unpack (expected 2)\n"),
])
@pytest.mark.parametrize("release", [[], ["--release"]])
def test_malformed_group_definition_fails_before_any_output(env, tool, value, message, release):
    result = run(tool, ["groups", "pinned.txt", "-g", "ok:x1", "-g", value, *release], env)
    assert (result.status, result.out, result.err) == (1, "", message)


@pytest.mark.parametrize("args", [
    ["groups"],                                   # missing positional
    ["groups", "pinned.txt", "--depth", "abc"],  # not an integer
    ["groups", "pinned.txt", "-d", "1.5"],
    ["groups", "pinned.txt", "--depth"],
    ["groups", "pinned.txt", "--depth", ""],
    ["groups", "pinned.txt", "--depth", "0x1"],
    ["groups", "pinned.txt", "--depth", "1e1"],
    ["groups", "pinned.txt", "--depth", "1__0"],
    ["groups", "pinned.txt", "--nope"],
    ["frobnicate"],
    [],
])
def test_usage_errors_exit_2(env, tool, args):
    result = run(tool, args, env)
    assert result.status == 2
    assert result.out == ""
    assert result.err != ""


def test_output_that_cannot_be_written_is_a_failure(env, tool):
    with open("/dev/full", "wb") as full:
        completed = subprocess.run([str(tool), "groups", "pinned.txt", "-g", "base:app"], stdout=full,
                                   stderr=subprocess.PIPE, env=tool_environment(env), timeout=60)
    assert completed.returncode == 1
    assert completed.stderr.decode().splitlines()[-1] == "FileSystemError: cannot write standard output"
