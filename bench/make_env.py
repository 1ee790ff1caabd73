#!/usr/bin/env python3
"""Makes a synthetic installed Python environment for tests and benchmarks.

A `python -m venv --without-pip` environment holding N fake distributions
(nothing but their metadata), made the same way for the same seed:

- names spelt with capitals, "_" and "." (every one normalises to
  fake-pkg-<i>), and requirements that spell their targets differently again;
- shared dependencies (a few hubs many depend on) with bounded fan-out, a few
  cycles, self-requirements and duplicated requirements, and some requirements
  of distributions that are not installed;
- extras declared with Provides-Extra, markers that hold and markers that fail;
- mostly .dist-info folders, some .egg-info folders (PKG-INFO and a
  requires.txt with [extra], [:marker] and [extra:marker] sections) and a few
  .egg-info files;
- a second path folder (added by a .pth file) holding other versions of some
  names, which the first ones shadow;
- on request, the in-house release packages with a few extras, numpy and pandas.

Besides the environment it writes DEST/pinned.txt, one "name==version" line per
visible distribution (the name in lower case), and DEST/metadata-files.txt,
every metadata file of the environment (for timing a plain read of them all).
"""

import argparse
import os
import random
import re
import subprocess
import sys

HOLDING = ['python_version >= "3"', 'os_name == "posix"', 'platform_system != "Nowhere"']
FAILING = ['sys_platform == "nonexistent-os"', 'python_version < "2.7"', 'implementation_name == "nothing"']
SPECIFIERS = ["", ">=1.0", "<3,>=0.1", "!=1.2.3", "~=1.1", ">=0.0.1"]
STYLES = ["fake-pkg-{}", "Fake_Pkg_{}", "fake.pkg.{}", "FAKE-pkg-{}", "fake_pkg.{}"]


def dist_name(i, style=None):
    return STYLES[i % len(STYLES) if style is None else style].format(i)


def version_of(i):
    return f"{1 + i % 3}.{i % 10}.{i % 7}"


class Dist:
    def __init__(self, name, version):
        self.name = name
        self.version = version
        self.requires = []  # (requirement, marker or None, extra or None)
        self.extras = []
        self.form = "dist-info"  # or "egg-info" (folder) or "egg-file"


def fake_distributions(count, rng):
    hubs = max(3, count // 50)
    dists = []
    for i in range(count):
        d = Dist(dist_name(i), version_of(i))
        roll = rng.random()
        d.form = "dist-info" if roll < 0.80 else "egg-info" if roll < 0.95 else "egg-file"
        if d.form != "egg-file":
            for _ in range(rng.randint(0, 5)):
                if rng.random() < 0.5:
                    target = rng.randrange(hubs)
                else:
                    target = rng.randrange(i + 1, count) if i + 1 < count else rng.randrange(count)
                requirement = dist_name(target, rng.randrange(len(STYLES))) + rng.choice(SPECIFIERS)
                roll = rng.random()
                marker = rng.choice(HOLDING) if roll < 0.1 else rng.choice(FAILING) if roll < 0.2 else None
                d.requires.append((requirement, marker, None))
            if rng.random() < 0.03:
                d.requires.append((f"missing-pkg-{i}>=1", None, None))
            if i % 97 == 1 and i + 1 < count:
                d.requires.append((dist_name(i + 1), None, None))  # the other half of a cycle below
            if i % 211 == 0:
                d.requires.append((dist_name(i, 0), None, None))  # requires itself
            if d.requires and rng.random() < 0.02:
                d.requires.append(d.requires[0])  # declared twice
            if rng.random() < 0.3:
                d.extras = ["test"] if rng.random() < 0.5 else ["test", "dev-tools"]
                for extra in d.extras:
                    for _ in range(rng.randint(1, 3)):
                        target = dist_name(rng.randrange(count), rng.randrange(len(STYLES)))
                        marker = rng.choice(HOLDING) if rng.random() < 0.2 else None
                        d.requires.append((target, marker, extra))
        dists.append(d)
    for i in range(2, count, 97):
        dists[i].requires.append((dist_name(i - 1, 3), None, None))  # closes the cycle
    return dists


def release_distributions(count):
    fake = [dist_name(i) for i in range(min(count, 8))] or ["missing-pkg-0"]

    def d(name, version, requires, extras=()):
        dist = Dist(name, version)
        dist.requires = requires
        dist.extras = list(extras)
        return dist

    return [
        d("numpy", "1.26.4", []),
        d("pandas", "2.2.2", [("numpy>=1.23.2", None, None), ("python-dateutil>=2.8.2", None, None),
                              ("pytest>=7.3.2", None, "test")], ["test"]),
        d("corvantis-vexor-pipeline-interface", "3.1.0", [(fake[0], None, None)]),
        d("corvantis-vexor-preprocessor", "2.4.1",
          [("numpy>=1.24", None, None), ("pandas", None, None), (fake[-1], None, "fast"),
           ("corvantis-vexor-preprocessor[fast]", None, "all")], ["fast", "all"]),
        d("corvantis-vexor-preprocessor-internal", "2.4.1",
          [("corvantis-vexor-preprocessor[all]==2.4.1", None, None), (fake[1 % len(fake)], None, None)]),
        d("corvantis-vexor-tessel", "5.0.2",
          [("numpy>=1.24", None, None), ("corvantis-vexor-pipeline-interface>=3", None, None),
           (fake[2 % len(fake)], 'python_version >= "3"', None), ("Fake_Pkg_1", None, "gpu"),
           ("pandas>=2", None, "viz"), (fake[3 % len(fake)], 'sys_platform == "nonexistent-os"', "viz"),
           ("pytest", None, "dev"), ("corvantis-vexor-tessel[gpu,viz]", None, "all")],
          ["gpu", "viz", "dev", "all"]),
    ]


def marker_text(marker, extra):
    if extra is None:
        return marker
    if marker is None:
        return f'extra == "{extra}"'
    return f'{marker} and extra == "{extra}"'


def write(path, text, listing):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    listing.append(path)


def requires_txt(dist):
    sections = {}
    for requirement, marker, extra in dist.requires:
        name = (extra or "") + (":" + marker if marker else "")
        sections.setdefault(name, []).append(requirement)
    lines = list(sections.pop("", []))
    for name, requirements in sections.items():
        lines += ["", f"[{name}]"] + requirements
    return "\n".join(lines) + "\n"


def install(dist, folder, listing):
    head = f"Metadata-Version: 2.1\nName: {dist.name}\nVersion: {dist.version}\nSummary: synthetic\n"
    extras = "".join(f"Provides-Extra: {e}\n" for e in dist.extras)
    body = f"\nA synthetic distribution made for tests.\n"
    if dist.form == "dist-info":
        escaped = re.sub(r"[-_.]+", "_", dist.name)
        path = os.path.join(folder, f"{escaped}-{dist.version}.dist-info")
        os.mkdir(path)
        declared = ""
        for requirement, marker, extra in dist.requires:
            m = marker_text(marker, extra)
            declared += f"Requires-Dist: {requirement}" + (f"; {m}" if m else "") + "\n"
        write(os.path.join(path, "METADATA"), head + declared + extras + body, listing)
        with open(os.path.join(path, "RECORD"), "w") as f:
            f.write(f"{escaped}-{dist.version}.dist-info/METADATA,,\n")
    elif dist.form == "egg-info":
        path = os.path.join(folder, f"{dist.name.replace('-', '_')}-{dist.version}-py3.egg-info")
        os.mkdir(path)
        write(os.path.join(path, "PKG-INFO"), head + extras + body, listing)
        write(os.path.join(path, "requires.txt"), requires_txt(dist), listing)
    else:
        path = os.path.join(folder, f"{dist.name.replace('-', '_')}-{dist.version}-py3.egg-info")
        write(path, head + body, listing)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dest", help="folder of the new environment (must not exist)")
    parser.add_argument("--count", type=int, default=100, help="number of fake distributions")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    parser.add_argument("--python", default=sys.executable, help="interpreter that makes the venv")
    parser.add_argument("--release-packages", action="store_true",
                        help="also install the in-house release packages, numpy and pandas")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    dest = os.path.abspath(args.dest)
    subprocess.run([args.python, "-m", "venv", "--without-pip", dest], check=True)
    python = os.path.join(dest, "bin", "python")
    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                          check=True, capture_output=True, text=True).stdout.strip()
    extra_site = os.path.join(dest, "extra-site")
    os.mkdir(extra_site)
    with open(os.path.join(site, "zz_extra_site.pth"), "w") as f:
        f.write(extra_site + "\n")

    dists = fake_distributions(args.count, rng)
    if args.release_packages:
        dists += release_distributions(args.count)
    listing = []
    for dist in dists:
        install(dist, site, listing)
    # Other versions of some names further along the path: never seen.
    for i in range(0, args.count, 37):
        shadow = Dist(dist_name(i, (i + 1) % len(STYLES)), "0.0.1")
        shadow.requires = [(f"shadowed-only-{i}", None, None)]
        install(shadow, extra_site, listing)

    with open(os.path.join(dest, "pinned.txt"), "w") as f:
        for dist in dists:
            f.write(f"{dist.name.lower()}=={dist.version}\n")
    with open(os.path.join(dest, "metadata-files.txt"), "w") as f:
        f.write("".join(path + "\n" for path in listing))


if __name__ == "__main__":
    main()
