"""Our requirement and marker parser (through build/pep508_probe) against
packaging 26.3: every row of packaging's own cases (tests/fixtures/oracle/),
and every string of the Requires-Dist corpus parsed and evaluated by both."""

from __future__ import annotations

import json
import subprocess
from collections import defaultdict
from pathlib import Path

import packaging
import pytest
from packaging.markers import Marker
from packaging.requirements import InvalidRequirement, Requirement

from conftest import program

# Hard cases hold unknown escapes such as '\q', which Python reads with a warning.
pytestmark = pytest.mark.filterwarnings("ignore:invalid escape sequence:DeprecationWarning")

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"
ORACLE = FIXTURES / "oracle"
CORPUS = FIXTURES / "requires_dist_corpus.txt"

BASE_ENVIRONMENT = {
    "implementation_name": "cpython",
    "implementation_version": "3.11.2",
    "os_name": "posix",
    "platform_machine": "x86_64",
    "platform_release": "6.1.0-18-amd64",
    "platform_system": "Linux",
    "platform_version": "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)",
    "python_full_version": "3.11.2",
    "platform_python_implementation": "CPython",
    "python_version": "3.11",
    "sys_platform": "linux",
}
# Environments for the corpus markers: extra unset and set, other platforms
# and interpreters.
ENVIRONMENTS = {
    "linux-3.11": BASE_ENVIRONMENT,
    "linux-3.8-test": {**BASE_ENVIRONMENT, "python_version": "3.8", "python_full_version": "3.8.10",
                       "extra": "test"},
    "windows-3.12-dev": {**BASE_ENVIRONMENT, "os_name": "nt", "sys_platform": "win32", "platform_system": "Windows",
                         "platform_machine": "AMD64", "platform_release": "10", "platform_version": "10.0.19045",
                         "python_version": "3.12", "python_full_version": "3.12.1", "implementation_version": "3.12.1",
                         "extra": "dev"},
    "darwin-3.13-docs": {**BASE_ENVIRONMENT, "sys_platform": "darwin", "platform_system": "Darwin",
                         "platform_machine": "arm64", "platform_release": "23.1.0", "python_version": "3.13",
                         "python_full_version": "3.13.0rc1", "implementation_version": "3.13.0rc1",
                         "extra": "Docs_Extra"},
    "pypy-3.10-security": {**BASE_ENVIRONMENT, "implementation_name": "pypy", "implementation_version": "7.3.13",
                           "platform_python_implementation": "PyPy", "python_version": "3.10",
                           "python_full_version": "3.10.13+", "extra": "security"},
}


def test_oracle_is_packaging_26_3():
    assert packaging.__version__ == "26.3"


def probe(lines: list[str], *args: str) -> list[dict]:
    assert not any("\n" in line for line in lines)
    data = "".join(line + "\n" for line in lines).encode("utf-8")
    result = subprocess.run([str(program("pep508_probe")), *args], input=data, capture_output=True, check=True)
    out = result.stdout.decode("ascii").splitlines()
    assert len(out) == len(lines)
    return [json.loads(line) for line in out]


def load(name: str) -> list[dict]:
    return [json.loads(line) for line in (ORACLE / name).read_text(encoding="utf-8").splitlines()]


def through_probe(text: str) -> bool:
    # Rows with a line break cannot pass a line-based probe: the unit tests
    # check those (tests/unit/pep508_test.cpp).
    return "\n" not in text and "\r" not in text


def mismatches(pairs) -> list:
    return [(text, expected, got) for text, expected, got in pairs if expected != got]


def test_oracle_requirements_and_markers():
    rows = load("requirements.jsonl")
    problems = []
    for kind, args in (("requirement", ()), ("marker", ("--marker",))):
        selected = [r for r in rows if r["kind"] == kind and through_probe(r["input"])]
        assert selected
        pairs = []
        for row, got in zip(selected, probe([r["input"] for r in selected], *args)):
            expected = {"ok": row["ok"]}
            if row["ok"]:
                expected["canonical"] = row["canonical"]
                if kind == "requirement":
                    expected.update(name=row["name"], extras=sorted(row["extras"]), specifier=row["specifier"],
                                    url=row["url"], marker=row["marker"])
            pairs.append((row["input"], expected, {key: got.get(key) for key in expected}))
        problems += mismatches(pairs)
    assert problems == []


def environment_file(tmp_path: Path, environment: dict, name: str) -> Path:
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps(environment))
    return path


def test_oracle_marker_evaluation(tmp_path):
    by_environment = defaultdict(list)
    for row in load("markers.jsonl"):
        # Rows with a set-valued variable (the "extras" and "dependency_groups"
        # of lock files) are left out: the tool evaluates only the markers of
        # installed metadata, against the interpreter's texts.
        set_valued = any(isinstance(value, dict) for value in row["environment"].values())
        if through_probe(row["marker"]) and not set_valued:
            by_environment[json.dumps(row["environment"], sort_keys=True)].append(row)
    problems = []
    for index, (environment, rows) in enumerate(by_environment.items()):
        path = environment_file(tmp_path, json.loads(environment), f"env{index}")
        for row, got in zip(rows, probe([r["marker"] for r in rows], "--eval", str(path))):
            expected = "error" if row["error"] else row["result"]
            problems += mismatches([(row["marker"], expected, "error" if "error" in got else got["result"])])
    assert problems == []


def corpus() -> list[str]:
    lines = CORPUS.read_text(encoding="utf-8").split("\n")
    assert lines[-1] == ""
    return lines[:-1]


def packaging_view(text: str) -> dict:
    try:
        requirement = Requirement(text)
        canonical = str(requirement)
    except (InvalidRequirement, ValueError, AssertionError):
        # AssertionError and ValueError: parsed, but with no text form.
        return {"ok": False}
    return {
        "ok": True,
        "name": requirement.name,
        "extras": sorted(requirement.extras),
        "specifier": str(requirement.specifier),
        "url": requirement.url,
        "marker": str(requirement.marker) if requirement.marker else None,
        "canonical": canonical,
    }


def test_corpus_parses_as_packaging_does():
    lines = corpus()
    assert len(lines) > 500
    pairs = []
    for text, got in zip(lines, probe(lines)):
        expected = packaging_view(text)
        pairs.append((text, expected, {key: got.get(key) for key in expected}))
    assert mismatches(pairs) == []
    # Both outcomes are present, so the comparison is not one-sided.
    assert {e["ok"] for _, e, _ in pairs} == {True, False}


@pytest.mark.parametrize("name", list(ENVIRONMENTS))
def test_corpus_markers_evaluate_as_packaging_does(tmp_path, name):
    environment = ENVIRONMENTS[name]
    markers = sorted({str(r.marker) for r in map(packaging_requirement, corpus()) if r is not None and r.marker})
    assert len(markers) > 100
    path = environment_file(tmp_path, environment, name)
    pairs = []
    for text, got in zip(markers, probe(markers, "--eval", str(path))):
        try:
            expected = Marker(text).evaluate(environment)
        except Exception:  # noqa: BLE001 - any failure of packaging is an error for us too
            expected = "error"
        pairs.append((text, expected, "error" if "error" in got else got["result"]))
    assert mismatches(pairs) == []
    assert {e for _, e, _ in pairs} >= {True, False}


def packaging_requirement(text: str):
    try:
        requirement = Requirement(text)
        str(requirement)
        return requirement
    except (InvalidRequirement, ValueError, AssertionError):
        return None
