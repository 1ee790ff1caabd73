"""Shared fixtures of the end-to-end tests: the built programs, a local package
index served by the test process, and fresh virtual environments that get pip
and pip-tools from the wheel folder of scripts/setup only."""

from __future__ import annotations

import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from package_index import (  # noqa: E402,F401 - names the tests import from here
    INDEX_PASSWORD, INDEX_USER, TOOLS_REQUIREMENTS, TOOLS_WHEELS, PackageIndex, make_certificate, make_venv,
    pip_environment, tool_pins)

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VPD_BUILD_DIR", REPO / "build"))


def program(name: str) -> Path:
    path = BUILD / name
    if not path.is_file():
        pytest.fail(f"{path} is missing: build the project first")
    return path


@pytest.fixture(scope="session")
def package_index(tmp_path_factory):
    """The local index, one per test session; its wheels are built once."""
    with PackageIndex(tmp_path_factory.mktemp("index") / "wheels") as index:
        yield index


@pytest.fixture(scope="session")
def tls_server(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tls")
    with PackageIndex(folder / "wheels", tls=make_certificate(folder)) as index:
        yield index


@pytest.fixture
def tls_index(tls_server):
    """The index over HTTPS with a throw-away certificate, as the default index
    URLs (https, on the private index host) need it; each test finds it with
    the usual credentials."""
    tls_server.set_credentials(INDEX_USER, INDEX_PASSWORD)
    yield tls_server
    tls_server.set_credentials(INDEX_USER, INDEX_PASSWORD)


@pytest.fixture
def pip_env(package_index, tmp_path):
    """Process environment of one test: pip points at the open empty index
    only, with caches of its own."""
    return pip_environment(package_index, tmp_path / "home")


@pytest.fixture(scope="session")
def compile_python(package_index, tmp_path_factory):
    """An environment with pip-tools, shared by the tests that only resolve."""
    home = tmp_path_factory.mktemp("compile-home")
    return make_venv(home / "venv", pip_environment(package_index, home))


@pytest.fixture
def fresh_python(pip_env, tmp_path):
    """An environment of this test alone, with pip only, to install into."""
    return make_venv(tmp_path / "venv", pip_env, pip_tools=False)
