"""The installed environment as our reader sees it (build/installed_graph_probe)
against the references on the same environment, both run by the environment's
own interpreter: pipdeptree 2.35's graph through its library (or its two steps
redone before Python 3.10), and importlib.metadata.requires."""

import json
import os
import re
import subprocess
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from installed_envs import ZIP_NAMES, add_zips, make_env, site_packages, write, write_zip
from oracle import find_python, importlib_requires, pipdeptree_graph, version_of

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VPD_BUILD_DIR", REPO / "build")).resolve()
PROBE = BUILD / "installed_graph_probe"
TOOL = BUILD / "vexor_python_dependencies"
TOOLS_PYTHON = REPO / ".tools" / "venv" / "bin" / "python"
REAL_PYTHON = REPO / ".tools" / "real-env" / "bin" / "python"

pytestmark = pytest.mark.skipif(not PROBE.exists(), reason=f"{PROBE} is not built")


def probe(python, *args, cwd, settings=None):
    """Our probe's JSON answer and its standard error; `settings` are more
    environment variables."""
    result = subprocess.run([str(PROBE), *args], env={**os.environ, **(settings or {}), "VEXOR_PYTHON": str(python)},
                            capture_output=True, text=True, cwd=cwd)
    assert result.returncode == 0, result.stderr
    assert result.stdout.isascii()
    return json.loads(result.stdout), result.stderr


def spellings(key):
    """A key as other writers spell it: the lookup must find them all."""
    return [key, key.upper(), key.replace("-", "_"), key.replace("-", "."), key.title().replace("-", "_.")]


@pytest.fixture(scope="module")
def generated(tmp_path_factory):
    root = tmp_path_factory.mktemp("envs")
    return {
        "generated-300": make_env(root / "g300", "--count", "300", "--seed", "1", "--release-packages"),
        "generated-120": make_env(root / "g120", "--count", "120", "--seed", "7"),
    }


def environments(generated):
    envs = {"tools": TOOLS_PYTHON, **generated}
    if REAL_PYTHON.exists():
        envs["real"] = REAL_PYTHON
    return envs


@pytest.mark.parametrize("name", ["tools", "real", "generated-300", "generated-120"])
def test_graph_is_pipdeptrees(name, generated, tmp_path):
    envs = environments(generated)
    if name not in envs:
        pytest.skip(f"no {name} environment")
    ours, _ = probe(envs[name], cwd=tmp_path)
    assert ours == pipdeptree_graph(envs[name], cwd=tmp_path)


@pytest.mark.parametrize("name", ["tools", "real", "generated-300"])
def test_requires_is_importlibs(name, generated, tmp_path):
    envs = environments(generated)
    if name not in envs:
        pytest.skip(f"no {name} environment")
    python = envs[name]
    graph, _ = probe(python, cwd=tmp_path)
    keys = [key for key, _ in graph]
    # Every key of a small environment, a sample of a large one, each spelt
    # several ways, and names that are not installed.
    names = [s for key in keys[:: max(1, len(keys) // 25)] for s in spellings(key)]
    names += ["not-installed-anywhere", "missing-pkg-3", "shadowed-only-0"]
    with ThreadPoolExecutor(max_workers=4) as pool:
        ours = list(pool.map(lambda n: probe(python, "--requires", n, cwd=tmp_path)[0], names))
    assert dict(zip(names, ours)) == dict(zip(names, importlib_requires(python, names, cwd=tmp_path)))


def test_hand_made_metadata_read_as_the_references_read_it(tmp_path):
    """Shapes of metadata the generator does not write: folded and CRLF headers,
    requires.txt sections with URLs, files instead of folders, an egg folder and
    an empty folder on the path, a name found twice in one path folder."""
    python = make_env(tmp_path / "env", "--count", "0")
    site = site_packages(python)
    write(site / "Folded_Name-1.0.dist-info" / "METADATA",
          "Metadata-Version: 2.1\nName: Folded_Name\nRequires-Dist: alpha\n"
          "        ; python_version >= '3'\nRequires-Dist: beta;\n  extra == 'x'\nProvides-Extra: x\n\n"
          "Requires-Dist: in-the-body\n")
    write(site / "crlf.pkg-2.0.dist-info" / "METADATA",
          "Metadata-Version: 2.1\r\nName: CRLF.Pkg\r\nRequires-Dist: Folded-Name>=1\r\n"
          "Requires-Dist: gamma ; sys_platform == 'nonexistent'\r\n\r\nbody\r\n", mode="w")
    write(site / "Eggy-3.0-py3.11.egg-info" / "PKG-INFO", "Metadata-Version: 1.1\nName: Eggy\nVersion: 3.0\n")
    write(site / "Eggy-3.0-py3.11.egg-info" / "requires.txt",
          "crlf.pkg\nurl-dep @ https://example.invalid/u-1.whl\n\n[extra_one]\ndelta\n"
          "[:sys_platform == \"nonexistent\"]\nepsilon\n[two:python_version >= \"3\"]\nzeta\n"
          "[three:os_name == \"nt\"]\neta\n")
    write(site / "single_file-0.1-py3.11.egg-info", "Metadata-Version: 1.0\nName: single-file\nVersion: 0.1\n")
    write(site / "pkginfo_only-1.dist-info" / "METADATA", "")
    write(site / "pkginfo_only-1.dist-info" / "PKG-INFO", "Name: pkginfo-only\nRequires-Dist: eggy\n")
    write(site / "nameless-1.dist-info" / "METADATA", "Metadata-Version: 2.1\nVersion: 1\n")
    write(site / "twice-1.dist-info" / "METADATA", "Name: twice\nRequires-Dist: one\n")
    write(site / "Twice-2.dist-info" / "METADATA", "Name: Twice\nRequires-Dist: two\n")
    egg = tmp_path / "Old_Egg-1.0-py3.11.egg"
    write(egg / "EGG-INFO" / "PKG-INFO", "Name: old-egg\nVersion: 1.0\n")
    write(egg / "EGG-INFO" / "requires.txt", "twice\n")
    (tmp_path / "empty-folder").mkdir()
    write(site / "extra_paths.pth", f"{egg}\n{tmp_path / 'empty-folder'}\n")

    ours, warnings = probe(python, cwd=tmp_path)
    assert ours == pipdeptree_graph(python, cwd=tmp_path)
    assert "nameless-1.dist-info: its metadata has no Name" in warnings
    assert {"folded-name", "crlf-pkg", "eggy", "single-file", "pkginfo-only", "twice", "old-egg"} <= set(dict(ours))
    names = ["folded-name", "CRLF_pkg", "eggy", "single-file", "pkginfo-only", "twice", "old_egg", "Old-Egg",
             "old.egg"]
    ours = [probe(python, "--requires", n, cwd=tmp_path)[0] for n in names]
    assert dict(zip(names, ours)) == dict(zip(names, importlib_requires(python, names, cwd=tmp_path)))
    # importlib.metadata fails on a distribution without metadata; ours skips it.
    assert probe(python, "--requires", "nameless", cwd=tmp_path)[0] == {"error": "not found"}


def test_invalid_requirement_leaves_out_only_itself(tmp_path):
    python = make_env(tmp_path / "env", "--count", "0")
    site = site_packages(python)
    write(site / "broken-1.dist-info" / "METADATA",
          "Name: Broken\nRequires-Dist: first\nRequires-Dist: not valid ===\nRequires-Dist: last>=1\n")
    write(site / "first-1.dist-info" / "METADATA", "Name: first\n")
    ours, warnings = probe(python, cwd=tmp_path)
    # pipdeptree itself drops "last" too, silently: every requirement after the
    # invalid one is lost there.
    assert ours == pipdeptree_graph(python, "--skip-invalid-singly", cwd=tmp_path)
    assert dict(ours)["broken"] == ["first", "last"]
    assert '"not valid ===" of Broken' in warnings


def test_unreadable_metadata_is_skipped_and_the_rest_still_read(tmp_path):
    python = make_env(tmp_path / "env", "--count", "40", "--seed", "3")
    site = site_packages(python)
    before = pipdeptree_graph(python, cwd=tmp_path)
    # Each of these makes importlib.metadata (and so pipdeptree) fail outright.
    write(site / "undecodable-1.dist-info" / "METADATA", b"Name: undecodable\nSummary: \xff\n", mode="wb")
    (site / "loop-1.dist-info").symlink_to(site / "loop-1.dist-info")
    (site / "cycle-1.dist-info").mkdir()
    (site / "cycle-1.dist-info" / "METADATA").symlink_to(site / "cycle-1.dist-info" / "METADATA")

    ours, warnings = probe(python, cwd=tmp_path)
    assert ours == before
    assert f"Skipping the metadata file {site}/undecodable-1.dist-info/METADATA: it is not valid UTF-8" in warnings
    assert f"Skipping the metadata file {site}/loop-1.dist-info/METADATA: Too many levels of symbolic links" \
        in warnings
    assert f"Skipping the metadata file {site}/cycle-1.dist-info/METADATA: Too many levels of symbolic links" \
        in warnings


def test_zip_entries_read_as_the_references_read_them(tmp_path):
    python = make_env(tmp_path / "env", "--count", "20", "--seed", "11")
    settings = add_zips(python, tmp_path / "zips")
    environment = {**os.environ, **settings}

    ours, warnings_text = probe(python, cwd=tmp_path, settings=settings)
    assert ours == pipdeptree_graph(python, cwd=tmp_path, environment=environment)
    keys = dict(ours)
    assert {"zegg", "dotted-egg", "wpkg", "other", "twice", "kept"} <= set(keys)
    assert keys["fake-pkg-0"] == ["from-the-zip"] and keys["twice"] == ["second"]
    assert not {"not-an-egg", "single"} & set(keys)
    for archive in ("Corrupt-1.0-py3.egg", "Empty-1.0-py3.egg"):
        assert warnings_text.count(f"Skipping the zip file {tmp_path / 'zips' / archive}: Not a zip archive") == 1
    ours = [probe(python, "--requires", name, cwd=tmp_path, settings=settings)[0] for name in ZIP_NAMES]
    assert dict(zip(ZIP_NAMES, ours)) == dict(zip(ZIP_NAMES, importlib_requires(python, ZIP_NAMES, cwd=tmp_path,
                                                                                 environment=environment)))
    # importlib.metadata finds an egg-info file at the top of a zip without
    # metadata (zipfile takes it for a folder there); ours skips it.
    assert probe(python, "--requires", "single", cwd=tmp_path, settings=settings)[0] == {"error": "not found"}


def test_unreadable_zip_entry_is_skipped_and_the_rest_still_read(tmp_path):
    python = make_env(tmp_path / "env", "--count", "10", "--seed", "3")
    before = pipdeptree_graph(python, cwd=tmp_path)
    content = "Name: checked\nRequires-Dist: fake-pkg-1\n"
    archive = write_zip(tmp_path / "checked.zip", [("checked-1.dist-info/METADATA", content)], zipfile.ZIP_STORED)
    data = archive.read_bytes()
    archive.write_bytes(data.replace(content.encode(), content.replace("checked", "CHECKED").encode(), 1))
    # zipfile, and so pipdeptree, fails outright on it.
    ours, warnings_text = probe(python, cwd=tmp_path, settings={"PYTHONPATH": str(archive)})
    assert ours == before
    assert f"Skipping the metadata file {archive}/checked-1.dist-info/METADATA: CRC error" in warnings_text


def test_working_folder_of_the_run_is_no_installed_location(tmp_path):
    """Stale metadata in the folder the tool runs from counts only where the
    environment puts that folder on its path itself."""
    python = make_env(tmp_path / "env", "--count", "20", "--seed", "5")
    fresh = tmp_path / "fresh"
    write(fresh / "fresh-1.dist-info" / "METADATA", "Name: fresh\n")
    checkout = tmp_path / "checkout"
    write(checkout / "fake_pkg_0-9.9.dist-info" / "METADATA", "Name: fake-pkg-0\nRequires-Dist: stale-requirement\n")
    write(checkout / "stale_thing.egg-info" / "PKG-INFO", "Name: stale-thing\n")
    names = ["fake-pkg-0", "stale-thing", "fresh"]
    cases = [
        ({}, False),
        ({"PYTHONPATH": "."}, True),
        ({"PYTHONPATH": str(checkout)}, True),
        # 3.11 and later put no working folder first then: the first entry is
        # the environment's own.
        ({"PYTHONSAFEPATH": "1", "PYTHONPATH": str(fresh)}, False),
    ]
    for settings, stale_seen in cases:
        environment = {**os.environ, **settings}
        ours, _ = probe(python, cwd=checkout, settings=settings)
        assert ours == pipdeptree_graph(python, cwd=checkout, environment=environment), settings
        assert ("stale-thing" in dict(ours)) == stale_seen, settings
        assert ("fresh" in dict(ours)) == ("PYTHONSAFEPATH" in settings), settings
        ours = [probe(python, "--requires", name, cwd=checkout, settings=settings)[0] for name in names]
        assert ours == importlib_requires(python, names, cwd=checkout, environment=environment), settings


TALKING_PTH = {
    "prints at start-up and at exit":
        'import atexit, sys; sys.stdout.write("hello from a .pth\\n"); atexit.register(print, "bye from atexit")',
    "ends with status 3 after its answer": "import atexit, os; atexit.register(os._exit, 3)",
}


@pytest.mark.parametrize("line", TALKING_PTH.values(), ids=TALKING_PTH.keys())
def test_interpreter_that_talks_or_fails_after_its_answer_is_read(line, tmp_path):
    python = make_env(tmp_path / "env", "--count", "30", "--seed", "9")
    write(site_packages(python) / "talking.pth", line + "\n")
    ours, _ = probe(python, cwd=tmp_path)
    assert ours == pipdeptree_graph(python, cwd=tmp_path)
    names = [key for key, _ in ours[::3]]
    ours = [probe(python, "--requires", name, cwd=tmp_path)[0] for name in names]
    assert ours == importlib_requires(python, names, cwd=tmp_path)


SUPPORTED = ["3.8", "3.9", "3.10", "3.11", "3.12", "3.13", "/usr/bin/python3.11"]


@pytest.mark.parametrize("version", SUPPORTED)
def test_other_python_versions_read_as_their_references_read_them(version, tmp_path):
    found = find_python(version)
    if found is None:
        pytest.skip(f"no Python {version} on this machine")
    python = make_env(tmp_path / "env", "--count", "60", "--seed", "13", python=found)
    settings = add_zips(python, tmp_path / "zips")
    environment = {**os.environ, **settings}
    ours, _ = probe(python, cwd=tmp_path, settings=settings)
    assert ours == pipdeptree_graph(python, cwd=tmp_path, environment=environment)
    names = [key for key, _ in ours] + ZIP_NAMES
    with ThreadPoolExecutor(max_workers=4) as pool:
        ours = list(pool.map(lambda n: probe(python, "--requires", n, cwd=tmp_path, settings=settings)[0], names))
    theirs = dict(zip(names, importlib_requires(python, names, cwd=tmp_path, environment=environment)))
    ours = dict(zip(names, ours))
    if version_of(python) < (3, 10):
        # Before 3.10 importlib.metadata looked a name up with "-" as "_" only,
        # and so missed an .egg-info entry that spells it with "."; ours finds
        # it, as 3.10 and later do.
        stems = [entry.name.split("-")[0] for entry in site_packages(python).iterdir()
                 if entry.name.endswith(".egg-info")]
        dotted = {re.sub(r"[-_.]+", "-", stem).lower() for stem in stems if "." in stem}
        missed = {name for name in names if ours[name] != theirs[name]}
        assert missed and missed <= dotted
        for name in missed:
            assert theirs.pop(name) == {"error": "not found"} != ours.pop(name)
    assert ours == theirs


def test_python_3_7_reads_as_python_3_8_does(tmp_path):
    """3.7 has no importlib.metadata to compare with: the same environment made
    for 3.8, which the references check above, must read alike."""
    found = {version: find_python(version) for version in ("3.7", "3.8")}
    if None in found.values():
        pytest.skip("no Python 3.7 or no Python 3.8 on this machine")
    graphs = []
    for version, python in found.items():
        env = make_env(tmp_path / version, "--count", "60", "--seed", "13", python=python)
        settings = add_zips(env, tmp_path / f"zips-{version}")
        ours, _ = probe(env, cwd=tmp_path, settings=settings)
        # Locations differ with the version; the graph and the lookups must not.
        requires = [probe(env, "--requires", name, cwd=tmp_path, settings=settings)[0]
                    for name in [key for key, _ in ours] + ZIP_NAMES]
        graphs.append((ours, requires))
    assert graphs[0] == graphs[1]


@pytest.mark.parametrize("version", ["2.7", "3.6"])
def test_interpreter_too_old_for_the_query_ends_the_tool_in_one_line(version, tmp_path):
    found = find_python(version)
    if found is None:
        pytest.skip(f"no Python {version} on this machine")
    pinned = tmp_path / "pinned.txt"
    pinned.write_text("", encoding="utf-8")
    result = subprocess.run([str(TOOL), "groups", str(pinned)], capture_output=True, text=True, cwd=tmp_path,
                            env={**os.environ, "VEXOR_PYTHON": str(found)})
    assert result.returncode == 1
    assert re.fullmatch(f"GeneralError: The Python interpreter {re.escape(str(found))} is Python "
                        f"{re.escape(version)}\\.\\d+; the oldest Python this tool reads is 3\\.7\n", result.stderr)
