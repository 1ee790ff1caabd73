"""importlib.metadata.requires of each name of a JSON list read from standard
input, as one JSON line: the list of requirement texts, null when the
distribution declares none, or {"error": "not found"}.

Run by the interpreter of the environment to read, as a script (not with -c,
whose working folder on the path is no installed location). Kept to what
Python 3.8 runs."""

import importlib.metadata
import json
import sys

out = []
for name in json.loads(sys.stdin.read()):
    try:
        out.append(importlib.metadata.requires(name))
    except importlib.metadata.PackageNotFoundError:
        out.append({"error": "not found"})
sys.stdout.write("\n" + json.dumps(out) + "\n")
sys.stdout.flush()
