"""Environments for the tests of the installed environment: made by
bench/make_env.py (fake-pkg-<i> distributions, by any interpreter), with zip
archives on their path added."""

import subprocess
import sys
import warnings
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
MAKE_ENV = REPO / "bench" / "make_env.py"


def make_env(dest, *args, python=sys.executable):
    subprocess.run([sys.executable, str(MAKE_ENV), str(dest), *args, "--python", str(python)], check=True,
                   capture_output=True)
    return dest / "bin" / "python"


def site_packages(python):
    return Path(subprocess.run([str(python), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                               capture_output=True, text=True, check=True).stdout.strip())


def write(path, content, mode="w"):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, mode) as f:
        f.write(content)


def write_zip(path, entries, compression=zipfile.ZIP_DEFLATED):
    """A zip archive of (name, content) pairs in that order; a name ending in
    "/" is a folder entry."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with warnings.catch_warnings(), zipfile.ZipFile(path, "w", compression) as archive:
        warnings.simplefilter("ignore")  # a name given twice
        for name, content in entries:
            archive.writestr(name, content)
    return path


def add_zips(python, root):
    """Zip archives on the path of the environment of `python`, made by
    make_env (which named fake-pkg-<i>): zipped eggs named by easy-install.pth,
    one with requires.txt sections and one with a dotted name, a corrupt one and
    an empty one; and for PYTHONPATH a wheel-like zip whose .dist-info entries
    shadow and add, and a zip that is no egg. Returns the settings that put the
    latter on the path."""
    site = site_packages(python)
    egg = write_zip(root / "Zegg-1.0-py3.egg", [
        ("zegg/__init__.py", ""),
        ("EGG-INFO/PKG-INFO", "Metadata-Version: 1.1\nName: Zegg\nVersion: 1.0\n"),
        ("EGG-INFO/requires.txt", "fake-pkg-1>=1.0\n\n[fast]\nFake_Pkg_2\n[:sys_platform == \"linux\"]\nfake.pkg.3\n"
                                  "[:python_version < \"3\"]\nnever\n[gpu:os_name == \"posix\"]\ncuda-thing\n"),
    ])
    dotted = write_zip(root / "Dotted.Egg-2.0-py3.egg", [
        ("EGG-INFO/PKG-INFO", "Name: Dotted.Egg\nVersion: 2.0\n"),
        ("EGG-INFO/requires.txt", "zegg[fast]\n"),
    ])
    corrupt = root / "Corrupt-1.0-py3.egg"
    corrupt.write_bytes(b"PK\x03\x04" + b"not really an archive" * 20)
    empty = root / "Empty-1.0-py3.egg"
    empty.write_bytes(b"")
    write(site / "easy-install.pth", "".join(f"{p}\n" for p in (egg, corrupt, dotted, empty)))
    wheel = write_zip(root / "wheels.zip", [
        ("wpkg/__init__.py", ""),
        # Markers that only the interpreter of the environment evaluates right.
        ("Wpkg-2.0.dist-info/METADATA", "Metadata-Version: 2.1\nName: wpkg\nRequires-Dist: zegg[fast]\n"
                                        "Requires-Dist: dotted-egg; python_version >= '3'\n"
                                        "Requires-Dist: before-3-13; python_version < '3.13'\n"
                                        "Requires-Dist: from-3-10; python_version >= '3.10'\n"
                                        "Requires-Dist: wpkg-test; extra == 'test'\nProvides-Extra: test\n"),
        ("Wpkg-2.0.dist-info/RECORD", ""),
        ("fake_pkg_0-9.9.dist-info/METADATA", "Name: fake-pkg-0\nRequires-Dist: from-the-zip\n"),
        ("other-1.0.dist-info/", ""),
        ("other-1.0.dist-info/METADATA/", ""),
        ("other-1.0.dist-info/PKG-INFO", "Name: other\nRequires-Dist: wpkg\n"),
        ("twice-1.0.dist-info/METADATA", "Name: twice\nRequires-Dist: first\n"),
        ("twice-1.0.dist-info/METADATA", "Name: twice\nRequires-Dist: second\n"),
    ])
    plain = write_zip(root / "plain.zip", [
        ("EGG-INFO/PKG-INFO", "Name: not-an-egg\n"),
        ("single-1.0.egg-info", "Name: single\n"),
        ("kept-1.0.egg-info/PKG-INFO", "Name: kept\n"),
    ])
    return {"PYTHONPATH": f"{wheel}:{plain}"}


ZIP_NAMES = ["zegg", "ZEGG", "dotted.egg", "Dotted_Egg", "dotted-egg", "wpkg", "fake-pkg-0", "other", "twice", "kept",
             "not-an-egg", "plain", "corrupt", "empty"]
