"""A local package index for the end-to-end tests.

Builds small but real wheels (a .dist-info with METADATA, WHEEL and RECORD) and
serves them from a thread of the test process on 127.0.0.1 as a simple
(PEP 503) index behind HTTP basic authentication, next to an open path that
serves an empty index. The private index is also served under the two paths of
the tool's default index URLs, and with `tls` over HTTPS with a throw-away
self-signed certificate. pip and pip-tools are pointed at nothing else, so no
test ever asks an outside index.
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
import threading
import time
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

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
    """One distribution to build: its Requires-Dist lines and its extras."""

    name: str
    version: str
    requires: list[str] = field(default_factory=list)
    extras: dict[str, list[str]] = field(default_factory=dict)

    @property
    def wheel_stem(self) -> str:
        return f"{re.sub(r'[-_.]+', '_', self.name)}-{self.version}"

    @property
    def wheel_name(self) -> str:
        return f"{self.wheel_stem}-py3-none-any.whl"


def _record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode()


def build_wheel(dist: Dist, folder: Path) -> Path:
    """Writes dist's wheel into folder and returns its path."""
    module = re.sub(r"[-.]+", "_", dist.name).lower()
    info = f"{dist.wheel_stem}.dist-info"
    metadata = [
        "Metadata-Version: 2.1",
        f"Name: {dist.name}",
        f"Version: {dist.version}",
        "Summary: test distribution",
    ]
    metadata += [f"Requires-Dist: {r}" for r in dist.requires]
    for extra, reqs in dist.extras.items():
        metadata.append(f"Provides-Extra: {extra}")
        metadata += [f'Requires-Dist: {r} ; extra == "{extra}"' for r in reqs]
    files = {
        f"{module}/__init__.py": f'__version__ = "{dist.version}"\n'.encode(),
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
    With `tls` (a certificate and key) it speaks HTTPS only. The server stops
    when the `with` block ends, and on its own after `lifetime` seconds, so a
    forgotten server never outlives a test run.
    """

    def __init__(self, wheel_folder: Path, dists=DEFAULT_DISTS, lifetime: float = 600.0, *,
                 user: str = INDEX_USER, password: str = INDEX_PASSWORD,
                 tls: tuple[Path, Path] | None = None):
        self.wheel_folder = Path(wheel_folder)
        self.wheels: dict[str, Path] = {}
        self.projects: dict[str, list[tuple[Path, str]]] = {}
        for dist in dists:
            wheel = build_wheel(dist, self.wheel_folder)
            digest = hashlib.sha256(wheel.read_bytes()).hexdigest()
            self.wheels[wheel.name] = wheel
            self.projects.setdefault(normalize(dist.name), []).append((wheel, digest))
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
