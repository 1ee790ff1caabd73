"""The application's help and the exit status of a run without a command."""

from __future__ import annotations

import pytest

from cli_env import BUILT_TOOL, run

HELP_TEXTS = {
    "resolve": ["Resolves the complete list of dependencies from a `requirements.in` file",
                "containing only root-level dependencies.", "--index", "--trusted-domain", "--install",
                "--no-install"],
    "groups": ["Groups installed requirements in several groups given as sets of", "root-requirements.",
               "Provides several options to help visualise and debug the algorithm generating groups",
               "Requirement file pinning all possible dependencies, output of the `resolve` command.",
               "Named group of root requirements, following the format '<name>:<req1>,<req2>,<...>'",
               "List of packages to extract groups from, using the name of their extra-requirements.",
               "Uses the groups configured for release. Overrides the -g, -e and -x options.",
               "Path to a text file containing the name of packages to exclude when generating groups.",
               "--graph", "--depth"],
    "release": ["Runs the group process in release mode, generating the same groups expected in a given release.",
                "--exclude"],
}


@pytest.mark.parametrize("command", list(HELP_TEXTS))
def test_each_command_has_its_help(command):
    result = run(BUILT_TOOL, [command, "--help"])
    assert (result.status, result.err) == (0, "")
    for text in HELP_TEXTS[command]:
        assert text in result.out


def test_application_help_lists_the_commands_in_order():
    result = run(BUILT_TOOL, ["--help"])
    assert result.status == 0
    positions = [result.out.index(command) for command in ("resolve", "groups", "release")]
    assert positions == sorted(positions)
