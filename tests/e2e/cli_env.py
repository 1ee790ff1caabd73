"""Shared pieces of the command-line tests: real virtual environments filled
with hand-written .dist-info folders, and a copy of the built tool placed in a
folder of its own, so that its default files (runtime/, setup/ next to its
folder) are the ones a test writes."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILT_TOOL = Path(os.environ.get("VPD_TOOL", REPO / "build" / "vexor_python_dependencies"))

# Settings of the tool or of Python that a test must not inherit by accident.
_CLEARED = ("VIRTUAL_ENV", "VEXOR_PYTHON", "VEXOR_INDEX_HOST", "INDEX_USER", "INDEX_PASS", "VEXOR_LOG_LEVEL",
            "PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "PYTHONNOUSERSITE")


@dataclass
class Env:
    """A virtual environment without pip: distributions are written straight
    into its site-packages."""

    root: Path

    @property
    def python(self) -> Path:
        return self.root / "bin" / "python"

    @property
    def site(self) -> Path:
        return next((self.root / "lib").glob("python3*/site-packages"))

    def add(self, name: str, version: str = "1.0", requires=(), extras=None, metadata_name=None) -> None:
        """One installed distribution. `extras` maps each extra to the
        requirements it adds; they go out as Provides-Extra and
        Requires-Dist lines with an extra marker, in the order given."""
        lines = ["Metadata-Version: 2.1", f"Name: {metadata_name or name}", f"Version: {version}"]
        lines += [f"Requires-Dist: {r}" for r in requires]
        for extra, reqs in (extras or {}).items():
            lines.append(f"Provides-Extra: {extra}")
            lines += [f'Requires-Dist: {r} ; extra == "{extra}"' for r in reqs]
        folder = self.site / f"{name.replace('-', '_')}-{version}.dist-info"
        folder.mkdir(parents=True)
        (folder / "METADATA").write_text("\n".join(lines) + "\n\n", encoding="utf-8")
        (folder / "INSTALLER").write_text("tests\n", encoding="utf-8")


def make_env(root: Path, with_pip: bool = False, base_python: str = sys.executable) -> Env:
    args = [base_python, "-m", "venv"] + ([] if with_pip else ["--without-pip"]) + [str(root)]
    subprocess.run(args, check=True)
    return Env(root)


def install_tool(root: Path, exclude: str | None = None, runtime: str | None = None) -> Path:
    """The built tool copied to root/bin; root is then its ROOT_PATH. The
    default exclude file and runtime requirements are written when given."""
    (root / "bin").mkdir(parents=True, exist_ok=True)
    tool = root / "bin" / BUILT_TOOL.name
    shutil.copy2(BUILT_TOOL, tool)
    if exclude is not None:
        (root / "setup").mkdir(exist_ok=True)
        (root / "setup" / "exclude.txt").write_text(exclude, encoding="utf-8")
    if runtime is not None:
        (root / "runtime").mkdir(exist_ok=True)
        (root / "runtime" / "requirements_vexor_runtime.txt").write_text(runtime, encoding="utf-8")
    return tool


def tool_environment(env: Env | None, **settings: str) -> dict[str, str]:
    environment = {k: v for k, v in os.environ.items() if k not in _CLEARED}
    if env is not None:
        environment["VEXOR_PYTHON"] = str(env.python)
    environment.update(settings)
    return environment


@dataclass
class Result:
    status: int
    out: str
    err: str


def run(tool: Path, args, env: Env | None = None, cwd: Path | None = None, environment=None, **settings) -> Result:
    completed = subprocess.run([str(tool), *map(str, args)], cwd=cwd, capture_output=True, timeout=300,
                               env=environment if environment is not None else tool_environment(env, **settings))
    return Result(completed.returncode, completed.stdout.decode("utf-8"), completed.stderr.decode("utf-8"))
