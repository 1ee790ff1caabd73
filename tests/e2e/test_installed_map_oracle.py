"""The dependency map of an installed environment (build/installed_map_probe)
against one computed here from the references on the same environment:
pipdeptree 2.35's graph, importlib.metadata.requires run by the environment's
own interpreter, and packaging's text form of each marker. The generated
environments hold .dist-info and .egg-info entries (requires.txt sections
become markers), shadowed names, missing requirements, cycles and extras; one
of them zip archives on its path too."""

import json
import os
import subprocess
from pathlib import Path

import pytest
from packaging.requirements import Requirement

from installed_envs import add_zips, make_env
from oracle import importlib_requires, pipdeptree_graph

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VPD_BUILD_DIR", REPO / "build")).resolve()
PROBE = BUILD / "installed_map_probe"

pytestmark = pytest.mark.skipif(not PROBE.exists(), reason=f"{PROBE} is not built")

def probe(python, *args, settings):
    """Our probe's JSON answer and its warnings; `settings` are more
    environment variables."""
    result = subprocess.run([str(PROBE), *args], env={**os.environ, **settings, "VEXOR_PYTHON": str(python)},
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


def reference(python, settings, cwd):
    """(map with extras as {key: sorted get}, the names not found, the extras of every base key)."""
    environment = {**os.environ, **settings}
    graph = pipdeptree_graph(python, cwd=cwd, environment=environment)
    sets = {}
    for key, children in graph:
        sets[package_name(key)] = {package_name(c) for c in children}
    for children in list(sets.values()):
        for child in children:
            sets.setdefault(child, set())
    walked = list(sets)
    requires = importlib_requires(python, walked, cwd=cwd, environment=environment)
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
def environments(tmp_path_factory):
    """Each kind of environment: its interpreter and the settings it runs with."""
    root = tmp_path_factory.mktemp("installed-map")
    zipped = make_env(root / "zipped", "--count", "40", "--seed", "21")
    return {
        "generated": (make_env(root / "generated", "--count", "300", "--seed", "5", "--release-packages"), {}),
        "zips": (zipped, add_zips(zipped, root / "zips")),
    }


KINDS = ["generated", "zips"]


def skipped(warnings):
    """The warnings of entries skipped while reading, which only the
    environment with zip archives has (a corrupt archive, say)."""
    return [w for w in warnings if w.startswith("Skipping ")]


@pytest.mark.parametrize("kind", KINDS)
def test_map_with_extras_matches_the_references(kind, environments, tmp_path):
    python, settings = environments[kind]
    expected, not_found, _ = reference(python, settings, tmp_path)
    ours, warnings = probe(python, settings=settings)
    assert dict(ours) == expected
    assert len(ours) == len(expected)  # each key once
    assert sorted(set(warnings) - set(skipped(warnings))) == \
        sorted(f"Package {name} not found when fetching extras." for name in not_found)
    assert any("[" in key for key, _ in ours) and not_found
    assert bool(skipped(warnings)) == (kind == "zips")


@pytest.mark.parametrize("kind", KINDS)
def test_map_without_extras_is_the_graph(kind, environments, tmp_path):
    python, settings = environments[kind]
    graph = pipdeptree_graph(python, cwd=tmp_path, environment={**os.environ, **settings})
    ours, warnings = probe(python, "--base", settings=settings)
    expected = {package_name(k): sorted({package_name(c) for c in children}) for k, children in graph}
    assert {k: v for k, v in ours if k in expected} == expected
    # Children that are not installed are keys without dependencies.
    assert all(v == [] for k, v in ours if k not in expected)
    assert len(ours) == len({k for k, _ in ours})
    assert warnings == (skipped(warnings) if kind == "zips" else [])


@pytest.mark.parametrize("kind", KINDS)
def test_extras_of_each_distribution_in_declaration_order(kind, environments, tmp_path):
    python, settings = environments[kind]
    _, _, extras_maps = reference(python, settings, tmp_path)
    names = sorted(extras_maps)
    ours, _ = probe(python, "--extras", *names, settings=settings)
    assert [[tuple(pair) for pair in extras] for extras in ours] == \
        [[(variant, deps) for variant, deps in extras_maps[name]] for name in names]
    if kind == "zips":
        assert ["zegg[fast]", ["Fake-Pkg-2"]] in ours[names.index("zegg")]
