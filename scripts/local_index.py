"""A local package index, shared by the end-to-end tests and scripts/demo.

Builds small but real wheels (a .dist-info with METADATA, WHEEL and RECORD),
from a `Dist` or from a project folder's pyproject.toml, and serves them, with
any ready-made wheels, from a thread of the calling process on 127.0.0.1 as a
simple (PEP 503) index behind HTTP basic authentication, next to an open path
that serves an empty index. The private index is also served under the two
paths of the tool's default index URLs, and with `tls` over HTTPS with a
throw-away self-signed certificate. pip and pip-tools are pointed at nothing
else, so nothing ever asks an outside index.

Run as a program, it builds the wheels of project folders:
`local_index.py build OUT_FOLDER PROJECT_FOLDER...`.
"""

from __future__ import annotations

import base64
import hashlib
import html
import http.server
import os
import re
import shutil
import ssl
import subprocess
import sys
import threading
import time
import tomllib
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
# Wheels of pip and pip-tools with their dependencies, made by scripts/setup.
TOOLS_WHEELS = REPO / ".tools" / "wheels"
TOOLS_REQUIREMENTS = REPO / "scripts" / "tools-requirements.txt"

# A recognisable password: tests look for it in everything the tool prints or
# writes.
INDEX_USER = "vexor-ci"
INDEX_PASSWORD = "Sw0rdfish-7c1e9a"

# Where the authenticated index lives, and the open empty one.
PRIVATE_ROOT = "/private/"
PRIVATE_PATH = "/private/simple/"
FILES_PATH = "/private/files/"
OPEN_PATH = "/simple/"
# The paths of the tool's two default index URLs, served as PRIVATE_PATH.
DEFAULT_PATHS = ("/repository/pypi-all/simple/", "/repository/pypi-snapshot/simple/")


def normalize(name: str) -> str:
    return re.sub(r"[-_.]+", "-", name).lower()


@dataclass
class Dist:
    """One distribution to build: its Requires-Dist lines and its extras, and
    the files of its wheel besides the .dist-info (by default one __init__.py
    holding the version)."""

    name: str
    version: str
    requires: list[str] = field(default_factory=list)
    extras: dict[str, list[str]] = field(default_factory=dict)
    summary: str = "test distribution"
    files: dict[str, bytes] = field(default_factory=dict)

    @property
    def wheel_stem(self) -> str:
        return f"{re.sub(r'[-_.]+', '_', self.name)}-{self.version}"

    @property
    def wheel_name(self) -> str:
        return f"{self.wheel_stem}-py3-none-any.whl"


def _record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode()


def module_name(name: str) -> str:
    """The import name a distribution's code goes under."""
    return re.sub(r"[-.]+", "_", name).lower()


def _under_extra(requirement: str, extra: str) -> str:
    """The Requires-Dist value of requirement when only extra asks for it; a
    marker of its own is kept, joined to the extra's by "and"."""
    requirement, _, marker = requirement.partition(";")
    condition = f'extra == "{extra}"'
    if marker.strip():
        condition = f"({marker.strip()}) and {condition}"
    return f"{requirement.strip()} ; {condition}"


def build_wheel(dist: Dist, folder: Path) -> Path:
    """Writes dist's wheel into folder and returns its path."""
    module = module_name(dist.name)
    info = f"{dist.wheel_stem}.dist-info"
    metadata = [
        "Metadata-Version: 2.1",
        f"Name: {dist.name}",
        f"Version: {dist.version}",
        f"Summary: {dist.summary}",
    ]
    metadata += [f"Requires-Dist: {r}" for r in dist.requires]
    for extra, reqs in dist.extras.items():
        metadata.append(f"Provides-Extra: {extra}")
        metadata += [f"Requires-Dist: {_under_extra(r, extra)}" for r in reqs]
    files = {
        **(dist.files or {f"{module}/__init__.py": f'__version__ = "{dist.version}"\n'.encode()}),
        f"{info}/METADATA": ("\n".join(metadata) + "\n\n").encode(),
        f"{info}/WHEEL": b"Wheel-Version: 1.0\nGenerator: vexor-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
        f"{info}/top_level.txt": f"{module}\n".encode(),
    }
    record = "".join(f"{path},{_record_hash(data)},{len(data)}\n" for path, data in files.items())
    record += f"{info}/RECORD,,\n"
    folder.mkdir(parents=True, exist_ok=True)
    target = folder / dist.wheel_name
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in files.items():
            archive.writestr(path, data)
        archive.writestr(f"{info}/RECORD", record)
    return target


def project_dist(project: Path) -> Dist:
    """The distribution of a project folder: name, version, description,
    dependencies and optional dependencies from the [project] table of its
    pyproject.toml, and the files of the package folder named after it."""
    try:
        table = tomllib.loads((project / "pyproject.toml").read_text(encoding="utf-8"))["project"]
        name, version = table["name"], table["version"]
    except (OSError, tomllib.TOMLDecodeError, KeyError) as error:
        raise ValueError(f"{project}: not a project with a name and a version in pyproject.toml ({error})") from None
    package = project / module_name(name)
    if not package.is_dir():
        raise ValueError(f"{project}: no package folder {package.name}")
    files = {path.relative_to(project).as_posix(): path.read_bytes()
             for path in sorted(package.rglob("*")) if path.is_file() and "__pycache__" not in path.parts}
    return Dist(name, version, list(table.get("dependencies", [])), dict(table.get("optional-dependencies", {})),
                summary=table.get("description", name), files=files)


def wheel_project(wheel: Path) -> str:
    """The normalised project name of a wheel file, from its file name."""
    return normalize(wheel.name.split("-", 1)[0])


# The distributions every index serves: dependencies two levels deep, extras,
# a distribution with a mixed-case name and one named "sklearn", which the
# resolution removes again from the pinned file.
DEFAULT_DISTS = [
    Dist("alpha", "1.0.0", ["beta>=1.0"], {"fast": ["gamma"]}),
    Dist("alpha", "1.1.0", ["beta>=1.0"], {"fast": ["gamma"]}),
    Dist("beta", "1.0.0"),
    Dist("beta", "1.2.0", ["delta_lib"]),
    Dist("gamma", "0.5.0", ["delta_lib>=2"]),
    Dist("delta_lib", "2.0.1"),
    Dist("sklearn", "0.0.post12"),
    Dist("modelkit", "3.0.0", ["sklearn", "alpha[fast]"]),
]


class _Handler(http.server.BaseHTTPRequestHandler):
    server: "_Server"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _send(self, status: int, body: bytes, content_type: str = "text/html", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for key, value in headers:
            self.send_header(key, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _page(self, title: str, links: list[tuple[str, str]]) -> bytes:
        anchors = "".join(f'<a href="{html.escape(href)}">{html.escape(text)}</a><br/>\n' for href, text in links)
        return f"<!DOCTYPE html><html><head><title>{title}</title></head><body>\n{anchors}</body></html>\n".encode()

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        index = self.server.index
        index.requests.append(self.path)
        for prefix in DEFAULT_PATHS:
            if self.path.startswith(prefix):
                index.default_requests.append(self.path)
                self.path = PRIVATE_PATH + self.path[len(prefix):]
        path = self.path.split("?", 1)[0]
        if path == OPEN_PATH:
            # The open index knows no project at all.
            self._send(200, self._page("Simple index", []))
            return
        if not path.startswith(PRIVATE_ROOT):
            self._send(404, b"not found", "text/plain")
            return
        if index.delay:
            time.sleep(index.delay)  # a slow index, for interrupting a run on it
        if self.headers.get("Authorization") != index.authorization:
            index.refused += 1
            self._send(401, b"authentication required", "text/plain",
                       [("WWW-Authenticate", 'Basic realm="private"')])
            return
        if path.startswith(FILES_PATH):
            wheel = index.wheels.get(path[len(FILES_PATH):])
            if wheel is None:
                self._send(404, b"not found", "text/plain")
            else:
                self._send(200, wheel.read_bytes(), "application/octet-stream")
            return
        rest = path[len(PRIVATE_PATH):] if path.startswith(PRIVATE_PATH) else None
        if rest == "":
            links = [(f"{project}/", project) for project in sorted(index.projects)]
            self._send(200, self._page("Simple index", links))
            return
        files = index.projects.get(normalize(rest[:-1])) if rest and rest.endswith("/") else None
        if files is None:
            self._send(404, b"not found", "text/plain")
            return
        links = [(f"{FILES_PATH}{wheel.name}#sha256={digest}", wheel.name) for wheel, digest in files]
        self._send(200, self._page(f"Links for {rest[:-1]}", links))


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    index: "PackageIndex"

    def handle_error(self, request, client_address):
        # A client that goes away mid-request (a run the tests interrupt) is
        # no fault of the index; anything else is still reported.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


def make_certificate(folder: Path) -> tuple[Path, Path]:
    """A throw-away self-signed certificate for 127.0.0.1: (certificate, key)."""
    openssl = shutil.which("openssl")
    if openssl is None:
        raise RuntimeError("openssl is missing: run scripts/setup")
    folder.mkdir(parents=True, exist_ok=True)
    certificate, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-keyout", str(key), "-out", str(certificate)], check=True, capture_output=True)
    return certificate, key


def basic_authorization(user: str, password: str) -> str:
    """The Authorization header pip sends: requests encodes both as Latin-1."""
    token = base64.b64encode(f"{user}:{password}".encode("latin-1")).decode()
    return f"Basic {token}"


class PackageIndex:
    """A simple index on 127.0.0.1 with an ephemeral port.

    `private_url` needs the credentials; `url_with_credentials` carries them in
    its user information; `open_url` is an empty index without authentication.
    It serves the wheels of `dists`, built into `wheel_folder`, and the
    ready-made wheel files of `wheels`. With `tls` (a certificate and key) it
    speaks HTTPS only. The server stops when the `with` block ends, and on its
    own after `lifetime` seconds, so a forgotten server never outlives a test
    run.
    """

    def __init__(self, wheel_folder: Path, dists=DEFAULT_DISTS, lifetime: float = 600.0, *,
                 user: str = INDEX_USER, password: str = INDEX_PASSWORD,
                 tls: tuple[Path, Path] | None = None, wheels=()):
        self.wheel_folder = Path(wheel_folder)
        self.wheels: dict[str, Path] = {}
        self.projects: dict[str, list[tuple[Path, str]]] = {}
        for wheel in [build_wheel(dist, self.wheel_folder) for dist in dists] + [Path(w) for w in wheels]:
            digest = hashlib.sha256(wheel.read_bytes()).hexdigest()
            self.wheels[wheel.name] = wheel
            self.projects.setdefault(wheel_project(wheel), []).append((wheel, digest))
        self.user = user
        self.password = password
        self.authorization = basic_authorization(user, password)
        self.requests: list[str] = []
        self.default_requests: list[str] = []
        self.delay = 0.0
        self._context: ssl.SSLContext | None = None
        if tls is not None:
            self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._context.load_cert_chain(*tls)
        self.refused = 0
        self.lifetime = lifetime
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None
        self._timer: threading.Timer | None = None

    @property
    def host(self) -> str:
        return "127.0.0.1"

    @property
    def port(self) -> int:
        assert self._server is not None
        return self._server.server_address[1]

    @property
    def netloc(self) -> str:
        return f"{self.host}:{self.port}"

    @property
    def scheme(self) -> str:
        return "https" if self._context is not None else "http"

    @property
    def open_url(self) -> str:
        return f"{self.scheme}://{self.netloc}{OPEN_PATH}"

    @property
    def private_url(self) -> str:
        return f"{self.scheme}://{self.netloc}{PRIVATE_PATH}"

    @property
    def url_with_credentials(self) -> str:
        return f"{self.scheme}://{self.user}:{self.password}@{self.netloc}{PRIVATE_PATH}"

    def set_credentials(self, user: str, password: str) -> None:
        """The credentials the private index asks for from now on."""
        self.user, self.password = user, password
        self.authorization = basic_authorization(user, password)

    def start(self) -> "PackageIndex":
        self._server = _Server((self.host, 0), _Handler)
        self._server.index = self
        if self._context is not None:
            self._server.socket = self._context.wrap_socket(self._server.socket, server_side=True,
                                                            do_handshake_on_connect=False)
        self._thread = threading.Thread(target=self._server.serve_forever, name="package-index", daemon=True)
        self._thread.start()
        self._timer = threading.Timer(self.lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()
        return self

    def stop(self) -> None:
        server, self._server = self._server, None
        if self._timer is not None and self._timer is not threading.current_thread():
            self._timer.cancel()
        if server is not None:
            server.shutdown()
            server.server_close()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join(timeout=10)

    def __enter__(self) -> "PackageIndex":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()


def pip_environment(index: PackageIndex, home: Path) -> dict[str, str]:
    """Environment variables pointing pip and pip-tools at the open empty index
    only, with caches private to `home` and no prompt ever waiting for input."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIP_") and k != "VIRTUAL_ENV"}
    env.update(
        PIP_CONFIG_FILE=os.devnull,
        PIP_INDEX_URL=index.open_url,
        PIP_NO_INPUT="1",
        PIP_DISABLE_PIP_VERSION_CHECK="1",
        PIP_CACHE_DIR=str(home / "pip-cache"),
        PIP_TOOLS_CACHE_DIR=str(home / "pip-tools-cache"),
        PIP_KEYRING_PROVIDER="disabled",
        XDG_CACHE_HOME=str(home / "xdg-cache"),
        XDG_CONFIG_HOME=str(home / "xdg-config"),
        PYTHONDONTWRITEBYTECODE="1",
    )
    return env


def tool_pins() -> list[str]:
    """The pip and pip-tools pins of the tools environment."""
    lines = TOOLS_REQUIREMENTS.read_text().splitlines()
    return [line.strip() for line in lines if line.startswith(("pip==", "pip-tools=="))]


def make_venv(path: Path, env: dict[str, str], pip_tools: bool = True, base_python: str = sys.executable) -> Path:
    """A fresh virtual environment of `base_python` with pinned pip (and
    pip-tools), installed from the wheel folder of scripts/setup alone.
    Returns its interpreter."""
    if not TOOLS_WHEELS.is_dir():
        raise FileNotFoundError(f"{TOOLS_WHEELS} is missing: run scripts/setup")
    subprocess.run([base_python, "-m", "venv", "--without-pip", str(path)], check=True)
    python = path / "bin" / "python"
    pins = tool_pins() if pip_tools else [p for p in tool_pins() if p.startswith("pip==")]
    pip_wheel = next(TOOLS_WHEELS.glob("pip-*.whl"))
    subprocess.run([str(python), str(pip_wheel / "pip"), "install", "-q", "--no-index",
                    "--find-links", str(TOOLS_WHEELS), *pins], check=True, env=env)
    return python


def main(argv: list[str]) -> int:
    if len(argv) < 3 or argv[0] != "build":
        print("usage: local_index.py build OUT_FOLDER PROJECT_FOLDER...", file=sys.stderr)
        return 2
    try:
        for project in argv[2:]:
            build_wheel(project_dist(Path(project)), Path(argv[1]))
    except (ValueError, OSError) as error:
        print(f"local_index.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
