"""The dependency map of an installed environment (build/installed_map_probe)
against one computed here from the references on the same environment:
pipdeptree 2.35's graph, importlib.metadata.requires run by the environment's
own interpreter, and packaging's text form of each marker. The generated
environments hold .dist-info and .egg-info entries (requires.txt sections
become markers), shadowed names, missing requirements, cycles and extras."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest
from packaging.requirements import Requirement

from oracle import importlib_requires, pipdeptree_graph

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VPD_BUILD_DIR", REPO / "build")).resolve()
PROBE = BUILD / "installed_map_probe"
MAKE_ENV = REPO / "bench" / "make_env.py"

pytestmark = pytest.mark.skipif(not PROBE.exists(), reason=f"{PROBE} is not built")

def run(argv, **kwargs):
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, check=True, **kwargs)


def probe(python, *args):
    result = subprocess.run([str(PROBE), *args], env={**os.environ, "VEXOR_PYTHON": str(python)},
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.isascii()
    return json.loads(result.stdout), result.stderr.splitlines()


def package_name(name):
    return name.replace("_", "-").replace(".", "-")


def extras_of(name, declared):
    """The extras map of one distribution: the last-clause rule on packaging's
    marker text (the generated markers have no other shape)."""
    extras = {}
    for text in declared:
        requirement = Requirement(text)
        if requirement.marker is None:
            continue
        marker = str(requirement.marker)
        if "extra == " not in marker:
            continue
        rest = marker.split("extra == ", 1)[1]
        assert "extra == " not in rest and rest.count('"') == 2 and rest.endswith('"'), marker
        extra = rest.replace('"', "")
        extras.setdefault(f"{name}[{extra}]", []).append(package_name(requirement.name))
    return list(extras.items())


def reference(python, cwd):
    """(map with extras as {key: sorted get}, the names not found, the extras of every base key)."""
    graph = pipdeptree_graph(python, cwd=cwd)
    sets = {}
    for key, children in graph:
        sets[package_name(key)] = {package_name(c) for c in children}
    for children in list(sets.values()):
        for child in children:
            sets.setdefault(child, set())
    walked = list(sets)
    requires = importlib_requires(python, walked, cwd=cwd)
    not_found, extras_maps = [], {}
    for name, declared in zip(walked, requires):
        if isinstance(declared, dict):
            not_found.append(name)
            continue
        extras_maps[name] = extras_of(name, declared or [])
        for variant, dependencies in extras_maps[name]:
            sets[variant] = sets.get(variant, set()) | sets[name] | set(dependencies)
            for dependency in dependencies:
                sets.setdefault(dependency, set())
    return {k: sorted(v) for k, v in sets.items()}, not_found, extras_maps


@pytest.fixture(scope="module")
def generated_env(tmp_path_factory):
    dest = tmp_path_factory.mktemp("installed-map") / "env"
    run([sys.executable, MAKE_ENV, dest, "--count", "300", "--seed", "5", "--release-packages",
         "--python", sys.executable])
    return dest / "bin" / "python"


def test_map_with_extras_matches_the_references(generated_env, tmp_path):
    expected, not_found, _ = reference(generated_env, tmp_path)
    ours, warnings = probe(generated_env)
    assert dict(ours) == expected
    assert len(ours) == len(expected)  # each key once
    assert sorted(warnings) == sorted(f"Package {name} not found when fetching extras." for name in not_found)
    assert any("[" in key for key, _ in ours) and not_found


def test_map_without_extras_is_the_graph(generated_env, tmp_path):
    graph = pipdeptree_graph(generated_env, cwd=tmp_path)
    ours, warnings = probe(generated_env, "--base")
    expected = {package_name(k): sorted({package_name(c) for c in children}) for k, children in graph}
    assert {k: v for k, v in ours if k in expected} == expected
    # Children that are not installed are keys without dependencies.
    assert all(v == [] for k, v in ours if k not in expected)
    assert len(ours) == len({k for k, _ in ours})
    assert warnings == []


def test_extras_of_each_distribution_in_declaration_order(generated_env, tmp_path):
    _, _, extras_maps = reference(generated_env, tmp_path)
    names = sorted(extras_maps)
    ours, _ = probe(generated_env, "--extras", *names)
    assert [[tuple(pair) for pair in extras] for extras in ours] == \
        [[(variant, deps) for variant, deps in extras_maps[name]] for name in names]
